// SPDX-License-Identifier: Apache-2.0
#include "node/rules.h"

#include <gtest/gtest.h>

#include <fstream>

#include "measure/methods.h"
#include "support/test_files.h"

namespace node {
namespace {

// Checks how rule tables in CSV form are read, matched to series and refused. Most texts go into
// rules.csv in a temporary folder, readRules turns them into rules, and firstMatch and the partner
// and pi relations are then asked about made-up SeriesInfo values. Relations are also parsed on
// their own, and a table of bad inputs expects failures that name the file and the fault.
std::string rulesFile(const test_support::TempDir& dir, const std::string& text) {
  const std::string path = dir.file("rules.csv");
  // The unnamed stream closes at the end of this statement, so the text is written out before a
  // caller reads the path. A second call with the same folder truncates the earlier file.
  std::ofstream(path) << text;
  return path;
}

TEST(Rules, ColumnsInAnyOrderWithDefaults) {
  const test_support::TempDir dir;
  const auto rules =
      readRules(rulesFile(dir,
                          "method,match,rule,station,partner,pi,r,outputs,roi\n"
                          "consecutive,QA*REP,weekly,MR*,,,,,\n"
                          "diffmap,QA ACQ1*,diff,,replace:ACQ1:ACQ2,replace:ACQ1:PI1,2,report dicom,auto\n"));
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[0].name, "weekly");
  EXPECT_EQ(rules[0].request.method, &measure::consecutiveMethod());
  // Blank cells take defaults: no roi means automatic, and no outputs means the report without
  // DICOM.
  EXPECT_TRUE(rules[0].request.request.autoRoi);
  EXPECT_TRUE(rules[0].request.outputs.report);
  EXPECT_FALSE(rules[0].request.outputs.dicom);
  EXPECT_EQ(rules[1].request.method, &measure::diffMapMethod());
  EXPECT_TRUE(rules[1].request.outputs.dicom);
  EXPECT_EQ(rules[1].request.request.R, 2);
  EXPECT_TRUE(rules[1].request.request.inputs.empty());  // each series' own
  // The measurement's options that choose a kind of image are columns too.
  const auto echo = readRules(rulesFile(dir, "rule,match,method,echo,image-type\nfirst,QA*,consecutive,1,M\n"));
  EXPECT_EQ(echo.at(0).request.request.frames.echo, 1);
  EXPECT_EQ(echo.at(0).request.request.frames.imageType, "M");

  const SeriesInfo acq1{"QA ACQ1 head", "", "MR2", 5};
  // The result points into the vector passed in, so rules must outlive it and not be resized. The
  // first rule is passed over because this description does not end in REP.
  EXPECT_EQ(firstMatch(rules, acq1), &rules[1]);
  EXPECT_EQ(firstMatch(rules, {"QA REP", "", "MR2", 1}), &rules[0]);
  EXPECT_EQ(firstMatch(rules, {"QA REP", "", "CT1", 1}), nullptr);  // station pattern
  EXPECT_TRUE(rules[1].partner->relates(acq1, {"QA ACQ2 head", "", "MR2", 9}));
  // The whole description must agree once ACQ1 has become ACQ2, so the missing "head" fails it
  // although 6 follows 5. The 9 above passes without following 5.
  EXPECT_FALSE(rules[1].partner->relates(acq1, {"QA ACQ2", "", "MR2", 6}));
  EXPECT_TRUE(rules[1].pi->relates(acq1, {"QA PI1 head", "", "MR2", 7}));
}

TEST(Rules, TheShippedRulesAreRead) {
  const std::vector<Rule> rules = readRules(SNR_SHIPPED_RULES);
  ASSERT_EQ(rules.size(), 4u);
  EXPECT_EQ(rules[0].request.method->name, "consecutive");
  EXPECT_TRUE(rules[0].pi.has_value());
  EXPECT_FALSE(rules[1].pi.has_value());
  EXPECT_EQ(rules[2].request.method->name, "diffmap");
  EXPECT_TRUE(rules[2].pi.has_value() && rules[2].partner.has_value());
  EXPECT_FALSE(rules[3].pi.has_value());
}

TEST(Rules, RelationsBySeriesNumber) {
  const SeriesInfo base{"x", "", "", 4};
  // The descriptions x and y differ, so only numbers count: next leads from 4 to 5, +2 from 4 to
  // 6.
  EXPECT_TRUE(parseRelation("next")->relates(base, {"y", "", "", 5}));
  EXPECT_FALSE(parseRelation("next")->relates(base, {"y", "", "", 6}));
  EXPECT_TRUE(parseRelation("+2")->relates(base, {"y", "", "", 6}));
  for (const char* bad : {"", "+0", "+", "-1", "replace:", "replace::x", "replace:a:a", "prev", "+1x"}) {
    EXPECT_FALSE(parseRelation(bad).has_value()) << bad;
  }
}

TEST(Rules, RefusedWithTheLineTheyAreAbout) {
  const test_support::TempDir dir;
  // Unquoted, overall=1,1,2,2 splits into four cells and gives a row of seven under four headings.
  // Quoted, it stays one cell and is refused in the roi column.
  const struct {
    std::string text;
    std::string said;
  } cases[] = {
      {"rule,match\nx,y\n", "method"},
      {"rule,match,method,colour\n", "colour"},
      {"rule,match,method\nx,y,fft\n", "line 2"},
      {"rule,match,method\nx,y,diffmap\n", "partner"},
      {"rule,match,method,partner\nx,y,consecutive,next\n", "takes no partner"},
      {"rule,match,method,pi\nx,y,consecutive,next\n", "pi, r"},
      {"rule,match,method,partner\nx,y,diffmap,after\n", "after"},
      {"rule,match,method\n..,y,consecutive\n", "safe"},
      {"rule,match,method\na/b,y,consecutive\n", "safe"},
      {"rule,match,method\nx,y,consecutive\nx,z,consecutive\n", "twice"},
      {"rule,match,method,outputs\nx,y,consecutive,pdf\n", "pdf"},
      {"rule,match,method\nx,,consecutive\n", "match"},
      {"rule,match,method,partner\nx,QA ACQ1,diffmap,replace:ACQ9:ACQ2\n", "can never be found"},
      // Values are the measurement's, refused where they stand.
      {"rule,match,method,pi,r\nx,y,consecutive,next,abc\n", "line 2, column r"},
      {"rule,match,method,pi,r\nx,y,consecutive,next,-2\n", "line 2, column r"},
      {"rule,match,method,roi\nx,y,consecutive,1;2\n", "line 2, column roi"},
      {"rule,match,method,roi\nx,y,consecutive,overall=1,1,2,2\n", "more fields"},
      {"rule,match,method,roi\nx,y,consecutive,\"overall=1,1,2,2\"\n", "column roi"},
      {"rule,match,method,image-type\nx,y,consecutive,\"a\nb\"\n", "line 2, column image-type"},
  };
  for (const auto& c : cases) {
    const std::string path = rulesFile(dir, c.text);
    try {
      readRules(path);
      ADD_FAILURE() << c.text;
    } catch (const snr::Failure& error) {
      EXPECT_NE(error.path().find(path), std::string::npos) << c.text;
      EXPECT_NE((error.path() + error.english()).find(c.said), std::string::npos) << c.text << error.english();
    }
  }
}

}  // namespace
}  // namespace node
