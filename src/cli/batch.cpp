// SPDX-License-Identifier: Apache-2.0
#include "batch.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include "arguments.h"
#include "common/errors.h"
#include "common/file_io.h"
#include "common/messages.h"
#include "common/parallel.h"
#include "common/text_safety.h"
#include "exit_status.h"
#include "failure_text.h"
#include "forked_run.h"
#include "input/csv_file.h"
#include "input/dicom_toolkit.h"
#include "logged_move.h"
#include "measure/methods.h"
#include "measure/request_options.h"
#include "output/csv_table.h"
#include "output/output_folder.h"
#include "output/signal_hold.h"
#include "qa/qa_log.h"

namespace cli {

using namespace output;
namespace messages = snr::messages;

namespace {

// The manifest's own columns, before the measurement's options.
constexpr std::string_view kColumnsBefore[] = {"label", "method", "input1", "input2", "pi1", "pi2"};
constexpr std::string_view kRequiredColumns[] = {"label", "method", "input1"};
constexpr std::string_view kInputColumns[] = {"input1", "input2"};
constexpr std::string_view kInputColumnsPI[] = {"pi1", "pi2"};
constexpr char kSummaryName[] = "summary.csv";
constexpr char kProgram[] = "snrmap batch";

// Why a label cannot name a folder under OUTDIR; none when it can.
std::optional<messages::Text> labelProblem(const std::string& label) {
  if (label.empty()) return messages::labelEmpty();
  if (label.find('/') != std::string::npos) return messages::labelHoldsSlash();
  if (label.front() == '.') return messages::labelHidden();
  if (label.size() > 255) return messages::labelTooLong();
  if (label == kSummaryName) return messages::labelIsSummary();
  for (const char ch : label) {
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) return messages::labelHoldsControl();
  }
  return std::nullopt;
}

// The manifest's columns, as the usage lists them.
std::string columnList() {
  std::string list;
  for (const std::string_view column : measure::tableColumns(kColumnsBefore)) {
    list += (list.empty() ? "" : ", ") + std::string(column);
  }
  return list;
}

// name inside the folder outDir, as the user gave outDir.
std::string outDirChild(const std::string& outDir, const std::string& name) {
  return outDir.ends_with('/') ? outDir + name : outDir + "/" + name;
}

std::string absoluteFrom(const std::filesystem::path& base, const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  return (base / path).lexically_normal().string();
}

// A private folder for the log the runs of a batch append to, removed with
// all it holds; none when the batch logs nothing.
class PendingLog {
 public:
  explicit PendingLog(const std::string& logPath) {
    if (logPath.empty()) return;
    removeAbandoned();
    std::string folder =
        (std::filesystem::temp_directory_path() / (kPrefix + std::to_string(::getpid()) + "-XXXXXX")).string();
    if (::mkdtemp(folder.data()) == nullptr) throw snr::ioErrorFromErrno(errno, folder);
    folder_ = folder;
  }
  PendingLog(const PendingLog&) = delete;
  PendingLog& operator=(const PendingLog&) = delete;
  ~PendingLog() {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  // The log's path; empty when there is none.
  std::string path() const { return folder_.empty() ? std::string() : folder_ + "/QA.sqlite"; }

 private:
  static constexpr const char* kPrefix = "snrmap-batch-log-";

  // The folders of batches that were killed outright (their process, named
  // in the folder's name, is gone): what they hold was never logged.
  static void removeAbandoned() {
    std::error_code error;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    if (error) return;
    for (const auto& entry : std::filesystem::directory_iterator(temp, error)) {
      const std::string name = entry.path().filename().string();
      if (!name.starts_with(kPrefix)) continue;
      const std::size_t start = std::string_view(kPrefix).size();
      const std::string number = name.substr(start, name.find('-', start) - start);
      pid_t pid = 0;
      const auto [end, failed] = std::from_chars(number.data(), number.data() + number.size(), pid);
      if (failed != std::errc() || end != number.data() + number.size() || pid <= 0) continue;
      if (::kill(pid, 0) != 0 && errno == ESRCH) std::filesystem::remove_all(entry.path(), error);
    }
  }

  std::string folder_;
};

// --- Runs ------------------------------------------------------------------

using RowOutcome = RunOutcome;

// What the rows run with besides their own columns.
struct RowRuns {
  const BatchArguments& args;
  const RunProgram& run;
  std::string staging;  // the folder the runs write their folders into
  std::ostream& err;
  Language language;
};

// A worker and the row it measures, if any.
struct Worker {
  std::unique_ptr<RunServer> server;
  std::size_t row = 0;
};

// Text with every occurrence of from replaced by to.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// "snrmap: MANIFEST, line N: row 'LABEL' failed: why", then what the
// run said, indented, with its folder named as it is to be known.
void reportFailure(const RowRuns& runs, const BatchRow& row, const RowOutcome& outcome) {
  const snr::Failure failure(messages::atLine(runs.args.manifest, row.line),
                             messages::rowFailed(row.label, outcome.failure));
  runs.err << failureLine(failure, runs.language) << "\n";
  const std::string said = replaced(outcome.errors, runs.staging + "/", outDirChild(runs.args.outDir, ""));
  std::istringstream lines(said);
  for (std::string line; std::getline(lines, line);) runs.err << "  " << snr::terminalText(line) << "\n";
  runs.err << std::flush;
}

// Runs every row on jobs workers, processes forked from the batch that
// measure one row after another (RunServer); returns the rows' outcomes in
// manifest order. A worker that ends during a row (a crash, the kernel's
// end for a process that takes too much memory) fails that row alone and
// is replaced. Stops starting rows once a signal has come, passes it on to
// the rows under way, and waits for them.
std::vector<RowOutcome> runRows(const std::vector<BatchRow>& rows, const RowRuns& runs) {
  const BatchArguments& args = runs.args;
  std::vector<RowOutcome> outcomes(rows.size());
  const std::size_t jobs =
      std::min(rows.size(), args.jobs > 0 ? static_cast<std::size_t>(args.jobs) : snr::availableProcessors());
  std::vector<Worker> workers(jobs);
  std::size_t next = 0;
  bool forwarded = false;
  while (true) {
    for (Worker& worker : workers) {
      if (SignalHold::caught() != 0 || next >= rows.size()) break;
      if (worker.server && worker.server->busy()) continue;
      const std::size_t row = next++;
      const std::string& label = rows[row].label;
      const measure::RunRequest request =
          rowRequest(rows[row], runs.staging + "/" + label, outDirChild(args.outDir, label), args);
      const auto startOn = [&](Worker& on) {
        if (!on.server || !on.server->alive())
          on.server = std::make_unique<RunServer>(runs.run, RunServer::Runs::InServer);
        on.server->start(request);
        on.row = row;
      };
      try {
        try {
          startOn(worker);
        } catch (const snr::AppError&) {
          // A worker that ended while it waited for a row cannot take one
          // (start found it gone): a new one takes the row.
          if (!worker.server || worker.server->alive()) throw;
          startOn(worker);
        }
      } catch (const snr::AppError& error) {
        worker.server.reset();
        outcomes[row].failure = messages::cannotStart("snrmap", error.text());
        reportFailure(runs, rows[row], outcomes[row]);
      }
    }
    std::vector<pollfd> ready;
    std::vector<Worker*> busy;
    for (Worker& worker : workers) {
      if (!worker.server || !worker.server->busy()) continue;
      ready.push_back({worker.server->socket(), POLLIN, 0});
      busy.push_back(&worker);
    }
    if (busy.empty()) break;
    if (SignalHold::caught() != 0 && !forwarded) {
      for (Worker* worker : busy) ::kill(worker->server->pid(), SignalHold::caught());
      forwarded = true;
    }
    if (::poll(ready.data(), ready.size(), -1) < 0) continue;  // a signal: seen above
    for (std::size_t k = 0; k < busy.size(); ++k) {
      if (ready[k].revents == 0) continue;
      Worker& worker = *busy[k];
      std::optional<RowOutcome> outcome = worker.server->collect(false);
      if (!outcome) continue;
      outcomes[worker.row] = std::move(*outcome);
      // Rows ended by the signal passed on are no failures of their own.
      if (!outcomes[worker.row].done && !forwarded) reportFailure(runs, rows[worker.row], outcomes[worker.row]);
    }
  }
  return outcomes;
}

// The summary of every row that was measured, each run's records behind its
// label, in manifest order. A row whose summary cannot be read, or has other
// columns than the first one read, counts as failed from here on. Empty
// when no row was measured.
std::string batchSummary(const std::vector<BatchRow>& rows, std::vector<RowOutcome>& outcomes, const RowRuns& runs) {
  std::vector<std::string> header;
  std::string summary;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    RowOutcome& outcome = outcomes[k];
    if (!outcome.done) continue;
    std::vector<input::CsvRow> records;
    try {
      records = input::readCsvFile(runs.staging + "/" + rows[k].label + "/" + kSummaryName);
    } catch (const snr::AppError& error) {
      outcome.done = false;
      outcome.failure = messages::summaryUnreadable(error.text());
      reportFailure(runs, rows[k], outcome);
      continue;
    }
    const std::vector<std::string>& columns = header.empty() && !records.empty() ? records.front().fields : header;
    if (records.empty() || records.front().fields != columns ||
        std::any_of(records.begin(), records.end(),
                    [&columns](const input::CsvRow& record) { return record.fields.size() != columns.size(); })) {
      outcome.done = false;
      outcome.failure = messages::summaryColumnsDiffer();
      reportFailure(runs, rows[k], outcome);
      continue;
    }
    header = columns;
    for (auto record = records.begin() + 1; record != records.end(); ++record) {
      std::vector<std::string> fields = {rows[k].label};
      fields.insert(fields.end(), record->fields.begin(), record->fields.end());
      summary += csvLine(fields);
    }
  }
  if (header.empty()) return summary;
  header.insert(header.begin(), "label");
  return csvLine(header) + summary;
}

}  // namespace

Command batchCommand(BatchArguments& into) {
  Command command;
  command.program = kProgram;
  command.name = "batch";
  command.positionals = {"MANIFEST.csv"};
  command.positionalsAre = "manifest";
  command.storePositionals = [&into](const Values& values) { into.manifest = values.front(); };
  command.options = {
      outOption(into.outDir),
      {.name = "--jobs",
       .values = {"N"},
       .store =
           [&into](const Values& values) {
             const std::string& text = values.front();
             const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), into.jobs);
             if (error != std::errc() || end != text.data() + text.size() || into.jobs < 1) {
               throw UsageError(messages::jobsNotCount());
             }
           },
       .shown = Shown::Synopsis,
       .afterPositionals = true},
  };
  // The options passed on to every row, as a measurement declares them.
  for (const measure::RequestOption& option : measure::requestOptions()) {
    if (!option.passedOn) continue;
    Option passed = commandOption(option, into.passedOn);
    passed.help.clear();
    passed.shown = Shown::Synopsis;
    passed.withPrevious = false;
    passed.afterPositionals = option.name == "log";
    command.options.push_back(std::move(passed));
  }
  command.check = [&into](const Given&) {
    try {
      measure::checkGiven(into.passedOn, optionLabel);
    } catch (const measure::OptionError& error) {
      throw UsageError(error.text());
    }
  };
  command.description =
      "runs one measurement per row of MANIFEST.csv into OUTDIR/LABEL/, N at a time (default: one per\n"
      "processor), and writes OUTDIR/summary.csv with a label column; --report, --dicom and --uid-root\n"
      "are passed on to every run, and --log logs the runs once OUTDIR holds them. The manifest's header\n"
      "names its columns: " +
      columnList() +
      ".\n"
      "Exit status 1 when a row failed; the other rows are measured all the same.";
  return command;
}

const char* const kBatchUsage = [] {
  BatchArguments unused;
  static const std::string usage = usageOf(batchCommand(unused));
  return usage.c_str();
}();

std::vector<BatchRow> readManifest(const std::string& path) {
  const std::filesystem::path base = std::filesystem::absolute(path).parent_path();
  std::vector<BatchRow> rows;
  std::set<std::string> labels;
  const auto readRow = [&](const input::CsvTable& table, const input::CsvTable::Row& fields) {
    const std::string where = messages::atLine(path, fields.line);
    const auto cell = [&](std::string_view name) { return table.cell(fields, name); };
    BatchRow row;
    row.line = fields.line;
    row.label = cell("label");
    if (const auto problem = labelProblem(row.label))
      throw ManifestError(where, messages::badLabel(row.label, *problem));
    if (!labels.insert(row.label).second) throw ManifestError(where, messages::labelTwice(row.label));
    // Only a measurement: a row that ran another command (a batch, the
    // trend) would write elsewhere, or run this batch again.
    const measure::Method* method = measure::findMethod(cell("method"));
    if (method == nullptr)
      throw ManifestError(where, messages::notAMeasurement(cell("method"), measure::methodNames()));
    measure::RequestDraft draft;
    draft.run.method = method;
    const auto inputsOf = [&](std::span<const std::string_view> columns, std::size_t wanted, bool optional) {
      std::vector<std::string> inputs;
      for (const std::string_view column : columns) {
        if (const std::string& input = cell(column); !input.empty()) inputs.push_back(absoluteFrom(base, input));
      }
      if (inputs.size() != wanted && !(optional && inputs.empty())) {
        throw ManifestError(where, messages::takesColumns(method->name, columns.first(wanted), optional));
      }
      return inputs;
    };
    draft.run.request.inputs = inputsOf(kInputColumns, method->inputNames.size(), false);
    draft.run.request.inputsPI = inputsOf(kInputColumnsPI, method->inputNamesPI.size(), true);
    if (!draft.run.request.inputsPI.empty()) draft.given.emplace_back("pi");
    // The other columns are the measurement's options of their names.
    row.request = measure::requestOfRow(std::move(draft), {path, fields.line, cell, [](std::string_view name) {
                                                             return std::string(name == "pi" ? "pi1" : name);
                                                           }});
    rows.push_back(std::move(row));
  };
  input::readCsvTable(path, measure::tableColumns(kColumnsBefore), kRequiredColumns, readRow);
  return rows;
}

measure::RunRequest rowRequest(const BatchRow& row, const std::string& folder, const std::string& knownAs,
                               const BatchArguments& args) {
  measure::RunRequest request = row.request;
  request.outputs = args.passedOn.run.outputs;
  request.outputs.outDir = folder;
  request.outputs.knownAs = knownAs;
  return request;
}

int runBatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const RunProgram& run) {
  BatchArguments parsed;
  return runCommand(batchCommand(parsed), args, out, err, [&](Language language) {
    const std::vector<BatchRow> rows = readManifest(parsed.manifest);
    if (rows.empty()) throw ManifestError(parsed.manifest, messages::noRows());
    checkOutputFolder(parsed.outDir);
    // The runs start elsewhere than the manifest says paths are from: the
    // log's path is made absolute as the inputs are.
    measure::Outputs& passedOn = parsed.passedOn.run.outputs;
    std::string logPath;
    if (!passedOn.logPath.empty()) {
      logPath = std::filesystem::absolute(passedOn.logPath).lexically_normal().string();
      qa::checkQaLog(logPath);
    }

    // The rows run into a staging folder of the batch's own, which becomes
    // OUTDIR whole once the summary is in it. A signal is passed on to the
    // runs; once they have ended, the staging folder goes, and the signal
    // takes its course.
    StagedOutput staging(parsed.outDir, SignalHold::Waits::Interrupted);
    // The runs log into a log of the batch's own, whose runs join the QA log
    // once their folders are in OUTDIR: a batch that is interrupted or loses
    // OUTDIR to another logs nothing.
    const PendingLog pending(logPath);
    passedOn.logPath = pending.path();
    // Their reports judge them against the QA log and the rows logged before.
    passedOn.judgedAgainst = logPath;
    // Every row's copy starts with the dictionary its writing needs: loaded
    // once here, not again in each.
    if (passedOn.dicom) input::useFullDictionary();
    const RowRuns runs{parsed, run, staging.path(), err, language};
    std::vector<RowOutcome> outcomes = runRows(rows, runs);
    if (SignalHold::caught() != 0) return kExitFailed;

    const std::string summary = batchSummary(rows, outcomes, runs);
    // OUTDIR holds the rows its summary lists and no others: a run whose
    // summary could not be taken leaves no folder either.
    for (std::size_t k = 0; k < rows.size(); ++k) {
      std::error_code ignored;
      if (!outcomes[k].done) std::filesystem::remove_all(staging.path() + "/" + rows[k].label, ignored);
    }
    bool logged = true;
    if (!summary.empty()) {
      try {
        writeNewFile(staging.path() + "/" + kSummaryName, std::vector<std::uint8_t>(summary.begin(), summary.end()));
      } catch (snr::AppError& error) {
        // About the file in OUTDIR it was to become, not the hidden staging folder.
        error.setPath(outDirChild(parsed.outDir, kSummaryName));
        throw;
      }
      if (SignalHold::caught() != 0) return kExitFailed;
      // The rows' runs join the QA log pending before OUTDIR takes their
      // folders, and are committed after.
      const std::optional<qa::QaLogError> logFailure = moveLogged(
          logPath,
          [&](std::vector<snr::messages::Text>& repaired) {
            std::vector<std::int64_t> ids;
            qa::appendLoggedRuns(logPath, pending.path(), &ids, &repaired);
            return ids;
          },
          [&] { staging.commit(); }, err, language);
      if (logFailure) {
        err << failureLine(logFailure->notLogged(parsed.outDir), language) << "\n";
        logged = false;
      }
    }

    int done = 0;
    std::string failed;
    for (std::size_t k = 0; k < rows.size(); ++k) {
      if (outcomes[k].done) {
        ++done;
      } else {
        failed += (failed.empty() ? "" : " ") + rows[k].label;
      }
    }
    const snr::messages::Text count = messages::rowsMeasured(done, rows.size(), failed);
    err << noticeLine({}, count, language) << "\n" << std::flush;
    return failed.empty() && logged ? kExitDone : kExitFailed;
  });
}

}  // namespace cli
