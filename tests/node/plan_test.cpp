// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "measure/methods.h"
#include "node/dicom_node.h"
#include "node/node.h"
#include "node/rules.h"
#include "node_fixture.h"
#include "support/test_files.h"

namespace node {
namespace {

namespace fs = std::filesystem;

// Tests how spooled series become planned measurements: settling, matching by rule, pairing,
// output folders and recovery after a restart. Times are plain numbers handed to receive() and
// plan(), so nothing sleeps, and a test must pass them in rising order to mean anything. The spool
// is a real one in a temporary folder, and a series' state carries over from one plan() to the
// next. What the planner reports is gathered as Line records for the tests to check.
struct Line {
  std::string path;
  std::string english;
  bool warning;
};

// dir_ is declared before spool_ because members are built in that order and the spool needs the
// folder's path. The times in the tests follow from settle, 2 s without a new instance, and
// pairWait, 10 s for a missing partner.
class Plan : public ::testing::Test {
 protected:
  Plan() : spool_(dir_.file("spool"), readInstanceHeader) {
    settings_.out = dir_.file("out");
    settings_.settle = 2;
    settings_.pairWait = 10;
    settings_.logPath = "/qa.sqlite";
  }
  // The header is made up and the file holds a single letter, so tests built on this cannot have
  // the instance read back as DICOM. Calls with the same series add to one spooled series.
  void receive(const std::string& uid, const std::string& series, const std::string& description, int number, double at,
               const std::string& station = "MR1") {
    spool_.store(
        headerFor(uid, series, description, number, station),
        [](const std::string& path) {
          std::ofstream(path) << "x";
          return true;
        },
        at);
  }
  // Messages pile up in lines_ over several calls; a test that counts them has to clear or add up.
  std::vector<Planned> plan(double now) {
    return planMeasurements(spool_, rules_, settings_, now,
                            [this](const std::string& path, const auto& text, bool warning) {
                              lines_.push_back({path, text.english, warning});
                            });
  }
  // The id must exist, as the result is dereferenced unchecked. Ids count from 1 in the order in
  // which series, not instances, first arrive.
  SeriesState stateOf(std::int64_t id) { return spool_.series(id)->state; }

  test_support::TempDir dir_;
  Spool spool_;
  NodeSettings settings_;
  std::vector<Rule> rules_;
  std::vector<Line> lines_;
};

// Sets neither partner nor pi, so a series matching such a rule is planned alone unless the test
// adds a relation.
Rule rule(const std::string& name, const std::string& match, const std::string& method) {
  Rule made;
  made.name = name;
  made.match = match;
  made.request.method = measure::findMethod(method);
  made.request.request.autoRoi = true;
  made.request.outputs.report = true;
  return made;
}

TEST_F(Plan, ASettledSeriesIsMeasuredOnceIntoItsStationAndDate) {
  rules_ = {rule("weekly", "QA REP*", "consecutive")};
  // The station name holds path separators and leading dots; the folder expected below has them
  // replaced, so the name stays one path component under out.
  receive("1", "a", "QA REP", 7, 100, "../MR/1");
  receive("2", "a", "QA REP", 7, 101, "../MR/1");
  EXPECT_TRUE(plan(102).empty());  // not settled yet
  // Settling counts from the last arrival, at 101: at 102 that is 1 s ago, though the first
  // instance is already 2 s old, and at 103.5 it is 2.5 s ago.
  const auto planned = plan(103.5);
  ASSERT_EQ(planned.size(), 1u);
  const measure::RunRequest& m = planned[0].request;
  EXPECT_EQ(m.method, &measure::consecutiveMethod());
  EXPECT_EQ(m.request.inputs, std::vector<std::string>{spool_.seriesFolder(1)});
  EXPECT_TRUE(m.request.inputsPI.empty());
  EXPECT_TRUE(m.request.autoRoi);
  EXPECT_EQ(m.outputs.outDir, dir_.file("out") + "/_._MR_1/2026-12-16/weekly-7");
  // Nothing in the test creates this folder, so planning must have made it.
  EXPECT_TRUE(fs::is_directory(fs::path(m.outputs.outDir).parent_path()));
  EXPECT_EQ(m.outputs.logPath, "/qa.sqlite");
  EXPECT_TRUE(m.outputs.report);
  EXPECT_EQ(stateOf(1), SeriesState::Measuring);
  // The series is in Measuring now, which keeps a later round from planning it twice.
  EXPECT_TRUE(plan(200).empty());
}

TEST_F(Plan, ADifferencePairWithItsPiPartnersIsMeasuredTogether) {
  Rule diff = rule("diff", "QA ACQ1*", "diffmap");
  // The partner is found by description, "QA ACQ1" giving "QA ACQ2", and the PI series by number:
  // 3 + 2 = 5 and 4 + 2 = 6. The PI inputs must come in the same order as the inputs they belong
  // to.
  diff.partner = parseRelation("replace:ACQ1:ACQ2");
  diff.pi = parseRelation("+2");
  diff.request.request.R = 2;
  rules_ = {diff};
  receive("1", "a", "QA ACQ1", 3, 100);
  receive("2", "b", "QA ACQ2", 4, 100);
  receive("3", "c", "QA ACQ1 PI", 5, 100);
  receive("4", "d", "QA ACQ2 PI", 6, 100);
  receive("5", "e", "QA ACQ2", 4, 100, "MR2");  // another station's: never its partner
  const auto planned = plan(103);
  ASSERT_EQ(planned.size(), 1u);
  const measure::RunRequest& m = planned[0].request;
  EXPECT_EQ(m.request.inputs, (std::vector<std::string>{spool_.seriesFolder(1), spool_.seriesFolder(2)}));
  EXPECT_EQ(m.request.inputsPI, (std::vector<std::string>{spool_.seriesFolder(3), spool_.seriesFolder(4)}));
  EXPECT_EQ(m.request.R, 2);
  for (int id = 2; id <= 4; ++id) EXPECT_EQ(stateOf(id), SeriesState::Partner) << id;
  // "QA ACQ1 PI" matches the rule too, but it is taken as a partner.
  EXPECT_TRUE(plan(120).empty());
  // Its description does not fit "QA ACQ1*", so left without a pair it falls to no rule.
  EXPECT_EQ(stateOf(5), SeriesState::Unmatched);
}

TEST_F(Plan, ASeriesWithoutItsPartnerIsUnpairedAndOneWithoutRuleUnmatched) {
  Rule diff = rule("diff", "QA ACQ1*", "diffmap");
  diff.partner = parseRelation("next");
  rules_ = {diff};
  receive("1", "a", "QA ACQ1", 3, 100);
  receive("2", "b", "localizer", 9, 100);
  // Both series are settled, 5 s after their arrival, but the wait for a partner starts only now,
  // when they are found complete.
  EXPECT_TRUE(plan(105).empty());
  EXPECT_EQ(stateOf(1), SeriesState::Complete);  // still waiting for its partner
  // Both said complete, as notices.
  ASSERT_EQ(lines_.size(), 2u);
  for (const Line& line : lines_) {
    EXPECT_FALSE(line.warning);
    EXPECT_NE(line.english.find("complete: 1 instances"), std::string::npos) << line.english;
  }
  lines_.clear();
  EXPECT_TRUE(plan(116).empty());  // complete since 105, waited 10 s
  EXPECT_EQ(stateOf(1), SeriesState::Unpaired);
  EXPECT_EQ(stateOf(2), SeriesState::Unmatched);
  ASSERT_EQ(lines_.size(), 2u);
  EXPECT_TRUE(lines_[0].warning);
  EXPECT_NE(lines_[0].english.find("unpaired"), std::string::npos);
  EXPECT_NE(lines_[1].english.find("matches no rule"), std::string::npos);
  EXPECT_TRUE(plan(200).empty());
  EXPECT_EQ(lines_.size(), 2u);  // said once

  // Its partner comes late after all: the pair is measured, and nothing more
  // is said than that the partner is complete.
  receive("3", "c", "QA ACQ2", 4, 300);
  // The partner has to settle as well: 1 s after its arrival is too early, 3 s is enough.
  EXPECT_TRUE(plan(301).empty());
  const auto planned = plan(303);
  ASSERT_EQ(planned.size(), 1u);
  EXPECT_EQ(planned[0].series, 1);
  EXPECT_EQ(planned[0].request.request.inputs,
            (std::vector<std::string>{spool_.seriesFolder(1), spool_.seriesFolder(3)}));
  EXPECT_EQ(lines_.size(), 3u);
}

TEST_F(Plan, AnUnpairedSeriesThatReceivesMoreIsOpenAgain) {
  Rule weekly = rule("weekly", "QA REP", "consecutive");
  // The match has no wildcard, so "QA REP PI" does not start a measurement of its own and serves
  // only as the partner.
  weekly.pi = parseRelation("replace:REP:REP PI");
  rules_ = {weekly};
  receive("1", "a", "QA REP", 10, 100);  // the sender stopped here for a while
  EXPECT_TRUE(plan(103).empty());
  // Complete since 103, so 11 s have passed and the wait of 10 s is over.
  EXPECT_TRUE(plan(114).empty());
  EXPECT_EQ(stateOf(1), SeriesState::Unpaired);
  receive("2", "a", "QA REP", 10, 200);  // it is sent again, with its PI series
  // Storing alone reopens the series, before any planning round.
  EXPECT_EQ(stateOf(1), SeriesState::Open);
  receive("3", "b", "QA REP PI", 11, 200);
  const auto planned = plan(203);
  ASSERT_EQ(planned.size(), 1u);
  // Folder 2, though this was the third instance received: the second went into series 1.
  EXPECT_EQ(planned[0].request.request.inputsPI, std::vector<std::string>{spool_.seriesFolder(2)});
}

TEST_F(Plan, TheShippedRulesPairBothNamingsOfTheDifferenceMethodsPiSeries) {
  // As shipped: ACQ1, ACQ2, PI1, PI2; and as the relation's other reading
  // finds them: ACQ1, ACQ2, "ACQ1 PI", "ACQ2 PI".
  for (const bool shipped : {true, false}) {
    SCOPED_TRACE(shipped);
    // Each round has its own spool, so ids start at 1 again and the first round's series cannot be
    // taken as partners in the second.
    const test_support::TempDir dir;
    Spool spool(dir.file("spool"), readInstanceHeader);
    std::vector<Rule> rules = readRules(SNR_SHIPPED_RULES);
    // Addressed by position: the third shipped rule has to be the one these series match, so
    // reordering the shipped rules means changing this index.
    if (!shipped) rules[2].pi = parseRelation("replace:ACQ1:ACQ1 PI");
    const std::vector<std::string> names =
        shipped ? std::vector<std::string>{"QA SNR ACQ1", "QA SNR ACQ2", "QA SNR PI1", "QA SNR PI2"}
                : std::vector<std::string>{"QA SNR ACQ1", "QA SNR ACQ2", "QA SNR ACQ1 PI", "QA SNR ACQ2 PI"};
    // Series k gets number 20 + k and id k + 1, all arriving at 100, so one round at 103 sees the
    // four of them settled.
    for (int k = 0; k < 4; ++k) {
      spool.store(
          headerFor(std::to_string(k), "s" + std::to_string(k), names[k], 20 + k),
          [](const std::string& path) {
            std::ofstream(path) << "x";
            return true;
          },
          100);
    }
    const auto planned = planMeasurements(spool, rules, settings_, 103, [](const std::string&, const auto&, bool) {});
    ASSERT_EQ(planned.size(), 1u);
    EXPECT_EQ(planned[0].request.request.inputs,
              (std::vector<std::string>{spool.seriesFolder(1), spool.seriesFolder(2)}));
    EXPECT_EQ(planned[0].request.request.inputsPI,
              (std::vector<std::string>{spool.seriesFolder(3), spool.seriesFolder(4)}));
  }
}

TEST_F(Plan, ARestartMeasuresAgainOnlyWhatHasNoFolder) {
  rules_ = {rule("weekly", "QA*", "consecutive")};
  receive("1", "a", "QA", 1, 100);
  receive("2", "b", "QA", 2, 100);
  const auto planned = plan(103);
  ASSERT_EQ(planned.size(), 2u);
  // The first measurement's folder was committed before the stop.
  fs::create_directories(planned[0].request.outputs.outDir);
  std::ofstream(planned[0].request.outputs.outDir + "/summary.csv") << "x";
  std::vector<std::string> said;
  const Report report = [&](const std::string& path, const snr::messages::Text&, bool) { said.push_back(path); };
  // Both series stand in Measuring, as a stopped node would leave them. The one whose output
  // folder exists becomes Measured, the other goes back to Complete.
  resumeSpool(spool_, settings_, report);
  EXPECT_EQ(stateOf(1), SeriesState::Measured);
  EXPECT_EQ(stateOf(2), SeriesState::Complete);
  EXPECT_EQ(said, std::vector<std::string>{planned[0].request.outputs.outDir});  // the repair is said
  // A series put back to Complete needs no new settling and is planned in the next round.
  const auto again = plan(104);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].series, 2);
  // Nothing was written under that name, so the same folder is chosen again, without a number
  // behind.
  EXPECT_EQ(again[0].request.outputs.outDir, planned[1].request.outputs.outDir);
}

TEST_F(Plan, AResultTheQaLogLacksIsMeasuredAgainAtStart) {
  // Stopped between the move into place and the log's append: the folder
  // goes, and the series is measured anew, so that log and folders agree.
  rules_ = {rule("weekly", "QA*", "consecutive")};
  receive("1", "a", "QA", 1, 100);
  const auto planned = plan(103);
  ASSERT_EQ(planned.size(), 1u);
  fs::create_directories(planned[0].request.outputs.outDir);
  std::ofstream(planned[0].request.outputs.outDir + "/summary.csv") << "x";
  settings_.logPath = "/QA.sqlite";
  // Answers that the log has no entry, whatever it is asked; this alone turns an existing folder
  // from a finished result into one to be removed.
  settings_.logged = [](const std::string&) { return false; };
  bool warned = false;
  resumeSpool(spool_, settings_,
              [&](const std::string&, const snr::messages::Text&, bool warning) { warned = warning; });
  EXPECT_TRUE(warned);
  EXPECT_FALSE(fs::exists(planned[0].request.outputs.outDir));
  EXPECT_EQ(stateOf(1), SeriesState::Complete);
}

TEST(OutputFolder, ATakenNameGetsANumberBehind) {
  const test_support::TempDir dir;
  SpooledSeries series;
  series.info = {"QA", "", "", 4};
  // Not a date, so the folder's date part becomes "undated" and the text itself never reaches the
  // path.
  series.date = "garbage";
  const Rule weekly = rule("weekly", "*", "consecutive");
  const std::string first = outputFolderFor(dir.file("out"), series, weekly);
  EXPECT_EQ(first, dir.file("out") + "/unknown-station/undated/weekly-4");
  // A name counts as taken once its folder exists on disk; the second call then gives
  // "weekly-4-2".
  fs::create_directories(first);
  EXPECT_EQ(outputFolderFor(dir.file("out"), series, weekly), first + "-2");
}

}  // namespace
}  // namespace node
