// SPDX-License-Identifier: Apache-2.0
#include "listen_command.h"

#include <signal.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <ctime>
#include <filesystem>
#include <mutex>

#include "common/messages.h"
#include "common/numbers.h"
#include "failure_text.h"
#include "forked_run.h"
#include "input/dicom_toolkit.h"
#include "node/node.h"
#include "node/rules.h"
#include "node/spool.h"
#include "qa/qa_log.h"

namespace cli {

namespace messages = snr::messages;

namespace {

constexpr char kProgram[] = "snrmap listen";

double parseSeconds(const std::string& option, const std::string& text) {
  double seconds = 0;
  try {
    seconds = snr::parseNumber(text);
  } catch (const snr::AppError&) {
    throw UsageError(messages::settleNotSeconds(option));
  }
  if (!(seconds > 0 && seconds < 1e7)) throw UsageError(messages::settleNotSeconds(option));
  return seconds;
}

// An AE title as DICOM allows it: 1 to 16 characters, no backslash, no
// control characters, not only spaces.
bool validAet(const std::string& aet) {
  if (aet.empty() || aet.size() > 16 || aet.find_first_not_of(' ') == std::string::npos) return false;
  for (const char ch : aet) {
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f || ch == '\\') return false;
  }
  return true;
}

std::string absolute(const std::string& path) {
  return path.empty() ? path : std::filesystem::absolute(path).lexically_normal().string();
}

}  // namespace

Command listCommand(ListenArguments& into) {
  Command command;
  command.program = kProgram;
  command.name = "listen";
  command.positionalsAre = "arguments";
  command.storePositionals = [](const Values&) {};
  command.options = {
      {.name = "--spool",
       .values = {"SPOOL"},
       .store = [&into](const Values& values) { into.spool = values.front(); },
       .shown = Shown::Synopsis,
       .required = true},
      {.name = "--list", .store = [&into](const Values&) { into.list = true; }, .shown = Shown::Synopsis},
  };
  return command;
}

Command listenCommand(ListenArguments& into) {
  Command command;
  command.program = kProgram;
  command.name = "listen";
  command.positionalsAre = "arguments";
  command.storePositionals = [](const Values&) {};
  const auto text = [](std::string& field) { return [&field](const Values& values) { field = values.front(); }; };
  command.options = {
      {.name = "--aet",
       .values = {"AE"},
       .store =
           [&into](const Values& values) {
             if (!validAet(values.front())) throw UsageError(messages::aetInvalid("--aet"));
             into.aet = values.front();
           },
       .shown = Shown::Synopsis,
       .required = true},
      {.name = "--port",
       .values = {"PORT"},
       .store =
           [&into](const Values& values) {
             const std::string& port = values.front();
             const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), into.port);
             if (error != std::errc() || end != port.data() + port.size() || into.port < 1 || into.port > 65535) {
               throw UsageError(messages::portNotNumber());
             }
           },
       .shown = Shown::Synopsis,
       .required = true},
      {.name = "--rules",
       .values = {"RULES.csv"},
       .store = text(into.rules),
       .shown = Shown::Synopsis,
       .required = true},
      {.name = "--spool", .values = {"SPOOL"}, .store = text(into.spool), .shown = Shown::Synopsis, .required = true},
      {.name = "--out", .values = {"OUTDIR"}, .store = text(into.outDir), .shown = Shown::Synopsis, .required = true},
      {.name = "--log",
       .values = {"QA.sqlite"},
       .store =
           [&into](const Values& values) {
             if (values.front().empty()) throw UsageError(messages::logNeedsFile());
             into.logPath = values.front();
           },
       .shown = Shown::Synopsis},
      {.name = "--forward",
       .values = {"AE@HOST:PORT"},
       .store =
           [&into](const Values& values) {
             if (!node::parseDestination(values.front())) throw UsageError(messages::notADestination());
             into.forward = values.front();
           },
       .shown = Shown::Synopsis},
      {.name = "--allow",
       .values = {"AE,..."},
       .store =
           [&into](const Values& values) {
             std::string list = values.front();
             std::size_t start = 0;
             while (true) {
               const std::size_t comma = list.find(',', start);
               const std::string aet = list.substr(start, comma - start);
               if (!validAet(aet)) throw UsageError(messages::aetInvalid("--allow"));
               into.allow.push_back(aet);
               if (comma == std::string::npos) break;
               start = comma + 1;
             }
           },
       .shown = Shown::Synopsis},
      {.name = "--settle",
       .values = {"SECONDS"},
       .store = [&into](const Values& values) { into.settle = parseSeconds("--settle", values.front()); },
       .shown = Shown::Synopsis},
      {.name = "--pair-wait",
       .values = {"SECONDS"},
       .store = [&into](const Values& values) { into.pairWait = parseSeconds("--pair-wait", values.front()); },
       .shown = Shown::Synopsis},
      {.name = "--timeout",
       .values = {"SECONDS"},
       .store = [&into](const Values& values) { into.timeout = parseSeconds("--timeout", values.front()); },
       .shown = Shown::Synopsis},
  };
  {
    ListenArguments unused;
    command.otherSynopses = {synopsisOf(listCommand(unused))};
  }
  command.description =
      "runs a DICOM Storage SCP as AE on PORT (C-ECHO; MR and Enhanced MR images) that keeps every instance\n"
      "in SPOOL and measures each series RULES.csv matches once no instance of it has come for SECONDS\n"
      "(--settle, default 30) into OUTDIR/STATION/DATE/RULE-NUMBER/; --log logs the runs, --forward sends\n"
      "their DICOM maps on, --allow takes only these calling AE titles. A series whose partner has not come\n"
      "within --pair-wait (default twice --settle) is reported unpaired; a peer silent for --timeout seconds\n"
      "(default 30) mid-association is cut off. Ends on SIGTERM.\n"
      "With --list: the series SPOOL holds, as CSV (id, state, station, date, series number, description,\n"
      "rule, instances, output folder).\n"
      "RULES.csv columns: rule, match, method (required); protocol, station, partner, pi, r, roi, echo, b-value,\n"
      "image-type, outputs.";
  return command;
}

int runListen(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  ListenArguments parsed;
  const bool list = std::find(args.begin(), args.end(), "--list") != args.end();
  return runCommand(list ? listCommand(parsed) : listenCommand(parsed), args, out, err, [&](Language language) {
    if (parsed.list) return printAskedFor(out, err, node::listSpool(parsed.spool), kProgram);
    // The node takes in and writes whole data sets, and forwards them: every
    // attribute needs its entry, not only those the reader looks at.
    input::useFullDictionary();
    const std::vector<node::Rule> rules = node::readRules(parsed.rules);
    node::NodeSettings settings;
    settings.scp.aet = parsed.aet;
    settings.scp.port = static_cast<std::uint16_t>(parsed.port);
    settings.scp.allow = {parsed.allow.begin(), parsed.allow.end()};
    settings.scp.acseTimeout = std::max(1, static_cast<int>(parsed.timeout));
    settings.scp.dimseTimeout = settings.scp.acseTimeout;
    settings.spool = absolute(parsed.spool);
    settings.out = absolute(parsed.outDir);
    std::error_code made;
    std::filesystem::create_directories(settings.out, made);
    if (made) throw snr::Failure(settings.out, messages::cannotMakeFolder(made.message()));
    settings.logPath = absolute(parsed.logPath);
    if (!settings.logPath.empty()) qa::checkQaLog(settings.logPath);
    if (!parsed.forward.empty()) settings.forward = node::parseDestination(parsed.forward);
    settings.settle = parsed.settle;
    settings.pairWait = parsed.pairWait > 0 ? parsed.pairWait : 2 * parsed.settle;
    // The measurements run in copies of a process forked now, while this
    // one has a single thread: each shares the start-up and the dictionary,
    // and each is a process of its own, so that none can end the node.
    RunServer measuring(runMeasurement, RunServer::Runs::EachInFork);
    std::atomic<bool> measuringGone{false};
    settings.measure = [&](const measure::RunRequest& request, std::atomic<pid_t>& running) {
      node::MeasureOutcome outcome;
      try {
        const RunOutcome ran = measuring.run(request, running);
        outcome = {ran.done, ran.failure, ran.errors};
      } catch (const snr::AppError& error) {
        outcome.failure = messages::cannotStart("snrmap", error.text());
      }
      // Without its measuring process the node measures nothing more: the
      // series waits for the next start.
      if (!measuring.alive()) {
        measuringGone = true;
        outcome.abandoned = true;
      }
      return outcome;
    };

    // The stop signals are taken in turn by the scheduler (every thread
    // inherits the mask); a peer that goes away must not end the node.
    sigset_t stops;
    sigemptyset(&stops);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stops, signal);
    sigset_t before;
    ::pthread_sigmask(SIG_BLOCK, &stops, &before);
    ::signal(SIGPIPE, SIG_IGN);
    std::mutex lines;
    const node::Report report = [&](const std::string& path, const messages::Text& reason, bool warning) {
      std::lock_guard lock(lines);
      err << (warning ? warningLine(path, reason, language) : noticeLine(path, reason, language)) << "\n" << std::flush;
    };
    // A node whose measuring process has gone stops, and says so: its
    // service manager starts it again, and the spool is taken up where it
    // was.
    const auto stopRequested = [&stops, &measuringGone] {
      const timespec none{0, 0};
      return ::sigtimedwait(&stops, nullptr, &none) > 0 || measuringGone;
    };
    try {
      report(settings.spool, messages::nodeListening(parsed.aet, parsed.port), false);
      node::runNode(settings, rules, report, stopRequested);
    } catch (...) {
      ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
      throw;
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (measuringGone) throw snr::Failure(settings.spool, messages::measuringProcessGone());
    report(settings.spool, messages::nodeStopped(), false);
    return kExitDone;
  });
}

}  // namespace cli
