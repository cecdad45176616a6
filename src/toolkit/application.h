// SPDX-License-Identifier: Apache-2.0
#pragma once

class QApplication;

namespace toolkit {

// True when a window can be shown. Otherwise prints, for the named program,
// what to do instead, and returns false.
bool checkDisplay(const char* programName);

// The look every window shares: the window font at 12 pixels.
void applyApplicationLook(QApplication& application);

}  // namespace toolkit
