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

// Passed to each form of the command and to printAskedFor, so failures read "snrmap listen: ..."
// where the default would put plain "snrmap".
constexpr char kProgram[] = "snrmap listen";

// Shared by the four options that take seconds. Text that parseNumber rejects and a number out of
// range end in the same usage error, which names the option. The bounds are exclusive: 0.5 passes,
// while 0 and 1e7 are refused. runListen relies on both of them: the upper one keeps the
// conversion of the timeout to int in range, the lower one lets a pair wait of 0 or less stand for
// "not given".
double parseSeconds(const std::string& option, const std::string& text) {
  double seconds = 0;
  try {
    seconds = snr::parseNumber(text);
  } catch (const snr::AppError&) {
    throw UsageError(messages::settleNotSeconds(option));
  }
  // Written as a negated "inside the range" because each comparison with NaN is false: NaN is
  // refused here, whereas "seconds <= 0 || seconds >= 1e7" would let it through.
  if (!(seconds > 0 && seconds < 1e7)) throw UsageError(messages::settleNotSeconds(option));
  return seconds;
}

// An AE title as DICOM allows it: 1 to 16 characters, no backslash, no
// control characters, not only spaces.
bool validAet(const std::string& aet) {
  // Length is counted in bytes. Spaces are kept and count towards the 16; only a title made of
  // nothing else is refused for them.
  if (aet.empty() || aet.size() > 16 || aet.find_first_not_of(' ') == std::string::npos) return false;
  for (const char ch : aet) {
    // The cast matters where char is signed: bytes from 0x80 up would otherwise be negative and be
    // taken for control characters.
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f || ch == '\\') return false;
  }
  return true;
}

// An empty path stays empty because runListen reads that as "option not given", for the log and
// the TLS files alike. The normalisation works on the text alone: with /data as working directory,
// "a/../b" becomes /data/b without a look at the disk, and symbolic links are not resolved.
std::string absolute(const std::string& path) {
  return path.empty() ? path : std::filesystem::absolute(path).lexically_normal().string();
}

// A form of the command about a spool alone: --spool SPOOL and one more
// option.
Command spoolCommand(ListenArguments& into, Option second) {
  // The store functions hold a reference to into, so the arguments must outlive the command
  // returned.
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
      std::move(second),
  };
  return command;
}

}  // namespace

Command listCommand(ListenArguments& into) {
  return spoolCommand(
      into, {.name = "--list", .store = [&into](const Values&) { into.list = true; }, .shown = Shown::Synopsis});
}

// An empty value is stored as a single space, because runListen recognises this form by a retry
// text that is not empty. Stored as it came, an empty value would fall through to the code that
// starts a node.
Command retryCommand(ListenArguments& into) {
  return spoolCommand(
      into, {.name = "--retry",
             .values = {"SERIES|failed|unpaired|unmatched"},
             .store = [&into](const Values& values) { into.retry = values.front().empty() ? " " : values.front(); },
             .shown = Shown::Synopsis,
             .required = true});
}

// The store functions check what can be judged from one value alone. Rules that span several
// options, such as a key that needs its certificate, wait for runListen, when the values are all
// known. As in the other forms, into is held by reference and must outlive the command.
Command listenCommand(ListenArguments& into) {
  Command command;
  command.program = kProgram;
  command.name = "listen";
  command.positionalsAre = "arguments";
  command.storePositionals = [](const Values&) {};
  // Makes a store function that copies the value unchecked into one field. The inner capture
  // refers to the caller's string itself, not to the parameter, so it stays valid after this
  // lambda has returned.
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
             // from_chars stops at the first character that is no digit, so the end is compared
             // too: "104x" yields 104 but leaves the x over and is refused. The range check rules
             // out 0 and 70000, which also lets runListen narrow the port to 16 bits without
             // changing it.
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
             // An empty path means "no log" in runListen, so an empty value is refused here;
             // otherwise the node would run without the log that was asked for.
             if (values.front().empty()) throw UsageError(messages::logNeedsFile());
             into.logPath = values.front();
           },
       .shown = Shown::Synopsis},
      {.name = "--forward",
       .values = {"AE@HOST:PORT"},
       .store =
           [&into](const Values& values) {
             // Parsed here only to refuse a bad value as a usage error; the text is kept and
             // parsed again when the settings are filled in.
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
             // Cuts the list at its commas. For "A,B" the first turn takes one character from 0
             // and moves start to 2; the second finds no comma, and substr cuts the oversized
             // count down to the rest, "B". Empty pieces fail validAet, so "A,,B", "A," and an
             // empty list are refused. Spaces around a comma stay part of the title.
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
      {.name = "--retry-wait",
       .values = {"SECONDS"},
       .store = [&into](const Values& values) { into.retryWait = parseSeconds("--retry-wait", values.front()); },
       .shown = Shown::Synopsis},
      {.name = "--tls-key", .values = {"KEY.pem"}, .store = text(into.tlsKey), .shown = Shown::Synopsis},
      {.name = "--tls-cert", .values = {"CERT.pem"}, .store = text(into.tlsCert), .shown = Shown::Synopsis},
      {.name = "--tls-ca", .values = {"CA.pem"}, .store = text(into.tlsCa), .shown = Shown::Synopsis},
      {.name = "--forward-tls-key", .values = {"KEY.pem"}, .store = text(into.forwardTlsKey)},
      {.name = "--forward-tls-cert", .values = {"CERT.pem"}, .store = text(into.forwardTlsCert)},
      {.name = "--forward-tls-ca", .values = {"CA.pem"}, .store = text(into.forwardTlsCa)},
  };
  {
    // The two other forms are built only for their synopses. Their store functions refer to
    // unused, so the commands must not outlive this block.
    ListenArguments unused;
    command.otherSynopses = {synopsisOf(listCommand(unused)), synopsisOf(retryCommand(unused))};
  }
  // The defaults named in this text are written by hand. The one for --pair-wait is worked out in
  // runListen, so a change there has to be repeated here.
  command.description =
      "runs a DICOM Storage SCP as AE on PORT (C-ECHO; MR and Enhanced MR images) that keeps every instance\n"
      "in SPOOL and measures each series RULES.csv matches once no instance of it has come for SECONDS\n"
      "(--settle, default 30) into OUTDIR/STATION/DATE/RULE-NUMBER/; --log logs the runs, --forward sends\n"
      "their DICOM maps on, --allow takes only these calling AE titles. A series whose partner has not come\n"
      "within --pair-wait (default twice --settle) is reported unpaired; a peer silent for --timeout seconds\n"
      "(default 30) mid-association is cut off, as is one whose association request has not come by then.\n"
      "A measurement that failed for a reason of the system (a full disk, the process killed) is tried again\n"
      "after --retry-wait SECONDS (default 30, doubled each time up to an hour), as is a forward that failed.\n"
      "--tls-key and --tls-cert: TLS only; --tls-ca: client certificates signed by it required.\n"
      "--forward-tls-ca (with --forward-tls-key, --forward-tls-cert): forward over TLS to a destination\n"
      "whose certificate it signed. Ends on SIGTERM.\n"
      "With --list: the series SPOOL holds, as CSV (id, state, station, date, series number, description,\n"
      "rule, instances, output folder, result files forwarded / queued).\n"
      "With --retry: queues the series (an id of --list or a Series Instance UID), or every failed, unpaired\n"
      "or unmatched one, again; the running node takes them up, or the next start.\n"
      "RULES.csv columns: rule, match, method (required); protocol, station, partner, pi, r, roi, echo, b-value,\n"
      "image-type, outputs.";
  return command;
}

// The form is picked from the raw arguments, before any parsing, because each form has its own set
// of options; --list is looked at before --retry. The callback works on parsed, which the chosen
// command's store functions fill, and its language argument words the notices.
int runListen(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  ListenArguments parsed;
  const bool list = std::find(args.begin(), args.end(), "--list") != args.end();
  const bool retry = std::find(args.begin(), args.end(), "--retry") != args.end();
  Command command = list ? listCommand(parsed) : retry ? retryCommand(parsed) : listenCommand(parsed);
  return runCommand(command, args, out, err, [&](Language language) {
    if (parsed.list) return printAskedFor(out, err, node::listSpool(parsed.spool), kProgram);
    if (!parsed.retry.empty()) {
      const std::size_t queued = node::requeueSeries(parsed.spool, parsed.retry, node::wallClock());
      // A retry that queued nothing ends as a failure, so a script can tell it from one that
      // queued something.
      if (queued == 0) throw snr::Failure(parsed.spool, messages::nothingToRetry(parsed.retry));
      err << noticeLine(parsed.spool, messages::seriesQueued(queued), language) << "\n" << std::flush;
      return kExitDone;
    }
    // The node takes in and writes whole data sets, and forwards them: every
    // attribute needs its entry, not only those the reader looks at.
    input::useFullDictionary();
    const std::vector<node::Rule> rules = node::readRules(parsed.rules);
    // Every connection the node accepts or opens sends what it has at once:
    // the toolkit leaves Nagle's algorithm on unless told so.
    ::setenv("TCP_NODELAY", "1", 1);
    node::NodeSettings settings;
    settings.scp.aet = parsed.aet;
    settings.scp.port = static_cast<std::uint16_t>(parsed.port);
    settings.scp.allow = {parsed.allow.begin(), parsed.allow.end()};
    // Fractions are cut off, as the setting is filled with whole seconds: 2.9 becomes 2. A value
    // such as 0.5 would become 0, so 1 is the least. The same limit serves the association and the
    // messages within it.
    settings.scp.acseTimeout = std::max(1, static_cast<int>(parsed.timeout));
    settings.scp.dimseTimeout = settings.scp.acseTimeout;
    settings.spool = absolute(parsed.spool);
    settings.out = absolute(parsed.outDir);
    std::error_code made;
    // With an error_code the call does not throw on a file system error, so the failure can name
    // the folder in the command's own words. A folder that already exists is no error.
    std::filesystem::create_directories(settings.out, made);
    if (made) throw snr::Failure(settings.out, messages::cannotMakeFolder(made.message()));
    settings.logPath = absolute(parsed.logPath);
    if (!settings.logPath.empty()) qa::checkQaLog(settings.logPath);
    if (!parsed.forward.empty()) settings.forward = node::parseDestination(parsed.forward);
    settings.scp.tls = {absolute(parsed.tlsKey), absolute(parsed.tlsCert), absolute(parsed.tlsCa)};
    if (settings.scp.tls.on() && (parsed.tlsKey.empty() || parsed.tlsCert.empty())) {
      throw UsageError(messages::tlsNeedsKeyAndCert("--tls-key, --tls-cert"));
    }
    settings.forwardTls = {absolute(parsed.forwardTlsKey), absolute(parsed.forwardTlsCert),
                           absolute(parsed.forwardTlsCa)};
    // A CA alone is enough to forward over TLS. A key or certificate without the CA is refused
    // here, and one of the pair without the other by the next check: CA and key alone pass this
    // one and fail there.
    if ((!parsed.forwardTlsKey.empty() || !parsed.forwardTlsCert.empty()) && parsed.forwardTlsCa.empty()) {
      throw UsageError(messages::tlsNeedsKeyAndCert("--forward-tls-ca"));
    }
    if (parsed.forwardTlsKey.empty() != parsed.forwardTlsCert.empty()) {
      throw UsageError(messages::tlsNeedsKeyAndCert("--forward-tls-key, --forward-tls-cert"));
    }
    settings.retryWait = parsed.retryWait;
    if (!settings.logPath.empty()) {
      // Left unset when there is no log. The path is captured by value, so the function does not
      // depend on the life of settings. The log is read anew on each call, so runs logged since
      // the last call are seen. Folders are compared as exact text: another spelling of the same
      // folder does not match.
      settings.logged = [logPath = settings.logPath](const std::string& outDir) {
        for (const qa::LoggedRun& run : qa::readQaLog(logPath)) {
          if (run.outDir == outDir) return true;
        }
        return false;
      };
    }
    settings.settle = parsed.settle;
    // parseSeconds never stores 0 or less, so such a value means the option was not given. With
    // --settle 45 and no --pair-wait, the wait is 90 seconds.
    settings.pairWait = parsed.pairWait > 0 ? parsed.pairWait : 2 * parsed.settle;
    // The measurements run in copies of a process forked now, while this
    // one has a single thread: each shares the start-up and the dictionary,
    // and each is a process of its own, so that none can end the node.
    RunServer measuring(runMeasurement, RunServer::Runs::EachInFork);
    // Set by the measure callback, read by stopRequested and again after runNode; atomic, so that
    // these may be on different threads.
    std::atomic<bool> measuringGone{false};
    // Calls must not overlap: they share one RunServer, which takes one run at a time. The
    // captures are references to locals of this callback, so the function must not be used after
    // it returns.
    settings.measure = [&](const measure::RunRequest& request, std::atomic<pid_t>& running) {
      node::MeasureOutcome outcome;
      try {
        const RunOutcome ran = measuring.run(request, running);
        outcome = {ran.done, ran.failure, ran.errors};
      } catch (const snr::AppError& error) {
        // Reached when the run could not be handed over, for instance because its request is too
        // large. The server may be alive all the same, and then this is an ordinary failed
        // measurement.
        outcome.failure = messages::cannotStart("snrmap", error.text());
      }
      // Without its measuring process the node measures nothing more: the
      // series waits for the next start.
      if (!measuring.alive()) {
        // The flag makes stopRequested answer true, so the node winds down by the same path as for
        // a stop signal.
        measuringGone = true;
        outcome.abandoned = true;
      }
      return outcome;
    };

    // The stop signals are taken in turn by the scheduler (every thread
    // inherits the mask); a peer that goes away must not end the node.
    sigset_t stops;
    // The signals have to be blocked for sigtimedwait to collect them; unblocked, their default
    // action would end the process at once. This comes before runNode so that threads started
    // there inherit the mask.
    sigemptyset(&stops);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stops, signal);
    sigset_t before;
    ::pthread_sigmask(SIG_BLOCK, &stops, &before);
    ::signal(SIGPIPE, SIG_IGN);
    std::mutex lines;
    const node::Report report = [&](const std::string& path, const messages::Text& reason, bool warning) {
      // Keeps lines whole when reports come from several threads, as they share one stream.
      std::lock_guard lock(lines);
      err << (warning ? warningLine(path, reason, language) : noticeLine(path, reason, language)) << "\n" << std::flush;
    };
    // A node whose measuring process has gone stops, and says so: its
    // service manager starts it again, and the spool is taken up where it
    // was.
    const auto stopRequested = [&stops, &measuringGone] {
      // A zero timeout makes this a poll: it returns -1 at once when nothing is pending. A signal
      // found is consumed, so a later call does not see it again; the caller has to act on the
      // first true.
      const timespec none{0, 0};
      return ::sigtimedwait(&stops, nullptr, &none) > 0 || measuringGone;
    };
    try {
      report(settings.spool, messages::nodeListening(parsed.aet, parsed.port), false);
      node::runNode(settings, rules, report, stopRequested);
    } catch (...) {
      ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
      // The mask is put back on this path too, so that the caller gets its own signal handling
      // back however the node ended.
      throw;
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    // runNode returns normally both for a stop signal and for a lost measuring process. The flag
    // tells them apart: the second ends the command as a failure, the first with the notice below
    // and kExitDone.
    if (measuringGone) throw snr::Failure(settings.spool, messages::measuringProcessGone());
    report(settings.spool, messages::nodeStopped(), false);
    return kExitDone;
  });
}

}  // namespace cli
