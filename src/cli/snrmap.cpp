// SPDX-License-Identifier: Apache-2.0
#include "snrmap.h"

#include <ctime>
#include <mutex>
#include <optional>

#include "arguments.h"
#include "dicom_results.h"
#include "failure_text.h"
#include "input/library_output.h"
#include "logged_move.h"
#include "measure/run_result.h"
#include "output/output_folder.h"
#include "output/signal_hold.h"
#include "output/summary.h"
#include "products.h"
#include "qa/html_text.h"
#include "qa/qa_log.h"
#include "request.h"
#include "sample_data.h"
#include "subcommands.h"

namespace cli {

namespace {

// One line of progress, rewritten in place while the run goes on; only on a
// terminal. It writes under the lock of standard error, which the libraries'
// silencing takes too.
class ProgressLine {
 public:
  ProgressLine(std::ostream& err, bool enabled) : err_(err), enabled_(enabled) {}
  void show(int percent) {
    if (!enabled_) return;
    const std::lock_guard<std::mutex> lock(input::standardErrorLock());
    err_ << "\rsnrmap: " << percent << "%" << std::flush;
    shown_ = true;
  }
  // Ends the line, so that what follows starts on a line of its own.
  void finish() {
    if (!shown_) return;
    const std::lock_guard<std::mutex> lock(input::standardErrorLock());
    err_ << "\n" << std::flush;
    shown_ = false;
  }

 private:
  std::ostream& err_;
  bool enabled_;
  bool shown_ = false;
};

// The run's result, measured with its progress on err when that is a
// terminal.
measure::RunResult measured(const measure::RunRequest& asked, std::ostream& err, bool errIsTerminal) {
  ProgressLine progress(err, errIsTerminal);
  try {
    measure::RunResult result =
        measure::measureRun(*asked.method, asked.request, [&](int percent) { progress.show(percent); });
    progress.finish();
    return result;
  } catch (...) {
    progress.finish();
    throw;
  }
}

void printWarnings(const measure::RunResult& result, std::ostream& err, Language language) {
  const std::lock_guard<std::mutex> lock(input::standardErrorLock());
  for (const measure::Warning& warning : result.warnings) {
    err << warningLine(warning.path, warning.reason, language) << "\n";
  }
  err << std::flush;
}

// Checks, before anything is measured, that the run's results can be
// written: OUTDIR and the QA log.
void checkOutputs(const measure::Outputs& outputs) {
  output::checkOutputFolder(outputs.outDir);
  if (!outputs.logPath.empty()) qa::checkQaLog(outputs.logPath);
}

// The language the run speaks: that of --lang, else the locale's.
Language languageOf(const measure::Outputs& outputs, Language locale) {
  if (outputs.language == "ja") return Language::Japanese;
  if (outputs.language == "en") return Language::English;
  return locale;
}

// A run whose outputs are checked: request, measure, write, log.
int measureAndWrite(const measure::RunRequest& asked, std::ostream& out, std::ostream& err, bool errIsTerminal,
                    Language locale) {
  const Language language = languageOf(asked.outputs, locale);
  const std::string startedAt = qa::localTimeText(std::time(nullptr));
  const measure::Outputs& outputs = asked.outputs;
  const std::string uidRoot = outputs.dicom ? uidRootOf(outputs) : std::string();
  const measure::RunResult result = measured(asked, err, errIsTerminal);
  printWarnings(result, err, language);
  const RunProducts products = runProducts(result, outputs, {startedAt, uidRoot, language});
  if (!products.dicomDropped.empty()) {
    std::string names;
    for (const std::string& name : products.dicomDropped) names += (names.empty() ? "" : ", ") + name;
    const std::lock_guard<std::mutex> lock(input::standardErrorLock());
    err << warningLine(asked.request.inputs.front(), snr::messages::headerValuesDropped(names), language) << "\n"
        << std::flush;
  }
  {
    // The move into OUTDIR and the log's append as one step: a stop signal
    // that comes between them waits until both are done. The run is logged
    // pending before the move and committed after it, so that an end no
    // signal hold stops (SIGKILL, a power cut) is settled by the log's next
    // append: logged if the results are in OUTDIR, taken out if not.
    const output::SignalHold commit(output::SignalHold::Waits::GoOn);
    const std::optional<qa::QaLogError> logFailure = moveLogged(
        outputs.logPath,
        [&](std::vector<snr::messages::Text>& repaired) {
          return std::vector<std::int64_t>{qa::appendPendingRun(outputs.logPath, *products.record, &repaired)};
        },
        [&] { output::writeOutputFolder(outputs.outDir, products.files); }, err, language);
    if (logFailure) throw logFailure->notLogged(outputs.resultsAt());
  }
  if (outputs.json) out << output::summaryJson(result, output::runInfo(result, kVersion, startedAt)) << std::flush;
  if (!out) throw standardOutputFailure();
  return kExitDone;
}

}  // namespace

int runSnrmap(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool errIsTerminal) {
  for (const Subcommand& subcommand : subcommands()) {
    if (!args.empty() && args.front() == subcommand.name)
      return subcommand.run({args.begin() + 1, args.end()}, out, err);
  }
  Arguments parsed;
  return runCommand(snrmapCommand(parsed), args, out, err, [&](Language language) {
    if (!parsed.sampleData.empty()) {
      copySampleData(findSampleData(), parsed.sampleData);
      return kExitDone;
    }
    checkOutputs(parsed.run().outputs);
    return measureAndWrite(requestOf(parsed), out, err, errIsTerminal, language);
  });
}

int runRequest(const measure::RunRequest& request, std::ostream& out, std::ostream& err, bool errIsTerminal) {
  const Language language = languageOf(request.outputs, messageLanguage());
  try {
    checkOutputs(request.outputs);
    return measureAndWrite(request, out, err, errIsTerminal, language);
  } catch (const std::exception& error) {
    err << failureLine(error, language) << "\n" << std::flush;
    const auto* failure = dynamic_cast<const Failure*>(&error);
    return failure != nullptr ? failure->status() : kExitFailed;
  }
}

}  // namespace cli
