// SPDX-License-Identifier: Apache-2.0
#include "node.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "names.h"

namespace node {

namespace messages = snr::messages;
namespace fs = std::filesystem;

namespace {

// How the node names a series in its lines: its spool folder.
std::string seriesName(const Spool& spool, const SpooledSeries& series) { return spool.seriesFolder(series.id); }

std::string seriesTitle(const SpooledSeries& series) {
  return "#" + std::to_string(series.info.number) + " '" + series.info.description + "' (" + series.info.station + ")";
}

// The error_code overloads keep a missing folder from throwing; it counts as holding nothing, just
// as an empty one does.
bool holdsAnything(const std::string& folder) {
  std::error_code error;
  return fs::is_directory(folder, error) && !fs::is_empty(folder, error);
}

// The DICOM files of a result folder, in name order.
std::vector<std::string> dicomFilesIn(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code error;
  // A folder that cannot be opened gives an empty list, and an error on the way ends the walk with
  // the files found so far.
  for (auto entry = fs::recursive_directory_iterator(folder, error); !error && entry != fs::end(entry);
       entry.increment(error)) {
    if (entry->is_regular_file() && entry->path().extension() == ".dcm") files.push_back(entry->path().string());
  }
  // Directory iteration has no defined order; sorting makes the order handed to forwardFiles
  // repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

std::string outputFolderFor(const std::string& out, const SpooledSeries& series, const Rule& rule) {
  // rule.name goes in unchanged because readRules accepts only names that safeName would leave as
  // they are.
  const std::string base = out + "/" + safeName(series.info.station, "unknown-station") + "/" +
                           folderDate(series.date) + "/" + rule.name + "-" + std::to_string(series.info.number);
  std::string folder = base;
  std::error_code error;
  // With base and base-2 both taken, the loop ends on base-3. The folder itself is not created
  // here.
  for (int k = 2; fs::exists(folder, error); ++k) folder = base + "-" + std::to_string(k);
  return folder;
}

double retryDelay(double base, int attempt) {
  double delay = base;
  for (int k = 1; k < attempt && delay < 3600; ++k) delay *= 2;
  return std::min(delay, 3600.0);
}

bool syncTree(const std::string& path, const std::string& top) {
  const auto sync = [](const std::string& at, bool folder) {
    const int fd = ::open(at.c_str(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
  };
  bool all = true;
  std::error_code error;
  for (auto entry = fs::recursive_directory_iterator(path, error); !error && entry != fs::end(entry);
       entry.increment(error)) {
    if (entry->is_symlink()) continue;
    all = sync(entry->path().string(), entry->is_directory()) && all;
  }
  if (error) return false;
  // The folder itself, and each above it whose entry names the one below.
  for (fs::path at = path;; at = at.parent_path()) {
    all = sync(at.string(), true) && all;
    if (at.string().size() <= top.size() || !at.has_parent_path() || at == at.parent_path()) break;
  }
  return all;
}

bool failedForTheSystem(const MeasureOutcome& outcome, const std::string& out) {
  // Ended from outside (the kernel's out-of-memory killer, an operator),
  // not by the node's own stop, which never gets here.
  for (const int signal : {SIGKILL, SIGTERM, SIGINT, SIGHUP}) {
    if (outcome.failure.english == messages::endedBySignal(signal).english) return true;
  }
  for (const messages::Text& text : {messages::diskFull(), messages::tooManyOpenFiles()}) {
    if (outcome.errors.find(text.english) != std::string::npos ||
        outcome.errors.find(text.japanese) != std::string::npos) {
      return true;
    }
  }
  struct statvfs room {};
  return ::statvfs(out.c_str(), &room) == 0 && room.f_bavail * room.f_frsize < (std::uint64_t{1} << 20);
}

void resumeSpool(Spool& spool, const NodeSettings& settings, const Report& report) {
  const std::vector<SpooledSeries> all = spool.allSeries();
  for (const SpooledSeries& series : all) {
    if (series.state != SeriesState::Measuring) continue;
    bool done = holdsAnything(series.outDir);
    if (done && !settings.logPath.empty() && settings.logged && !settings.logged(series.outDir)) {
      // Moved into place, but stopped before its run was logged: measured
      // again, so that the log and the folders agree.
      std::error_code error;
      fs::remove_all(series.outDir, error);
      done = false;
      report(series.outDir, messages::commitRepaired("result without its QA log row removed, measured again"), true);
    }
    if (done) {
      syncTree(series.outDir, settings.out);
      spool.markMeasured(series.id, settings.forward ? dicomFilesIn(series.outDir) : std::vector<std::string>{});
      report(series.outDir, messages::commitRepaired("measured"), false);
      continue;
    }
    spool.setState(series.id, SeriesState::Complete);
    for (const SpooledSeries& partner : all) {
      if (partner.state == SeriesState::Partner && partner.outDir == series.outDir) {
        spool.setState(partner.id, SeriesState::Complete);
      }
    }
  }
}

std::vector<Planned> planMeasurements(Spool& spool, const std::vector<Rule>& rules, const NodeSettings& settings,
                                      double now, const Report& report) {
  const bool settled = spool.settle(now - settings.settle, now) > 0;
  const std::vector<SpooledSeries> all = spool.allSeries();
  if (settled) {
    for (const SpooledSeries& series : all) {
      if (series.state == SeriesState::Complete && series.completeAt == now) {
        report(seriesName(spool, series), messages::seriesComplete(seriesTitle(series), series.instances), false);
      }
    }
  }
  std::set<std::int64_t> claimed;
  std::vector<Planned> planned;
  // A complete series of the same study and station in relation to base.
  const auto findRelated = [&](const SpooledSeries& base, const Relation& relation) -> const SpooledSeries* {
    for (const SpooledSeries& candidate : all) {
      if (candidate.id == base.id || claimed.contains(candidate.id)) continue;
      if (candidate.state != SeriesState::Complete && candidate.state != SeriesState::Unmatched &&
          candidate.state != SeriesState::Unpaired) {
        continue;
      }
      if (candidate.studyUid != base.studyUid || candidate.info.station != base.info.station) continue;
      if (relation.relates(base.info, candidate.info)) return &candidate;
    }
    return nullptr;
  };
  for (const SpooledSeries& series : all) {
    // An unpaired series is looked at again: a partner that comes late is
    // still measured with it.
    const bool unpaired = series.state == SeriesState::Unpaired;
    if ((series.state != SeriesState::Complete && !unpaired) || claimed.contains(series.id)) continue;
    if (spool.deferred(series.id, now)) continue;
    const bool waitedEnough = now - series.completeAt >= settings.pairWait;
    const Rule* rule = firstMatch(rules, series.info);
    if (rule == nullptr) {
      if (unpaired) continue;  // its rules have changed since: it stays as it was said to be
      // Kept a while as it may be the partner of a series still to settle.
      if (!waitedEnough) continue;
      spool.setState(series.id, SeriesState::Unmatched);
      spool.addEvent(series.id, "unmatched", seriesTitle(series), now);
      report(seriesName(spool, series), messages::seriesUnmatched(seriesTitle(series)), false);
      continue;
    }
    claimed.insert(series.id);
    std::vector<const SpooledSeries*> partners;
    const SpooledSeries* partner = rule->partner ? findRelated(series, *rule->partner) : nullptr;
    if (partner != nullptr) claimed.insert(partner->id);
    const SpooledSeries* pi = rule->pi ? findRelated(series, *rule->pi) : nullptr;
    if (pi != nullptr) claimed.insert(pi->id);
    // The PI series' own partner: the partner's PI series, found from the
    // partner as the PI series is found from this one, else the series that
    // stands to the PI series as the partner to this one. With ACQ1, ACQ2,
    // PI1 and PI2 ("replace:ACQ1:ACQ2", "replace:ACQ:PI") only the first
    // finds PI2; with ACQ1, ACQ2, "ACQ1 PI", "ACQ2 PI" ("replace:ACQ1:ACQ1 PI")
    // only the second.
    const SpooledSeries* piPartner = nullptr;
    if (pi != nullptr && rule->partner) {
      if (partner != nullptr) piPartner = findRelated(*partner, *rule->pi);
      if (piPartner == nullptr) piPartner = findRelated(*pi, *rule->partner);
    }
    if (piPartner != nullptr) claimed.insert(piPartner->id);
    const bool paired = (!rule->partner || partner != nullptr) && (!rule->pi || pi != nullptr) &&
                        (!rule->pi || !rule->partner || piPartner != nullptr);
    if (!paired) {
      for (const SpooledSeries* found : {partner, pi, piPartner}) {
        if (found != nullptr) claimed.erase(found->id);
      }
      if (!waitedEnough || unpaired) continue;  // said once
      std::string missing;
      if (rule->partner && partner == nullptr) missing += "partner";
      if (rule->pi && (pi == nullptr || (rule->partner && piPartner == nullptr))) {
        missing += missing.empty() ? "pi" : ", pi";
      }
      spool.setState(series.id, SeriesState::Unpaired, rule->name);
      spool.addEvent(series.id, "unpaired", seriesTitle(series) + ": no " + missing, now);
      report(seriesName(spool, series), messages::seriesUnpaired(seriesTitle(series), rule->name, missing), true);
      continue;
    }
    std::vector<std::string> inputs = {spool.seriesFolder(series.id)};
    if (partner != nullptr) inputs.push_back(spool.seriesFolder(partner->id));
    std::vector<std::string> inputsPI;
    if (pi != nullptr) inputsPI.push_back(spool.seriesFolder(pi->id));
    if (piPartner != nullptr) inputsPI.push_back(spool.seriesFolder(piPartner->id));
    const std::string outDir = outputFolderFor(settings.out, series, *rule);
    Planned plan{series.id, seriesRequest(*rule, std::move(inputs), std::move(inputsPI), outDir, settings.logPath)};
    // A series measured before, which instances came for since: its earlier
    // result stays where it is, superseded in the QA log by this one.
    if (!series.outDir.empty() && series.outDir != outDir && holdsAnything(series.outDir)) {
      plan.request.outputs.supersedes = series.outDir;
    }
    std::error_code error;
    fs::create_directories(fs::path(outDir).parent_path(), error);
    if (error) {
      spool.setState(series.id, SeriesState::Failed, rule->name);
      spool.addEvent(series.id, "failed", error.message(), now);
      report(fs::path(outDir).parent_path().string(), messages::cannotMakeFolder(error.message()), false);
      continue;
    }
    spool.setState(series.id, SeriesState::Measuring, rule->name, outDir);
    for (const SpooledSeries* found : {partner, pi, piPartner}) {
      if (found != nullptr) spool.setState(found->id, SeriesState::Partner, rule->name, outDir);
    }
    planned.push_back(std::move(plan));
  }
  return planned;
}

namespace {

// Forwards the result files whose turn has come, one association per
// series, until stopping; a file not confirmed waits and is sent again.
void forwardDue(Spool& spool, const NodeSettings& settings, const Report& report) {
  const std::vector<Spool::Forward> due = spool.dueForwards(wallClock());
  const Destination& to = *settings.forward;
  const std::string where = to.aet + "@" + to.host + ":" + std::to_string(to.port);
  for (std::size_t k = 0; k < due.size();) {
    std::size_t end = k;
    while (end < due.size() && due[end].series == due[k].series) ++end;
    std::vector<std::string> paths;
    std::map<std::string, std::int64_t> ids;
    for (std::size_t j = k; j < end; ++j) {
      paths.push_back(due[j].path);
      ids[due[j].path] = due[j].id;
    }
    std::set<std::string> confirmed;
    try {
      forwardFiles(paths, to, settings.scp.aet, settings.scp.acseTimeout, settings.forwardTls,
                   [&](const std::string& path) {
                     spool.forwardConfirmed(ids[path]);
                     confirmed.insert(path);
                   });
      report(where, messages::seriesForwarded(paths.size(), where), false);
    } catch (const snr::AppError& error) {
      const double delay = retryDelay(settings.retryWait, due[k].attempts + 1);
      for (std::size_t j = k; j < end; ++j) {
        if (!confirmed.contains(due[j].path)) spool.forwardFailed(due[j].id, error.english(), wallClock() + delay);
      }
      spool.addEvent(due[k].series, "not forwarded", error.english(), wallClock());
      report(error.path(), messages::forwardRetry({error.english(), error.what()}, delay), true);
    }
    k = end;
  }
}

}  // namespace

void runNode(const NodeSettings& settings, const std::vector<Rule>& rules, const Report& report,
             const std::function<bool()>& stopRequested) {
  Spool spool(settings.spool, readInstanceHeader);
  resumeSpool(spool, settings, report);
  ScpSettings scp = settings.scp;
  if (!scp.journal) scp.journal = report;
  StorageServer server(scp, spool);

  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Planned> queue;
  std::atomic<bool> stopping{false};
  std::atomic<pid_t> child{0};

  // Measures one series at a time, in the order they became ready;
  // reception goes on meanwhile.
  std::thread worker([&] {
    while (true) {
      Planned plan;
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return stopping || !queue.empty(); });
        if (stopping) return;
        plan = std::move(queue.front());
        queue.pop_front();
      }
      const double started = wallClock();
      const MeasureOutcome outcome = settings.measure(plan.request, child);
      // A run ended by the stop, or given up by the node, stays Measuring:
      // the next start measures it anew unless its folder is there.
      if (stopping || outcome.abandoned) return;
      const double now = wallClock();
      try {
        if (!outcome.done) {
          if (failedForTheSystem(outcome, settings.out)) {
            // Tried again later, with what the disk or the system then has.
            std::error_code error;
            fs::remove_all(plan.request.outputs.outDir, error);
            double delay = 0;
            spool.deferMeasurement(plan.series, [&](int attempt) {
              delay = retryDelay(settings.retryWait, attempt);
              return now + delay;
            });
            spool.addEvent(plan.series, "deferred", outcome.failure.english + "\n" + outcome.errors, now);
            report(plan.request.outputs.outDir, messages::measurementRetry(outcome.failure, delay), true);
            continue;
          }
          spool.setState(plan.series, SeriesState::Failed);
          spool.addEvent(plan.series, "failed", outcome.failure.english + "\n" + outcome.errors, now);
          report(plan.request.outputs.outDir, messages::measurementFailed(outcome.failure, outcome.errors), false);
          continue;
        }
        // On the disk before the index says so: a power cut cannot leave a
        // series measured whose results are gone.
        syncTree(plan.request.outputs.outDir, settings.out);
        spool.markMeasured(plan.series,
                           settings.forward ? dicomFilesIn(plan.request.outputs.outDir) : std::vector<std::string>{});
        if (outcome.errors.empty()) {
          report(plan.request.outputs.outDir, messages::seriesMeasured(), false);
        } else {
          report(plan.request.outputs.outDir, messages::measuredWithWarnings(outcome.errors), true);
        }
        // Instances that came while it was measured are not in its results:
        // the series is measured anew once they settle.
        if (spool.reopenIfArrivedSince(plan.request.outputs.outDir, started, wallClock())) {
          report(plan.request.outputs.outDir, messages::seriesReopened(plan.request.outputs.outDir), false);
        }
      } catch (const snr::AppError& error) {
        report(error.path(), {error.english(), error.what()}, true);
      }
    }
  });

  // Sends the queued results on, across restarts, until the destination
  // confirms each.
  std::thread forwarder([&] {
    if (!settings.forward) return;
    while (!stopping) {
      try {
        forwardDue(spool, settings, report);
      } catch (const snr::AppError& error) {
        report(error.path(), {error.english(), error.what()}, true);
      }
      std::unique_lock lock(mutex);
      wake.wait_for(lock, std::chrono::milliseconds(500), [&] { return stopping.load(); });
    }
  });

  // Settles series and plans measurements a few times a second; notices a
  // stop and ends the listening.
  std::thread scheduler([&] {
    while (!stopping) {
      if (stopRequested()) break;
      try {
        std::vector<Planned> planned = planMeasurements(spool, rules, settings, wallClock(), report);
        if (!planned.empty()) {
          std::lock_guard lock(mutex);
          for (Planned& plan : planned) queue.push_back(std::move(plan));
          wake.notify_all();
        }
      } catch (const snr::AppError& error) {
        report(error.path(), error.text(), true);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    wake.notify_all();
    if (const pid_t running = child.load(); running > 0) ::kill(running, SIGTERM);
    server.stop();
  });

  const auto finish = [&] {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    wake.notify_all();
    scheduler.join();
    worker.join();
    forwarder.join();
  };
  try {
    server.run();
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

}  // namespace node
