// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>
#include <exception>
#include <utility>

#include "common/messages.h"
#include "dialogs.h"

namespace toolkit {

// Runs an event handler. Whatever error leaves it is shown in the error box
// with its message, and the program goes on with the state the handler had
// reached: nothing ever crosses the event loop.
template <typename Handler>
void runGuarded(Dialogs& dialogs, Handler&& handler) {
  try {
    std::forward<Handler>(handler)();
  } catch (const std::exception& error) {
    dialogs.showError(QString::fromUtf8(error.what()));
  } catch (...) {
    dialogs.showError(QString::fromStdString(snr::messages::unexpectedError().japanese));
  }
}

}  // namespace toolkit
