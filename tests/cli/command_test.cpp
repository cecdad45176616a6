// SPDX-License-Identifier: Apache-2.0
#include "cli/command.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/batch.h"
#include "cli/snrmap.h"
#include "cli/trend_command.h"
#include "layers.h"

namespace cli {
namespace {

using Args = std::vector<std::string>;

// Scripts and the manual page quote the usages: they are built from the
// declarations and must stay as they were written out before.
TEST(CommandTest, UsagesBuiltFromTheDeclarationsAreTheWrittenOnes) {
  // The compiler joins neighbouring literals with nothing between them, so a text line ends only
  // where \n stands: "inclusive, " and "for the\n" form one line of output. The space before a
  // closing quote is therefore part of the expected text. The comparison is exact, so changing an
  // option's wording, its wrapping or its place in the list fails here until this text is changed
  // too.
  EXPECT_EQ(
      std::string(kUsage),
      "usage: snrmap consecutive SERIES [--pi SERIES_PI --r R] [options] --out OUTDIR\n"
      "       snrmap diffmap IMAGE1 IMAGE2 [--pi IMAGE1_PI IMAGE2_PI --r R] [options] --out OUTDIR\n"
      "       snrmap trend QA.sqlite --out OUTDIR [options]\n"
      "       snrmap batch MANIFEST.csv --out OUTDIR [--jobs N] [--report] [--dicom] [--uid-root ROOT] "
      "[--log QA.sqlite] [--lang ja|en]\n"
      "       snrmap listen --aet AE --port PORT --rules RULES.csv --spool SPOOL --out OUTDIR [--log QA.sqlite] "
      "[--forward AE@HOST:PORT] [--allow AE,...] [--settle SECONDS] [--pair-wait SECONDS] [--timeout SECONDS] "
      "[--retry-wait SECONDS] [--tls-key KEY.pem] [--tls-cert CERT.pem] [--tls-ca CA.pem] [options]\n"
      "       snrmap --sample-data DIR\n"
      "       snrmap --help | --version\n"
      "SERIES: a folder of the files of one series (single- or multi-frame DICOM, or files without a header),\n"
      "        a multi-frame DICOM file, or a 4D NIfTI file (.nii, .nii.gz) whose fourth axis holds the "
      "repetitions.\n"
      "IMAGE:  a DICOM file (its frames are slices), a folder of one series, or a 3D NIfTI file.\n"
      "options: --roi [NAME=]R0,C0,R1,C1|auto  rows R0..R1 and columns C0..C1 of every slice, inclusive, "
      "for the\n"
      "                            statistics and figures (default: the whole plane); may be given again for\n"
      "                            more ROIs, named NAME (else roi1, roi2, ...); auto: five ROIs placed on the\n"
      "                            phantom (centre, upper-left, upper-right, lower-left, lower-right)\n"
      "         --strict           refuse inputs that differ in orientation, position, matrix, spacing\n"
      "                            or protocol (TR, TE, flip angle, bandwidth, ...) instead of warning\n"
      "         --series UID       take the series UID from a folder of several (may be given for each "
      "input)\n"
      "         --echo N           take the images of echo N (Echo Numbers; else the N-th echo time from\n"
      "                            the shortest) from a series or image of several echoes\n"
      "         --b-value B        take the images of diffusion b-value B (s/mm2): the b 0 images of a\n"
      "                            diffusion series are repetitions, images of several directions are not\n"
      "         --image-type T     take the images whose Image Type holds the value T (M for magnitude,\n"
      "                            P for phase, NORM, ...) or is T as a whole, from a series of several kinds\n"
      "         --gzip             write the NIfTI maps as .nii.gz\n"
      "         --float32          write the NIfTI maps' voxels as 32-bit floats, half the size (rounded by up\n"
      "                            to 6e-8 of each value; default: 64-bit)\n"
      "         --scale-bar [--scale-min V] [--scale-step V]  burn the scale band and frame into the SNR and\n"
      "                            g-factor maps as the windows do (256 x 256 single slices; defaults 60 and "
      "20)\n"
      "         --json             also print the statistics as JSON on standard output\n"
      "         --report           also write OUTDIR/report.html: the maps in colour, histograms, ROI figures\n"
      "         --dicom [--uid-root ROOT]  also write OUTDIR/dicom/: every map as a DICOM Parametric Map and the\n"
      "                            colour pictures as Secondary Capture images, filed under the source's study\n"
      "         --log QA.sqlite    append the run to a QA log (created on first use) for snrmap trend\n"
      "         --lang ja|en       the report and the run's lines in Japanese or English (default: the locale's)\n"
      "--sample-data DIR copies the sample data of the user guide into DIR, a new or empty folder\n");
  // The synopsis of trend also stands in the general usage above, so a change to it shows up in
  // both comparisons. The defaults quoted here (5 runs, 10 and 20 per cent) are compared as text
  // only; this test does not run the command with them.
  EXPECT_EQ(
      std::string(kTrendUsage),
      "usage: snrmap trend QA.sqlite --out OUTDIR [options]\n"
      "  writes OUTDIR/trend.csv and OUTDIR/trend.html: a table for each scanner (manufacturer, model, serial\n"
      "  number, station) and coil of its tests, then their charts. A test is one figure of one scanner, coil,\n"
      "  series description, method and ROI; by default the SNR figure (NEMA's, else the median of the SNR\n"
      "  map) and the median of g, at the centre ROI (or the run's only one) and overall. Beyond the tolerance\n"
      "  level its status is tolerance, beyond the action level action; SNR is judged on a fall, g on a rise,\n"
      "  1/g on a fall. Exit status 0 when every test is OK at its newest run, 3 when any is beyond its\n"
      "  tolerance level, 4 when any is beyond its action level, with a line on stderr for each.\n"
      "options: --scanner NAME     the runs of that scanner only: its serial number, station name, model,\n"
      "                            or manufacturer and model\n"
      "         --coil NAME        the runs of that coil only\n"
      "         --since DATE       show and judge the runs acquired on DATE (YYYY-MM-DD) or later; references\n"
      "                            are still formed from the first runs of the log\n"
      "         --tests TESTS.csv  the tests of that CSV file in place of the default ones: columns figure,\n"
      "                            roi, pi, slice, scanner, coil, series, reference, tolerance, action, direction\n"
      "         --figure KEY       also chart the figure KEY (as trend.csv names it) at every ROI, half and\n"
      "                            slice; may be given again\n"
      "         --baseline N       the reference of each test: the median of its first N runs (default 5)\n"
      "         --tolerance [KEY=]PCT  the tolerance level in per cent of the reference (default 10); KEY=PCT\n"
      "                            for the figure KEY alone; may be given again\n"
      "         --action [KEY=]PCT  the action level in per cent of the reference (default 20); KEY=PCT\n"
      "                            for the figure KEY alone; may be given again\n"
      "         --lang ja|en       the pages and lines in Japanese or English (default: the locale's)\n");
  // The synopsis repeats the batch line of the general usage word for word, apart from the "usage:
  // " in front. An option added to batch has to appear in both expected texts.
  EXPECT_EQ(std::string(kBatchUsage),
            "usage: snrmap batch MANIFEST.csv --out OUTDIR [--jobs N] [--report] [--dicom] [--uid-root ROOT] "
            "[--log QA.sqlite] [--lang ja|en]\n"
            "  runs one measurement per row of MANIFEST.csv into OUTDIR/LABEL/, N at a time (default: one per\n"
            "  processor), and writes OUTDIR/summary.csv with a label column; --report, --dicom and --uid-root\n"
            "  are passed on to every run, and --log logs the runs once OUTDIR holds them. The manifest's header\n"
            "  names its columns: label, method, input1, input2, pi1, pi2, r, roi, echo, b-value, image-type.\n"
            "  Exit status 1 when a row failed; the other rows are measured all the same.\n");
}

// A small command of every kind of option, storing into a record of what
// was stored, in order.
struct Stored {
  // One entry for each call of a store: the option's name, then its values, each after a space. A
  // flag without values leaves just its name. The order of the entries is the order in which the
  // parser called the stores, which is what the parsing test compares.
  std::vector<std::string> log;
};

// The stores in the returned command hold a reference to the record passed in, so that record must
// outlive the command and each parse made with it. The options are chosen so that each rule of the
// parser has one that exercises it: two values, repetition, no value, a refused value, late
// storing and being required.
Command sampleCommand(Stored& into) {
  // Makes the store for one name. The inner lambda copies the name, because it runs long after
  // this call has returned and the argument is gone, but refers to the shared record. For example,
  // keep("--pair") called with the values -1 and - appends "--pair -1 -".
  const auto keep = [&into](const std::string& name) {
    return [&into, name](const Values& values) {
      std::string entry = name;
      for (const std::string& value : values) entry += " " + value;
      into.log.push_back(entry);
    };
  };
  Command command;
  // Program and name are the same word here; the expected synopsis and the prefix of the usage
  // errors show it once.
  command.program = "tool";
  command.name = "tool";
  command.positionals = {"IN1", "IN2"};
  // The noun of the refusal when the number of positionals is wrong: with two names declared
  // above, a single input gives "tool takes two inputs (IN1 IN2)".
  command.positionalsAre = "inputs";
  command.storePositionals = keep("inputs");
  // The order of this list matters for the options marked afterPositionals: they are stored in the
  // order declared here, not as typed. With --late x typed before --count 1, the record still
  // holds --count 1 first. The other options are stored as they are read. One that is not marked
  // repeatable is refused the second time, while --tag is stored once for each time it is given.
  command.options = {
      {.name = "--pair",
       .values = {"A", "B"},
       .store = keep("--pair"),
       .valueMissing = snr::messages::alike("--pair needs two")},
      {.name = "--tag", .values = {"T"}, .store = keep("--tag"), .repeatable = true},
      {.name = "--flag", .store = keep("--flag")},
      {.name = "--count",
       .values = {"N"},
       .store =
           [&into](const Values& values) {
             // A store may refuse its value by throwing. As this option is stored after the
             // positionals, a wrong number of inputs is reported before a bad count: one input
             // together with --count 2 gives the message about the inputs.
             if (values.front() != "1") throw UsageError(snr::messages::alike("--count refuses " + values.front()));
             into.log.push_back("--count 1");
           },
       .afterPositionals = true},
      {.name = "--late", .values = {"L"}, .store = keep("--late"), .afterPositionals = true},
      {.name = "--out", .values = {"DIR"}, .store = keep("--out"), .required = true},
  };
  // A rule between options, which no single store could judge because the other option may come
  // later on the line. It is reached after the late stores and before the required options are
  // looked for: "a b --late x" lacks both --flag and --out, and the complaint is about --flag.
  command.check = [](const Given& given) {
    if (given.has("--late") && !given.has("--flag")) throw UsageError(snr::messages::alike("--late needs --flag"));
  };
  return command;
}

// The cases pin down how words are sorted as well as the order of storing. A lone dash or -1 can
// be a value, and a lone dash can be an input, but a word starting with two dashes ends the search
// for values, so "--out --flag" lacks its value. After a bare "--" even -h is an input. An empty
// value for a required option counts as not given.
TEST(CommandTest, ParsesAsDeclared) {
  const struct {
    Args args;
    std::string result;  // what was stored, or the usage error
  } cases[] = {
      // Options anywhere; stores as read, then the inputs, then the late ones in the declared order.
      {{"--late", "x", "a", "--flag", "--count", "1", "--out", "o", "b"},
       "--flag|--out o|inputs a b|--count 1|--late x|"},
      {{"a", "--pair", "-1", "-", "b", "--out", "o"}, "--pair -1 -|--out o|inputs a b|"},  // "-..." is a value
      {{"a", "--tag", "t1", "b", "--tag", "t2", "--out", "o"}, "--tag t1|--tag t2|--out o|inputs a b|"},
      {{"a", "--out", "o", "--", "-h"}, "--out o|inputs a -h|"},
      {{"-", "--out", "o", "b"}, "--out o|inputs - b|"},
      // Refusals, the first one met winning.
      {{"a", "b", "--out", "o", "--pair", "x"}, "--pair needs two"},
      {{"a", "b", "--out", "o", "--pair", "x", "--flag"}, "--pair needs two"},
      {{"a", "b", "--out", "--flag"}, "--out needs a value"},
      {{"a", "b", "--flag", "--flag", "--out", "o"}, "--flag is given twice"},
      {{"a", "b", "-f", "--out", "o"}, "unknown option '-f'"},
      {{"a", "b", "--version", "--out", "o"}, "unknown option '--version'"},  // not answered by this command
      {{"a", "--count", "2", "--out", "o"}, "tool takes two inputs (IN1 IN2)"},
      {{"a", "b", "--late", "x", "--count", "2"}, "--count refuses 2"},
      {{"a", "b", "--late", "x"}, "--late needs --flag"},
      {{"a", "b"}, "--out DIR is required"},
      {{"a", "b", "--out", ""}, "--out DIR is required"},
  };
  for (const auto& c : cases) {
    // A fresh record for each case, declared outside the try block so that it outlives the
    // temporary command whose stores write to it.
    Stored stored;
    std::string result;
    try {
      EXPECT_EQ(parseCommand(sampleCommand(stored), c.args), Asked::Run);
      // The bar after each entry keeps the boundaries visible: two entries "--tag t1" and "--tag
      // t2" cannot be mistaken for one entry holding both.
      for (const std::string& entry : stored.log) result += entry + "|";
    } catch (const UsageError& error) {
      // A refusal leaves the try block before the entries are joined, so the result is the message
      // alone, and what was stored before the refusal is not compared. Taking the English text
      // directly keeps the comparison independent of the locale.
      result = error.english();
    }
    EXPECT_EQ(result, c.result) << testing::PrintToString(c.args);
  }

  // A request for help wins over everything else on the line: over the unknown option before it,
  // and even where -h stands in the place of a value of --pair. The record must stay empty, so no
  // store may run before the whole line has been searched for it.
  Stored stored;
  EXPECT_EQ(parseCommand(sampleCommand(stored), {"--bad", "--pair", "-h"}), Asked::Help);
  EXPECT_TRUE(stored.log.empty());
  // The short synopsis names the inputs but not --out, although that option is required; it falls
  // under [options].
  EXPECT_EQ(synopsisOf(sampleCommand(stored)), "tool IN1 IN2 [options]");
}

// The prefix and the text after the message depend on where the error arises. A fault found while
// parsing is reported under the command's own name, "tool:", followed by the usage. One thrown by
// the running command is reported under "snrmap:" without the usage, even when, as with
// LateUsageError, the status is still that of a usage error.
TEST(CommandTest, RunsWithTheStatusOfWhatHappened) {
  Stored stored;
  const Command command = sampleCommand(stored);
  const Args good = {"a", "b", "--out", "o"};
  const struct {
    Args args;
    // Null in the cases that must finish before the command runs, help and a parsing error.
    // Calling an empty std::function throws std::bad_function_call, so running it by mistake would
    // not pass unnoticed.
    std::function<int(Language)> run;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {good, [](Language) { return kExitOutOfTolerance; }, kExitOutOfTolerance, "", ""},
      {{"-h"}, nullptr, kExitDone, usageOf(command), ""},
      {{"a", "b"}, nullptr, kExitUsage, "", "tool: --out DIR is required\n" + usageOf(command)},
      {good,
       [](Language) -> int {
         // The two texts are the English and the Japanese message; the expected line holds the
         // English one, with the file's name in front.
         throw Failure("in.dcm", {"is bad", "不正です"});
       },
       kExitFailed, "", "snrmap: in.dcm: is bad\n"},
      {good, [](Language) -> int { throw LateUsageError(snr::messages::alike("--roi is outside the images")); },
       kExitUsage, "", "snrmap: --roi is outside the images\n"},
      {good, [](Language) -> int { throw std::runtime_error("QA log q: locked"); }, kExitFailed, "",
       "snrmap: QA log q: locked\n"},
  };
  for (const auto& c : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(runCommand(command, c.args, out, err, c.run), c.status) << c.err;
    EXPECT_EQ(out.str(), c.out);
    EXPECT_EQ(err.str(), c.err);
  }
}

// Where several things are wrong, the one reported is the one reported
// before the commands shared a parser.
TEST(CommandTest, SnrmapReportsTheFirstFaultOfACommandLine) {
  // Most lines hold more than one fault, and the one reported need not be the first typed. "batch
  // m --log '' --jobs 0" is refused for --jobs, though --log comes earlier; without --jobs the
  // empty --log is reported, ahead of the missing --out. When reordering options or their checks,
  // expect these cases to change.
  const struct {
    Args args;
    std::string line;
  } cases[] = {
      {{"consecutive", "a", "--roi", "x", "--out"},
       "snrmap: --roi takes R0,C0,R1,C1 (four row and column indexes), NAME=R0,C0,R1,C1 or auto"},
      {{"consecutive", "--log", "", "--pi", "b"}, "snrmap: --log needs a file"},
      {{"consecutive", "a", "--pi", "b", "--r", "2", "--scale-min", "3", "--out", ""},
       "snrmap: --scale-min and --scale-step need --scale-bar"},
      {{"diffmap", "a", "b", "--pi", "c", "--out", "o"}, "snrmap: --pi needs two images"},
      {{"--json", "consecutive", "a"}, "snrmap: unknown method '--json'"},
      {{"--sample-data", "a", "b"}, "snrmap: --sample-data takes one folder: snrmap --sample-data DIR"},
      {{"trend", "--baseline", "0", "--out", "o"}, "snrmap trend: trend takes one QA log (QA.sqlite)"},
      {{"trend", "q", "--tolerance", "0", "--baseline", "2.5"},
       "snrmap trend: --baseline takes a whole number of runs, 1 or more"},
      {{"trend", "q", "--version"}, "snrmap trend: unknown option '--version'"},
      {{"batch", "m", "--log", "", "--jobs", "0"}, "snrmap batch: --jobs takes a whole number, 1 or more"},
      {{"batch", "m", "--log", ""}, "snrmap batch: --log needs a file"},
  };
  for (const auto& c : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(runSnrmap(c.args, out, err, false), kExitUsage) << c.line;
    // Only the first line is compared, since the usage follows it. Without any line break, find
    // returns npos and substr yields the whole text.
    EXPECT_EQ(err.str().substr(0, err.str().find('\n')), c.line);
  }
}

// A usage error is a message of the catalogue: in Japanese where the locale
// says so, the usage after it as it stands.
TEST(CommandTest, UsageErrorsSpeakTheLocalesLanguage) {
  const char* const saved = std::getenv("LC_ALL");
  // Copied before the variable is changed, because setenv may invalidate the text getenv points
  // to. The pointer itself is used afterwards only to tell an unset variable from an empty one,
  // which the copy cannot do.
  const std::string before = saved == nullptr ? "" : saved;
  ::setenv("LC_ALL", "ja_JP.UTF-8", 1);
  const struct {
    Args args;
    std::string line;
  } cases[] = {
      {{"consecutive", "a", "--r", "2", "--out", "o"}, "snrmap: --r は --pi と一緒にだけ使います"},
      {{"consecutive", "a", "--colour", "--out", "o"}, "snrmap: 不明なオプション '--colour' です"},
      {{"consecutive", "a", "--roi", "5,5,1,1", "--out", "o"},
       "snrmap: --roi は R0 <= R1 かつ C0 <= C1 でなければなりません"},
      {{"diffmap", "a", "--out", "o"}, "snrmap: diffmap には引数が 2 個必要です (IMAGE1 IMAGE2)"},
      {{"batch", "m", "--jobs", "0", "--out", "o"}, "snrmap batch: --jobs には 1 以上の整数を指定してください"},
  };
  for (const auto& c : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(runSnrmap(c.args, out, err, false), kExitUsage) << c.line;
    EXPECT_EQ(err.str().substr(0, err.str().find('\n')), c.line);
    // The leading line break requires the usage to start on a line of its own after the translated
    // message. The search text is a common beginning, so it matches the general usage and that of
    // batch alike.
    EXPECT_NE(err.str().find("\nusage: snrmap"), std::string::npos);
  }
  // The environment belongs to the whole process, so the former locale is put back for the tests
  // that run later and expect English lines. The loop above uses only EXPECT checks, which do not
  // return from the test, so a mismatch there still leads here.
  if (saved == nullptr) {
    ::unsetenv("LC_ALL");
  } else {
    ::setenv("LC_ALL", before.c_str(), 1);
  }
}

}  // namespace
}  // namespace cli
