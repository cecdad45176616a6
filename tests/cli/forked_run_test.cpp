// SPDX-License-Identifier: Apache-2.0
#include "cli/forked_run.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>
#include <atomic>
#include <string>
#include <vector>

#include "measure/methods.h"
#include "output/signal_hold.h"

namespace cli {
namespace {

using Args = std::vector<std::string>;

// A request whose inputs are a script for scriptedRun; every other field
// set too, so that the request is seen to travel whole.
measure::RunRequest script(const Args& arguments) {
  measure::RunRequest request{.method = &measure::diffMapMethod()};
  request.request = {.inputs = arguments,
                     .inputsPI = {"p1", "p2"},
                     .series = {"1.2.3"},
                     .R = 2.5,
                     .scaleBar = true,
                     .scaleMin = -1e300,
                     .scaleStep = 0.1,
                     .rois = {{"water", {1, 2, 3, 4}}, {"roi2", {0, 0, 65535, 65535}}},
                     .autoRoi = false,
                     .strict = true};
  request.outputs = {.outDir = "/o", .knownAs = "/k", .gzip = true, .json = true, .uidRoot = "1.2", .logPath = "/q"};
  return request;
}

// A run as the script says: "say TEXT" writes TEXT to standard error and
// exits 0 (the process it ran in on standard error too: "pid" instead),
// "exit N" exits N, "signal N" raises N, "throw" raises an exception; and
// "echo" writes back the request it was given.
int scriptedRun(const measure::RunRequest& request, std::ostream&, std::ostream& err) {
  const Args& arguments = request.request.inputs;
  const std::string& what = arguments.at(0);
  if (what == "echo") err << measure::encodeRequest(request);
  if (what == "say") err << arguments.at(1);
  if (what == "pid") err << ::getpid();
  if (what == "exit") return std::stoi(arguments.at(1));
  if (what == "signal") ::raise(std::stoi(arguments.at(1)));
  if (what == "throw") throw std::runtime_error("no way");
  return 0;
}

TEST(RunServer, RunsOneAfterAnotherAndEachEndsAsItWill) {
  for (const RunServer::Runs runs : {RunServer::Runs::InServer, RunServer::Runs::EachInFork}) {
    const bool inServer = runs == RunServer::Runs::InServer;
    SCOPED_TRACE(inServer ? "in the server" : "each in a fork");
    // As a batch holds the stop signals while its rows run: the runs take
    // them as a process of their own would.
    const output::SignalHold hold(output::SignalHold::Waits::Interrupted);
    RunServer server(scriptedRun, runs);
    std::atomic<pid_t> running{0};
    std::vector<std::string> pids;
    for (int k = 0; k < 2; ++k) {
      const RunOutcome outcome = server.run(script({"pid"}), running);
      EXPECT_TRUE(outcome.done);
      pids.push_back(outcome.errors);
    }
    // In the server, the runs share one process (and its memory); each in a
    // fork, every run has its own.
    EXPECT_EQ(pids[0] == pids[1], inServer) << pids[0] << " " << pids[1];
    EXPECT_EQ(pids[0] == std::to_string(server.pid()), inServer);
    EXPECT_EQ(running.load(), 0);

    const struct {
      Args arguments;
      bool done;
      std::string failure;
      std::string errors;
    } cases[] = {
        {{"say", "what it said\n"}, true, "", "what it said\n"}, {{"exit", "3"}, false, "exit status 3", ""},
        {{"throw"}, false, "exit status 1", "snrmap: no way\n"}, {{"say", "before\n"}, true, "", "before\n"},
        {{"signal", "2"}, false, "ended by signal 2", ""},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.arguments.front());
      if (!server.alive()) break;  // a signal ended the server with its run
      const RunOutcome outcome = server.run(script(c.arguments), running);
      EXPECT_EQ(outcome.done, c.done);
      EXPECT_EQ(outcome.failure.english, c.failure);
      EXPECT_EQ(outcome.errors, c.errors);
    }
    // A run killed in a fork of its own leaves the server running on.
    EXPECT_EQ(server.alive(), !inServer);
    if (!inServer) {
      EXPECT_TRUE(server.run(script({"say", "after\n"}), running).done);
    }
    EXPECT_EQ(output::SignalHold::caught(), 0);  // nothing reached this process
  }
}

TEST(RunServer, TheRunIsGivenTheRequestWhole) {
  RunServer server(scriptedRun, RunServer::Runs::InServer);
  std::atomic<pid_t> running{0};
  const measure::RunRequest sent = script({"echo"});
  const RunOutcome outcome = server.run(sent, running);
  ASSERT_TRUE(outcome.done);
  EXPECT_EQ(outcome.errors, measure::encodeRequest(sent));
  const std::optional<measure::RunRequest> back = measure::decodeRequest(outcome.errors);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->method, &measure::diffMapMethod());
  EXPECT_EQ(back->request.rois, sent.request.rois);
  EXPECT_EQ(back->request.scaleMin, -1e300);
  EXPECT_EQ(back->outputs.logPath, "/q");
  // Bytes that are not a request are none.
  const std::string bytes = measure::encodeRequest(sent);
  EXPECT_FALSE(measure::decodeRequest(bytes.substr(0, bytes.size() - 1)));
  EXPECT_FALSE(measure::decodeRequest(bytes + "x"));
  EXPECT_FALSE(measure::decodeRequest(""));
}

TEST(RunServer, AStopReachesTheRunUnderWayAndTheServerGoesOn) {
  RunServer server([](const measure::RunRequest&, std::ostream&, std::ostream&) { return ::pause(); },
                   RunServer::Runs::EachInFork);
  server.start(script({"wait"}));
  while (server.runningPid() == 0) ASSERT_FALSE(server.collect(false)) << "ended before it was stopped";
  EXPECT_NE(server.runningPid(), server.pid());
  ::kill(server.runningPid(), SIGTERM);
  const std::optional<RunOutcome> outcome = server.collect(true);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->failure.english, "ended by signal 15");
  EXPECT_TRUE(server.alive());
}

}  // namespace
}  // namespace cli
