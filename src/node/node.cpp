// SPDX-License-Identifier: Apache-2.0
#include "node.h"

#include <signal.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <filesystem>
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

bool holdsAnything(const std::string& folder) {
  std::error_code error;
  return fs::is_directory(folder, error) && !fs::is_empty(folder, error);
}

// The DICOM files of a result folder, in name order.
std::vector<std::string> dicomFilesIn(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code error;
  for (auto entry = fs::recursive_directory_iterator(folder, error); !error && entry != fs::end(entry);
       entry.increment(error)) {
    if (entry->is_regular_file() && entry->path().extension() == ".dcm") files.push_back(entry->path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

std::string outputFolderFor(const std::string& out, const SpooledSeries& series, const Rule& rule) {
  const std::string base = out + "/" + safeName(series.info.station, "unknown-station") + "/" +
                           folderDate(series.date) + "/" + rule.name + "-" + std::to_string(series.info.number);
  std::string folder = base;
  std::error_code error;
  for (int k = 2; fs::exists(folder, error); ++k) folder = base + "-" + std::to_string(k);
  return folder;
}

void resumeSpool(Spool& spool) {
  const std::vector<SpooledSeries> all = spool.allSeries();
  for (const SpooledSeries& series : all) {
    if (series.state != SeriesState::Measuring) continue;
    const bool done = holdsAnything(series.outDir);
    spool.setState(series.id, done ? SeriesState::Measured : SeriesState::Complete);
    if (done) continue;
    for (const SpooledSeries& partner : all) {
      if (partner.state == SeriesState::Partner && partner.outDir == series.outDir) {
        spool.setState(partner.id, SeriesState::Complete);
      }
    }
  }
}

std::vector<Planned> planMeasurements(Spool& spool, const std::vector<Rule>& rules, const NodeSettings& settings,
                                      double now, const Report& report) {
  spool.settle(now - settings.settle, now);
  const std::vector<SpooledSeries> all = spool.allSeries();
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
    const SpooledSeries* piPartner = pi != nullptr && rule->partner ? findRelated(*pi, *rule->partner) : nullptr;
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

void runNode(const NodeSettings& settings, const std::vector<Rule>& rules, const Report& report,
             const std::function<bool()>& stopRequested) {
  Spool spool(settings.spool, readInstanceHeader);
  resumeSpool(spool);
  StorageServer server(settings.scp, spool);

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
      const MeasureOutcome outcome = settings.measure(plan.request, child);
      // A run ended by the stop, or given up by the node, stays Measuring:
      // the next start measures it anew unless its folder is there.
      if (stopping || outcome.abandoned) return;
      const double now = wallClock();
      if (!outcome.done) {
        spool.setState(plan.series, SeriesState::Failed);
        spool.addEvent(plan.series, "failed", outcome.failure.english + "\n" + outcome.errors, now);
        report(plan.request.outputs.outDir, messages::measurementFailed(outcome.failure, outcome.errors), false);
        continue;
      }
      spool.setState(plan.series, SeriesState::Measured);
      report(plan.request.outputs.outDir, messages::seriesMeasured(), false);
      if (!settings.forward) continue;
      try {
        const std::size_t sent =
            forwardFiles(dicomFilesIn(plan.request.outputs.outDir), *settings.forward, settings.scp.aet);
        if (sent > 0) spool.addEvent(plan.series, "forwarded", std::to_string(sent), now);
      } catch (const snr::AppError& error) {
        spool.addEvent(plan.series, "not forwarded", error.english(), now);
        report(error.path(), messages::notForwarded(error.text()), true);
      }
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
