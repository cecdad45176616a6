// SPDX-License-Identifier: Apache-2.0
#include "batch.h"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "arguments.h"
#include "common/errors.h"
#include "common/file_io.h"
#include "common/messages.h"
#include "exit_status.h"
#include "failure_text.h"
#include "output/csv_table.h"
#include "output/output_folder.h"
#include "output/signal_hold.h"

extern char** environ;

namespace cli {

using namespace output;
namespace messages = snr::messages;

namespace {

constexpr const char* kColumns[] = {"label", "method", "input1", "input2", "pi1", "pi2", "r", "roi"};
constexpr const char* kRequiredColumns[] = {"label", "method", "input1"};
constexpr char kSummaryName[] = "summary.csv";
// What a failing run wrote to standard error is reported up to this size.
constexpr std::size_t kMaxErrorBytes = 16384;

int availableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(CPU_COUNT(&set), 1);
  return std::max(static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN)), 1);
}

// Why a label cannot name a folder under OUTDIR; empty when it can.
std::string labelProblem(const std::string& label) {
  if (label.empty()) return messages::labelEmpty();
  if (label.find('/') != std::string::npos) return messages::labelHoldsSlash();
  if (label.front() == '.') return messages::labelHidden();
  if (label.size() > 255) return messages::labelTooLong();
  if (label == kSummaryName) return messages::labelIsSummary();
  for (const char ch : label) {
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) return messages::labelHoldsControl();
  }
  return "";
}

std::string absoluteFrom(const std::filesystem::path& base, const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  return (base / path).lexically_normal().string();
}

// --- Runs ------------------------------------------------------------------

struct RowOutcome {
  bool done = false;
  std::string failure;  // how the run ended, when it failed
  std::string errors;   // what it wrote to standard error
};

struct Running {
  std::size_t row;
  pid_t pid;
  int errors;  // a memory file holding the run's standard error
};

struct SpawnActions {
  posix_spawn_file_actions_t actions;
  SpawnActions() { posix_spawn_file_actions_init(&actions); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};

// Starts program with arguments, standard error into a new memory file.
// Returns the run, or raises snr::IoError with the reason it could not
// start.
Running start(std::size_t row, const std::string& program, const std::vector<std::string>& arguments) {
  const int errors = ::memfd_create("snrmap-batch-stderr", MFD_CLOEXEC);
  if (errors < 0) throw snr::ioErrorFromErrno(errno, program);
  SpawnActions spawn;
  posix_spawn_file_actions_addopen(&spawn.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&spawn.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&spawn.actions, errors, STDERR_FILENO);
  std::vector<char*> argv;
  std::string name = "snrmap";
  argv.push_back(name.data());
  std::vector<std::string> copies = arguments;
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int status = ::posix_spawn(&pid, program.c_str(), &spawn.actions, nullptr, argv.data(), environ);
  if (status != 0) {
    ::close(errors);
    throw snr::ioErrorFromErrno(status, program);
  }
  return {row, pid, errors};
}

std::string readAll(int fd) {
  std::string text;
  if (::lseek(fd, 0, SEEK_SET) != 0) return text;
  char chunk[4096];
  while (text.size() < kMaxErrorBytes) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  if (text.size() > kMaxErrorBytes) text.resize(kMaxErrorBytes);
  return text;
}

std::string endedHow(int status) {
  if (WIFEXITED(status)) return messages::exitedWith(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return messages::endedBySignal(WTERMSIG(status));
  return messages::ended();
}

void reportFailure(std::ostream& err, const BatchRow& row, const RowOutcome& outcome) {
  err << messages::rowFailed(row.label, row.line, outcome.failure) << "\n";
  std::istringstream lines(outcome.errors);
  for (std::string line; std::getline(lines, line);) err << "  " << line << "\n";
  err << std::flush;
}

// Runs every row; returns their outcomes in manifest order. Stops starting
// rows once a signal has come, passes it on to the runs under way, and
// waits for them.
std::vector<RowOutcome> runRows(const std::vector<BatchRow>& rows, const BatchArguments& args,
                                const std::string& program, std::ostream& err) {
  std::vector<RowOutcome> outcomes(rows.size());
  const std::size_t jobs = static_cast<std::size_t>(args.jobs > 0 ? args.jobs : availableProcessors());
  std::vector<Running> running;
  std::size_t next = 0;
  bool forwarded = false;
  while (true) {
    while (SignalHold::caught() == 0 && next < rows.size() && running.size() < jobs) {
      const std::size_t row = next++;
      try {
        running.push_back(start(row, program, rowArguments(rows[row], args.outDir + "/" + rows[row].label, args)));
      } catch (const snr::AppError& error) {
        outcomes[row].failure = messages::cannotStart(program, error.what());
        reportFailure(err, rows[row], outcomes[row]);
      }
    }
    if (running.empty()) break;
    if (SignalHold::caught() != 0 && !forwarded) {
      for (const Running& run : running) ::kill(run.pid, SignalHold::caught());
      forwarded = true;
    }
    int status = 0;
    const pid_t pid = ::waitpid(-1, &status, 0);
    if (pid < 0) {
      if (errno == EINTR) continue;
      break;  // no children left to wait for: cannot happen with runs under way
    }
    const auto found =
        std::find_if(running.begin(), running.end(), [pid](const Running& run) { return run.pid == pid; });
    if (found == running.end()) continue;  // not one of ours
    RowOutcome& outcome = outcomes[found->row];
    outcome.errors = readAll(found->errors);
    ::close(found->errors);
    outcome.done = WIFEXITED(status) && WEXITSTATUS(status) == kExitDone;
    if (!outcome.done) {
      outcome.failure = endedHow(status);
      reportFailure(err, rows[found->row], outcome);
    }
    running.erase(found);
  }
  for (const Running& run : running) ::close(run.errors);
  return outcomes;
}

std::string readText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw snr::ioErrorFromErrno(errno, path);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace

Command batchCommand(BatchArguments& into) {
  Command command;
  command.program = "snrmap batch";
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
      {.name = "--report", .store = [&into](const Values&) { into.report = true; }, .shown = Shown::Synopsis},
      {.name = "--log",
       .values = {"QA.sqlite"},
       .store =
           [&into](const Values& values) {
             if (values.front().empty()) throw UsageError(messages::logNeedsFile());
             into.logPath = values.front();
           },
       .shown = Shown::Synopsis,
       .afterPositionals = true},
  };
  command.description =
      "runs one measurement per row of MANIFEST.csv into OUTDIR/LABEL/, N at a time (default: one per\n"
      "processor), and writes OUTDIR/summary.csv with a label column; --report and --log are passed on to\n"
      "every run. The manifest's header names its columns: label, method, input1, input2, pi1, pi2, r, roi.\n"
      "Exit status 1 when a row failed; the other rows are measured all the same.";
  return command;
}

const char* const kBatchUsage = [] {
  BatchArguments unused;
  static const std::string usage = usageOf(batchCommand(unused));
  return usage.c_str();
}();

std::vector<BatchRow> readManifest(const std::string& path) {
  const std::vector<CsvRow> table = readCsvFile(path);
  if (table.empty()) throw ManifestError(messages::noHeaderLine(path));
  const CsvRow& header = table.front();
  std::map<std::string, std::size_t> columns;
  for (std::size_t k = 0; k < header.fields.size(); ++k) {
    const std::string& name = header.fields[k];
    if (std::find(std::begin(kColumns), std::end(kColumns), name) == std::end(kColumns)) {
      throw ManifestError(messages::unknownColumn(messages::atLine(path, header.line), name));
    }
    if (!columns.emplace(name, k).second) {
      throw ManifestError(messages::columnTwice(messages::atLine(path, header.line), name));
    }
  }
  for (const char* name : kRequiredColumns) {
    if (!columns.contains(name)) throw ManifestError(messages::columnMissing(path, name));
  }

  const std::filesystem::path base = std::filesystem::absolute(path).parent_path();
  std::vector<BatchRow> rows;
  std::set<std::string> labels;
  for (std::size_t k = 1; k < table.size(); ++k) {
    const CsvRow& fields = table[k];
    const std::string where = messages::atLine(path, fields.line);
    if (fields.fields.size() > header.fields.size()) {
      throw ManifestError(messages::tooManyFields(where));
    }
    const auto cell = [&](const char* name) {
      const auto column = columns.find(name);
      return column == columns.end() || column->second >= fields.fields.size() ? std::string()
                                                                               : fields.fields[column->second];
    };
    BatchRow row;
    row.line = fields.line;
    row.label = cell("label");
    if (const std::string problem = labelProblem(row.label); !problem.empty()) {
      throw ManifestError(messages::badLabel(where, row.label, problem));
    }
    if (!labels.insert(row.label).second) throw ManifestError(messages::labelTwice(where, row.label));
    row.method = cell("method");
    for (const char* name : {"input1", "input2"}) {
      if (const std::string input = cell(name); !input.empty()) row.inputs.push_back(absoluteFrom(base, input));
    }
    for (const char* name : {"pi1", "pi2"}) {
      if (const std::string input = cell(name); !input.empty()) row.inputsPI.push_back(absoluteFrom(base, input));
    }
    row.r = cell("r");
    row.roi = cell("roi");
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<std::string> rowArguments(const BatchRow& row, const std::string& folder, const BatchArguments& args) {
  std::vector<std::string> arguments = {row.method};
  arguments.insert(arguments.end(), row.inputs.begin(), row.inputs.end());
  if (!row.inputsPI.empty()) {
    arguments.push_back("--pi");
    arguments.insert(arguments.end(), row.inputsPI.begin(), row.inputsPI.end());
  }
  if (!row.r.empty()) arguments.insert(arguments.end(), {"--r", row.r});
  if (!row.roi.empty()) arguments.insert(arguments.end(), {"--roi", row.roi});
  arguments.insert(arguments.end(), {"--out", folder});
  if (args.report) arguments.push_back("--report");
  if (!args.logPath.empty()) arguments.insert(arguments.end(), {"--log", args.logPath});
  return arguments;
}

int runBatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const std::string& program) {
  BatchArguments parsed;
  return runCommand(batchCommand(parsed), args, out, err, [&](Language) {
    const std::vector<BatchRow> rows = readManifest(parsed.manifest);
    if (rows.empty()) throw ManifestError(messages::noRows(parsed.manifest));
    checkOutputFolder(parsed.outDir);
    if (::mkdir(parsed.outDir.c_str(), 0777) != 0 && errno != EEXIST) throw snr::ioErrorFromErrno(errno, parsed.outDir);
    // The runs start elsewhere than the manifest says paths are from: the
    // log's path is made absolute as the inputs are.
    if (!parsed.logPath.empty()) parsed.logPath = std::filesystem::absolute(parsed.logPath).lexically_normal().string();

    std::vector<RowOutcome> outcomes;
    {
      const SignalHold hold(SignalHold::Waits::Interrupted);
      outcomes = runRows(rows, parsed, program, err);
      if (SignalHold::caught() != 0) return kExitFailed;  // the hold raises the signal again on the way out
    }

    // One summary: each run's lines behind its label, in manifest order.
    std::string header;
    std::string summary;
    int done = 0;
    std::vector<std::string> failed;
    for (std::size_t k = 0; k < rows.size(); ++k) {
      RowOutcome& outcome = outcomes[k];
      std::string text;
      if (outcome.done) {
        try {
          text = readText(parsed.outDir + "/" + rows[k].label + "/" + kSummaryName);
        } catch (const snr::AppError& error) {
          outcome.done = false;
          outcome.failure = messages::summaryUnreadable(error.what());
          reportFailure(err, rows[k], outcome);
        }
      }
      if (outcome.done) {
        std::istringstream lines(text);
        std::string first;
        std::getline(lines, first);
        if (header.empty()) header = first;
        if (first != header) {
          outcome.done = false;
          outcome.failure = messages::summaryColumnsDiffer();
          reportFailure(err, rows[k], outcome);
        } else {
          for (std::string line; std::getline(lines, line);) summary += csvField(rows[k].label) + "," + line + "\n";
          ++done;
        }
      }
      if (!outcome.done) failed.push_back(rows[k].label);
    }
    if (!header.empty()) {
      const std::string text = "label," + header + "\n" + summary;
      const std::string partial = parsed.outDir + "/.summary.csv.partial";
      ::unlink(partial.c_str());
      writeNewFile(partial, std::vector<std::uint8_t>(text.begin(), text.end()));
      const std::string target = parsed.outDir + "/" + kSummaryName;
      if (::rename(partial.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(partial.c_str());
        throw snr::ioErrorFromErrno(error, target);
      }
    }
    err << messages::rowsMeasured(done, rows.size());
    if (!failed.empty()) {
      err << messages::rowsFailed();
      for (const std::string& label : failed) err << " " << label;
    }
    err << "\n" << std::flush;
    return failed.empty() ? kExitDone : kExitFailed;
  });
}

}  // namespace cli
