// SPDX-License-Identifier: Apache-2.0
#include "cli/listen_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "cli/arguments.h"
#include "support/test_files.h"

namespace cli {
namespace {

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Runs the command inside the test process, with string streams in place of the standard ones, so
// the exit status and both texts can be checked after it returns.
Outcome listen(const std::vector<std::string>& args) {
  std::ostringstream out;
  std::ostringstream err;
  const int status = runListen(args, out, err);
  return {status, out.str(), err.str()};
}

TEST(ListenCommand, CommandLinesItRefuses) {
  // Each option here has its value right after it, which the replacement below relies on. The
  // refusals expected are usage errors, so r.csv need not exist.
  const std::vector<std::string> base = {"--aet", "NODE",    "--port", "11112", "--rules",
                                         "r.csv", "--spool", "s",      "--out", "o"};
  // An entry is an option with its value, or a lone word. SEVENTEEN_LETTERS is 17 characters, one
  // more than a DICOM AE title may have, and the backslash is DICOM's separator between values.
  const struct {
    std::vector<std::string> extra;
    std::string said;
  } cases[] = {
      {{"--port", "0"}, "--port takes a port number"},
      {{"--port", "70000"}, "--port takes a port number"},
      {{"--aet", "A\\B"}, "--aet takes AE titles"},
      {{"--aet", "SEVENTEEN_LETTERS"}, "--aet takes AE titles"},
      {{"--allow", "A,,B"}, "--allow takes AE titles"},
      {{"--forward", "PACS@host"}, "--forward takes AE@HOST:PORT"},
      {{"--settle", "0"}, "--settle takes a number of seconds"},
      {{"--settle", "inf"}, "--settle takes a number of seconds"},
      {{"--log", ""}, "--log"},
      {{"extra"}, "takes no arguments"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = base;
    const auto given = std::find(args.begin(), args.end(), c.extra.front());
    if (given != args.end() && c.extra.size() == 2) {
      // {"--port", "0"} overwrites 11112, so the option still stands once and the refusal is about
      // its value, not about a repeat.
      given[1] = c.extra[1];  // in place of the base's value
    } else {
      // Options the base lacks, such as --settle, and the lone word go at the end.
      args.insert(args.end(), c.extra.begin(), c.extra.end());
    }
    const Outcome run = listen(args);
    EXPECT_EQ(run.status, kExitUsage) << c.said;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
  }
  EXPECT_NE(listen({"--aet", "NODE"}).err.find("--port PORT is required"), std::string::npos);
  // With --list it is the spool that is reported missing, not the port.
  EXPECT_NE(listen({"--list"}).err.find("--spool SPOOL is required"), std::string::npos);
}

TEST(ListenCommand, ABadRulesFileOrSpoolIsNamed) {
  const test_support::TempDir dir;
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // listen reads it.
  std::ofstream(dir.file("rules.csv")) << "rule,match\nx,y\n";
  const Outcome rules = listen({"--aet", "NODE", "--port", "11112", "--rules", dir.file("rules.csv"), "--spool",
                                dir.file("spool"), "--out", dir.file("out")});
  EXPECT_EQ(rules.status, kExitFailed);
  EXPECT_NE(rules.err.find(dir.file("rules.csv") + ": "), std::string::npos) << rules.err;
  // Nothing creates this folder, so listing it has to fail and name it.
  const Outcome list = listen({"--spool", dir.file("none"), "--list"});
  EXPECT_EQ(list.status, kExitFailed);
  EXPECT_NE(list.err.find(dir.file("none")), std::string::npos) << list.err;
}

TEST(ListenCommand, ARuleAValueOfWhichAMeasurementRefusesStopsTheNodeAtStart) {
  // Refused when the rules are read, with the place of the value, as a
  // command line refuses it; not by every series the rule matches.
  const test_support::TempDir dir;
  // The header written below has six columns. Unquoted, 9,9,1,1 makes nine fields; quoted, it is
  // one roi value, whose R0 of 9 is above its R1 of 1.
  const struct {
    std::string row;
    std::string said;
  } cases[] = {
      {"x,QA*,consecutive,next,abc,", "rules.csv, line 2, column r: 'abc' is not a number"},
      {"x,QA*,consecutive,next,0,", "rules.csv, line 2, column r: the reduction factor R must be a number above 0"},
      {"x,QA*,consecutive,,,1;2", "rules.csv, line 2, column roi: --roi takes R0,C0,R1,C1"},
      {"x,QA*,consecutive,,,9,9,1,1", "rules.csv, line 2: more fields"},
      {"x,QA*,consecutive,,,\"9,9,1,1\"", "rules.csv, line 2, column roi: --roi needs R0 <= R1"},
  };
  for (const auto& c : cases) {
    std::ofstream(dir.file("rules.csv")) << "rule,match,method,pi,r,roi\n" << c.row << "\n";
    const Outcome outcome = listen({"--aet", "NODE", "--port", "11112", "--rules", dir.file("rules.csv"), "--spool",
                                    dir.file("spool"), "--out", dir.file("out")});
    EXPECT_EQ(outcome.status, kExitFailed) << c.row;
    EXPECT_NE(outcome.err.find(c.said), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.err.find("listening"), std::string::npos) << outcome.err;
  }
}

}  // namespace
}  // namespace cli
