// SPDX-License-Identifier: Apache-2.0
// Files built to make the reader allocate, decode or recurse far beyond what
// they hold (tests/cli/hostile_files.py writes them with pydicom, nibabel and
// zlib): the built program, run with little address space, refuses each by
// name and writes nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_outcome.h"
#include "support/process.h"
#include "support/python.h"
#include "support/test_files.h"

namespace cli {
namespace {

using test_support::TempDir;

// Room for the program and what the limits let a file take, well below what
// any of these files took before they were refused.
constexpr rlim_t kAddressSpace = rlim_t{1536} << 20;

struct Ended {
  int status;  // the exit status, or 128 + the signal that ended it
  std::string err;
};

// Runs the built program with its address space limited (not under the
// address sanitizer, whose shadow memory alone takes terabytes of it).
Ended runLimited(const TempDir& io, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {SNRMAP_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  for (std::string& text : argv) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  const std::string errPath = io.file("stderr");
  const pid_t pid = ::fork();
  if (pid == 0) {
#if !defined(SNR_UNDER_ASAN)
    const rlimit limit{kAddressSpace, kAddressSpace};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
#endif
    const int out = ::open("/dev/null", O_WRONLY);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
    ::execv(pointers[0], pointers.data());
    ::_exit(127);
  }
  int raw = 0;
  while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1;
  return {status, readText(errPath)};
}

TEST(HostileInputTest, EachIsRefusedByNameWithinTheMemoryBudget) {
  const std::string python = test_support::pythonWith("pydicom, nibabel, numpy");
  if (python.empty()) GTEST_SKIP() << "no Python 3 with pydicom, nibabel and numpy";
  TempDir files;
  std::string output;
  ASSERT_EQ(
      test_support::runPython(
          python, "import sys\nsys.argv = ['', '" + files.path().string() + "']\n" + readText(HOSTILE_FILES_SCRIPT),
          &output),
      0)
      << output;

  const struct {
    const char* input;   // what snrmap is given: the file, or a folder holding it
    const char* file;    // the file the message names
    const char* reason;  // what the message says after "snrmap: PATH: "
  } cases[] = {
      {"nested.dcm", "nested.dcm", "is beyond what the reader takes on (sequences nested deeper than"},
      {"nested-folder", "nested-folder/nested.dcm", "is beyond what the reader takes on (sequences nested deeper than"},
      {"frames.dcm", "frames.dcm", "is beyond what the reader takes on (16777216 frames, more than 262144)"},
      {"frames-folder", "frames-folder/frames.dcm",
       "is beyond what the reader takes on (16777216 frames, more than 262144)"},
      {"frames-short.dcm", "frames-short.dcm", "is cut short (2 of 200000 bytes)"},
      {"fragments.dcm", "fragments.dcm", "is cut short (1000 frames, 1 fragment(s) of compressed data)"},
      {"jpeg2000.dcm", "jpeg2000.dcm",
       "its image data cannot be decoded (code stream of 65536 x 65536 where the header says 64 x 64)"},
      {"deflated.dcm", "deflated.dcm", "is beyond what the reader takes on (a header of more than 67108864 bytes)"},
      {"deflated-folder", "deflated-folder/deflated.dcm",
       "is beyond what the reader takes on (a header of more than 67108864 bytes)"},
      {"bomb.nii.gz", "bomb.nii.gz", "is beyond what the reader takes on ("},
      {"nan.nii", "nan.nii", "holds values that are not finite numbers (NaN at voxel 50)"},
      {"inf.nii", "inf.nii", "holds values that are not finite numbers (infinity at voxel 50)"},
      {"slope.dcm", "slope.dcm",
       "holds values too large to measure (beyond 1e+150: RescaleSlope 1e+308, RescaleIntercept 0)"},
  };
  TempDir io;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const std::string input = files.file(c.input);
    if (!std::filesystem::exists(input)) {
      ADD_FAILURE() << "not written";  // pydicom's test file it is made of is missing
      continue;
    }
    const std::string outdir = io.file(std::string("out-") + c.input);
    const Ended ended = runLimited(io, {"consecutive", input, "--out", outdir});
    EXPECT_EQ(ended.status, 1) << ended.err;
    const std::string prefix = "snrmap: " + files.file(c.file) + ": ";
    EXPECT_EQ(ended.err.rfind(prefix + c.reason, 0), 0u) << ended.err;
    EXPECT_EQ(ended.err.find('\n'), ended.err.size() - 1) << ended.err;  // one line
    EXPECT_FALSE(std::filesystem::exists(outdir));
  }
  // Nothing left beside the output folders either (no staging folder).
  std::size_t left = 0;
  for (const auto& entry : std::filesystem::directory_iterator(io.path())) left += entry.path().filename() != "stderr";
  EXPECT_EQ(left, 0u);
}

}  // namespace
}  // namespace cli
