// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/messages.h"
#include "failure_text.h"
#include "qa/qa_log.h"

namespace cli {

// Moves results into place with their runs in the QA log at logPath pending
// meanwhile (qa/qa_log.h), so that an end between the two that no signal
// hold stops is settled by the log's next append: appendPending appends the
// runs pending and returns their ids (putting in repaired what it settled of
// others' runs), move moves the results, and the runs are committed once the
// results are in place. A move that raises takes the runs out of the log again
// (where the log cannot take that now, its next append does) and the move's
// error goes on. The lines about others' runs settled are written to err as
// warnings about the log. Returns the log's failure where appending or
// committing failed: the results are in place all the same. With logPath
// empty, only moves.
std::optional<qa::QaLogError> moveLogged(
    const std::string& logPath,
    const std::function<std::vector<std::int64_t>(std::vector<snr::messages::Text>& repaired)>& appendPending,
    const std::function<void()>& move, std::ostream& err, Language language);

}  // namespace cli
