// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/errors.h"
#include "signal_hold.h"

namespace output {

// A problem with the output folder that the command itself refuses: the
// folder (or stream) it is about, and the reason in both languages.
using OutputError = snr::Failure;

// Checks, before anything is measured, that outDir can take the results: an
// empty folder, or a name not yet taken inside an existing folder. Staging
// folders that runs killed outright left in outDir or beside it are removed
// first; one that a running snrmap holds makes outDir count as in use.
// Raises OutputError for something that is not a folder, a folder that holds
// anything (also hidden entries) or is in use, a name longer than the file
// system takes, and snr::IoError when the folder or its parent cannot be
// reached (a missing parent gives code 3); an error that names no path is
// given outDir's.
void checkOutputFolder(const std::string& outDir);

// One file of the results: write creates it at the path it is given and
// raises on failure. It may be called a second time, at another path. The
// name may hold sub-folders ("series/PI/1.dcm", no "." or ".." among them),
// which are made before write is called.
struct OutputFile {
  std::string name;
  std::function<void(const std::string& path)> write;
};

// Writes every file into a private staging folder and moves the complete
// result into outDir in one step: the staging folder's result folder is
// renamed to a new outDir (never over one that has appeared meanwhile) or
// over an existing empty outDir, whose permissions and group it takes.
// Where an existing outDir cannot be replaced (not our own, a mount point,
// the working folder, carrying access control lists, or its parent not
// writable) the files are staged inside outDir and moved in one by one (a
// sub-folder with all it holds), each without replacing anything. Of two runs into one outDir one wins;
// the other raises OutputError and leaves the winner's files alone.
//
// SIGINT, SIGTERM and SIGHUP (unless ignored when the call began) are held
// back while it runs: the staging folder and any file moved so far are
// removed, and then the signal takes its course (by default it ends the
// process). A staging folder that a kill left behind carries a lock that no
// process holds any more, and the next check removes it.
//
// On any failure outDir is as it was and the staging folder is gone. Raises
// what a writer raises, snr::IoError or OutputError.
void writeOutputFolder(const std::string& outDir, const std::vector<OutputFile>& files);

// A result that others write in place, as the runs of a batch do (each run a
// process of its own, writing its folder through writeOutputFolder), and
// that then moves into outDir in one step, as writeOutputFolder's does.
//
// Made, it holds a private staging folder with its lock, beside outDir where
// the result can later be renamed to outDir (a new outDir, or an existing
// empty one that writeOutputFolder would replace; the result folder takes
// its permissions and group), else inside outDir. Nothing appears in outDir
// before commit (but for the hidden staging folder when it stands inside).
// SIGINT, SIGTERM and SIGHUP are held back for its whole life, as
// SignalHold holds them with the waits given: its owner checks
// SignalHold::caught() between its steps and, once a signal has come, lets
// the object go, which removes the staging folder and everything in it, and
// then raises the signal again (by default ending the process).
//
// Make it after checkOutputFolder. Raises snr::IoError or OutputError as
// writeOutputFolder does; nothing is left behind then.
class StagedOutput {
 public:
  StagedOutput(const std::string& outDir, SignalHold::Waits waits);
  StagedOutput(const StagedOutput&) = delete;
  StagedOutput& operator=(const StagedOutput&) = delete;
  // Removes the staging folder with what is left in it (nothing, once
  // committed), then ends the hold.
  ~StagedOutput();

  // The empty folder to write the result into; its entries become outDir's.
  const std::string& path() const;

  // Moves what path() holds into outDir: the folder is renamed to outDir
  // (never over one that has appeared meanwhile and holds anything); where
  // that rename cannot replace the existing empty outDir (a network share,
  // or staged inside it) its entries are moved in one by one, each without
  // replacing anything, and on failure those moved so far are removed again.
  // Of two results into one outDir one wins; the other raises OutputError
  // and leaves the winner's files alone. Raises OutputError (also for a
  // signal that has come: "interrupted") or snr::IoError; outDir is as it was then.
  void commit();

 private:
  struct State;
  SignalHold hold_;  // first made, last ended: the staging folder is gone before a signal is raised again
  std::unique_ptr<State> state_;
};

// Writes bytes as a new file at path. Raises snr::IoError.
void writeNewFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
// The same for bytes in several parts, written one after the other.
void writeNewFile(const std::string& path, std::initializer_list<std::span<const std::uint8_t>> parts);

}  // namespace output
