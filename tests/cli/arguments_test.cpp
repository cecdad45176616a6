// SPDX-License-Identifier: Apache-2.0
#include "cli/arguments.h"
#include "measure/methods.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/snrmap.h"
#include "layers.h"

namespace cli {
namespace {

using Args = std::vector<std::string>;

// Parsed values are checked through run(), while draft keeps the option texts as they were typed,
// which is why R and the scale are compared there as strings such as "2" and "0.5".
TEST(ArgumentsTest, ReadsEveryOptionWhereverItStands) {
  // The input stands between two options: --json takes no value, so nopi after it must stay an
  // input, while pi after --pi must go to inputsPI.
  const Arguments consecutive =
      parseArguments({"consecutive", "--json", "nopi", "--pi", "pi", "--r", "2", "--scale-bar", "--scale-min", "-5",
                      "--scale-step", "0.5", "--roi", "1,2,30,40", "--out", "results"});
  // Methods are compared by address, so consecutiveMethod() has to return the same object on each
  // call.
  EXPECT_EQ(consecutive.run().method, &consecutiveMethod());
  EXPECT_EQ(consecutive.run().request.inputs, Args{"nopi"});
  EXPECT_EQ(consecutive.run().request.inputsPI, Args{"pi"});
  EXPECT_TRUE(consecutive.run().request.gFactorMode());
  EXPECT_EQ(consecutive.draft.rText, "2");
  EXPECT_TRUE(consecutive.run().request.scaleBar);
  EXPECT_EQ(consecutive.draft.scaleMinText, "-5");  // a value may begin with "-"
  EXPECT_EQ(consecutive.draft.scaleStepText, "0.5");
  // A single unnamed ROI keeps the name a run of one ROI always had.
  EXPECT_EQ(consecutive.run().request.rois, (std::vector<snr::NamedRoi>{{"roi", Roi{1, 2, 30, 40}}}));
  EXPECT_FALSE(consecutive.run().outputs.gzip);
  EXPECT_TRUE(consecutive.run().outputs.json);
  EXPECT_EQ(consecutive.run().outputs.outDir, "results");

  // Defaults; "--" lets a name begin with "-".
  const Arguments diffmap = parseArguments({"diffmap", "--out", "o", "a.dcm", "--", "-b.dcm"});
  // The inputs stand apart, one after the value of --out and one after "--", yet they end in one
  // list in the order given.
  EXPECT_EQ(diffmap.run().method, &diffMapMethod());
  // The parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(diffmap.run().request.inputs, (Args{"a.dcm", "-b.dcm"}));
  EXPECT_FALSE(diffmap.run().request.gFactorMode());
  EXPECT_FALSE(diffmap.run().request.scaleBar);
  // The scale texts hold their defaults even though no scale bar is asked for, whereas giving
  // either text without --scale-bar is refused in the table below.
  EXPECT_EQ(diffmap.draft.scaleMinText, "60");
  EXPECT_EQ(diffmap.draft.scaleStepText, "20");
  EXPECT_TRUE(diffmap.run().request.rois.empty());
  EXPECT_FALSE(diffmap.run().request.autoRoi);
  EXPECT_FALSE(diffmap.run().request.strict);
  EXPECT_TRUE(diffmap.run().request.series.empty());
  EXPECT_FALSE(diffmap.run().outputs.json);

  // --series may be repeated and its values gather in order, unlike --out, --json and --gzip,
  // whose second use is refused.
  const Arguments volumes = parseArguments(
      {"consecutive", "a", "--series", "1.2.3", "--series", "1.2.4", "--gzip", "--roi", "0,0,511,511", "--out", "o"});
  EXPECT_EQ(volumes.run().request.series, (Args{"1.2.3", "1.2.4"}));
  EXPECT_TRUE(volumes.run().outputs.gzip);
  EXPECT_EQ(volumes.run().request.rois, (std::vector<snr::NamedRoi>{{"roi", Roi{0, 0, 511, 511}}}));

  // Several ROIs: the unnamed ones named by their place.
  const Arguments several = parseArguments({"diffmap", "a", "b", "--roi", "water=1,2,3,4", "--roi", "5,6,7,8", "--roi",
                                            "oil.1=0,0,9,9", "--strict", "--out", "o"});
  // The number in a made-up name counts all ROIs, not just the unnamed ones: 5,6,7,8 is the first
  // without a name but the second in place, so it becomes roi2. For the same reason a ROI the user
  // calls roi2, followed by an unnamed one, is refused below as a name given twice.
  EXPECT_EQ(
      several.run().request.rois,
      (std::vector<snr::NamedRoi>{{"water", Roi{1, 2, 3, 4}}, {"roi2", Roi{5, 6, 7, 8}}, {"oil.1", Roi{0, 0, 9, 9}}}));
  EXPECT_TRUE(several.run().request.strict);
  const Arguments placed = parseArguments({"consecutive", "a", "--roi", "auto", "--out", "o"});
  // auto sets a flag and leaves the list of ROIs empty, so code that reads the request has to look
  // at autoRoi before taking an empty list to mean that no ROI was asked for.
  EXPECT_TRUE(placed.run().request.autoRoi);
  EXPECT_TRUE(placed.run().request.rois.empty());

  // With --pi, diffmap takes a pair here too; the same command line with c alone is refused below.
  const Arguments pair = parseArguments({"diffmap", "a", "b", "--pi", "c", "d", "--r", "0", "--out", "o"});
  EXPECT_EQ(pair.run().request.inputsPI, (Args{"c", "d"}));
  EXPECT_EQ(pair.draft.rText, "0");  // refused later, with the window's message

  EXPECT_TRUE(parseArguments({"--help"}).help);
  // One input and no --out would be refused without the -h.
  EXPECT_TRUE(parseArguments({"diffmap", "a", "-h"}).help);
}

TEST(ArgumentsTest, VersionIsAnsweredBeforeAnythingElse) {
  // Like --help it wins over a command line that would be refused.
  EXPECT_TRUE(parseArguments({"--version"}).version);
  EXPECT_TRUE(parseArguments({"diffmap", "a", "--version"}).version);
  // Both the command and the ROI are wrong here, so neither may raise UsageError before --version
  // has been found further along the line.
  EXPECT_TRUE(parseArguments({"nonsense", "--roi", "x", "--version"}).version);
  // The first of the two is answered.
  const Arguments helpFirst = parseArguments({"-h", "--version"});
  // Just one of the two flags is set, so a caller may test them in either order.
  EXPECT_TRUE(helpFirst.help);
  EXPECT_FALSE(helpFirst.version);
  const Arguments versionFirst = parseArguments({"--version", "--help"});
  EXPECT_TRUE(versionFirst.version);
  EXPECT_FALSE(versionFirst.help);
  // After "--" it is a folder name.
  const Arguments named = parseArguments({"consecutive", "--out", "o", "--", "--version"});
  EXPECT_FALSE(named.version);
  EXPECT_EQ(named.run().request.inputs, Args{"--version"});

  // The same answer through the whole program: the exact text goes to the output stream and
  // nothing to the error stream.
  std::ostringstream out, err;
  EXPECT_EQ(runSnrmap({"--version"}, out, err, false), kExitDone);
  EXPECT_EQ(out.str(), std::string("snrmap ") + kVersion + "\n");
  EXPECT_EQ(err.str(), "");
  // The project's version, filled in when the build was configured.
  EXPECT_TRUE(std::regex_match(kVersion, std::regex(R"([0-9]+\.[0-9]+\.[0-9]+)"))) << kVersion;
}

TEST(ArgumentsTest, SampleDataTakesOneFolderAndNothingElse) {
  EXPECT_EQ(parseArguments({"--sample-data", "guide"}).sampleData, "guide");
  // A value may begin with "-" as long as it is not itself an option: -a is taken as the folder,
  // while --json in the same place is refused below.
  EXPECT_EQ(parseArguments({"--sample-data", "-a"}).sampleData, "-a");
  EXPECT_TRUE(parseArguments({"--sample-data", "guide", "--help"}).help);
  EXPECT_EQ(parseArguments({"consecutive", "a", "--out", "o"}).sampleData, "");
}

// ROI values read R0,C0,R1,C1 and may not run backwards: 5,0,4,9 would end at row 4 after starting
// at row 5, and 0,9,5,8 at column 8 after column 9.
TEST(ArgumentsTest, CommandLinesOutsideTheUsageAreRefused) {
  const Args cases[] = {
      {},
      {"snr", "a", "--out", "o"},
      {"consecutive", "--out", "o"},
      {"consecutive", "a", "b", "--out", "o"},
      {"diffmap", "a", "--out", "o"},
      {"consecutive", "a"},
      {"consecutive", "a", "--out"},
      {"consecutive", "a", "--out", ""},
      {"consecutive", "a", "--pi", "b", "--out", "o"},
      {"consecutive", "a", "--r", "2", "--out", "o"},
      {"consecutive", "a", "--pi", "--r", "2", "--out", "o"},
      {"diffmap", "a", "b", "--pi", "c", "--r", "2", "--out", "o"},
      {"consecutive", "a", "--scale-min", "50", "--out", "o"},
      {"consecutive", "a", "--scale-step", "5", "--out", "o"},
      {"consecutive", "a", "--json", "--json", "--out", "o"},
      {"consecutive", "a", "--out", "o", "--out", "p"},
      {"consecutive", "a", "--verbose", "--out", "o"},
      {"consecutive", "a", "--roi", "1,2,3", "--out", "o"},
      {"consecutive", "a", "--roi", "1,2,3,4,", "--out", "o"},
      {"consecutive", "a", "--roi", "0,0,65536,9", "--out", "o"},
      {"consecutive", "a", "--gzip", "--gzip", "--out", "o"},
      {"consecutive", "a", "--series", "--out", "o"},
      {"consecutive", "a", "--roi", "5,0,4,9", "--out", "o"},
      {"consecutive", "a", "--roi", "0,9,5,8", "--out", "o"},
      {"consecutive", "a", "--roi", " 1,2,3,4", "--out", "o"},
      {"consecutive", "a", "--roi", "-1,2,3,4", "--out", "o"},
      {"consecutive", "a", "--roi", "1,,3,4", "--out", "o"},
      // Names: one the outputs can carry, each once; auto alone.
      {"consecutive", "a", "--roi", "=1,2,3,4", "--out", "o"},
      {"consecutive", "a", "--roi", "a b=1,2,3,4", "--out", "o"},
      {"consecutive", "a", "--roi", "a<b>=1,2,3,4", "--out", "o"},
      {"consecutive", "a", "--roi", "overall=1,2,3,4", "--out", "o"},
      {"consecutive", "a", "--roi", "x=1,2,3,4", "--roi", "x=5,6,7,8", "--out", "o"},
      {"consecutive", "a", "--roi", "roi2=1,2,3,4", "--roi", "5,6,7,8", "--out", "o"},
      {"consecutive", "a", "--roi", "auto", "--roi", "1,2,3,4", "--out", "o"},
      {"consecutive", "a", "--roi", "auto", "--roi", "auto", "--out", "o"},
      {"consecutive", "a", "--roi", "Auto", "--out", "o"},
      // An option where a value belongs: the value was left out.
      {"consecutive", "a", "--out", "--json"},
      {"consecutive", "a", "--pi", "b", "--r", "--roi", "0,0,1,1", "--out", "o"},
      {"consecutive", "a", "--scale-bar", "--scale-min", "--", "--out", "o"},
      // --sample-data takes one folder and stands alone.
      {"--sample-data"},
      {"--sample-data", ""},
      {"--sample-data", "--json"},
      {"--sample-data", "a", "b"},
      {"consecutive", "a", "--sample-data", "b", "--out", "o"},
  };
  // An entry should be wrong in one respect only, since the loop checks that it is refused and not
  // for which reason.
  for (const Args& args : cases) {
    std::string line;
    // Brackets make empty arguments and stray spaces visible in a failure: the entry with
    // --sample-data and an empty folder prints as [--sample-data][].
    for (const std::string& arg : args) line += "[" + arg + "]";
    // EXPECT_THROW lets the loop go on after a failure, so one run names every command line that
    // was wrongly accepted; an exception of an unrelated type fails as well.
    EXPECT_THROW(parseArguments(args), UsageError) << line;
  }
}

}  // namespace
}  // namespace cli
