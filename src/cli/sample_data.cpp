// SPDX-License-Identifier: Apache-2.0
#include "sample_data.h"

#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "common/errors.h"
#include "common/file_io.h"
#include "common/messages.h"
#include "output/output_folder.h"

// Where the sample data lie from the folder of the program, installed and in
// the build tree (CMake works both out from the install and build layout).
#ifndef SNR_SAMPLE_DATA_INSTALLED
#error "SNR_SAMPLE_DATA_INSTALLED must be defined by the build"
#endif
#ifndef SNR_SAMPLE_DATA_BUILD
#error "SNR_SAMPLE_DATA_BUILD must be defined by the build"
#endif

namespace cli {

using namespace output;

namespace {

namespace fs = std::filesystem;

// Written by the build into its sample_data folder once the data are
// complete (tools/CMakeLists.txt); never installed.
constexpr char kBuildStamp[] = ".written";

bool isFolder(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

// The files under folder, as paths relative to it, in byte order; hidden
// files and folders are left out, as in a series folder.
std::vector<std::string> filesUnder(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  fs::recursive_directory_iterator entry(folder, error);
  if (error) throw snr::ioErrorFromErrno(error.value(), folder);
  for (; entry != fs::recursive_directory_iterator(); entry.increment(error)) {
    if (entry->path().filename().string().starts_with('.')) {
      entry.disable_recursion_pending();
      continue;
    }
    std::error_code typeError;
    if (entry->is_regular_file(typeError)) names.push_back(entry->path().lexically_relative(folder).string());
  }
  if (error) throw snr::ioErrorFromErrno(error.value(), folder);
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::uint8_t> readWholeFile(const std::string& path) {
  const snr::FileDescriptor file = snr::openRegularFileForReading(path);
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[65536];
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw snr::ioErrorFromErrno(errno, path);
    }
    if (got == 0) return bytes;
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
}

}  // namespace

std::string findSampleData(const std::string& programPath) {
  const fs::path programFolder = fs::path(programPath).parent_path();
  const fs::path installed = (programFolder / SNR_SAMPLE_DATA_INSTALLED).lexically_normal();
  if (isFolder(installed)) return installed.string();
  const fs::path build = (programFolder / SNR_SAMPLE_DATA_BUILD).lexically_normal();
  std::error_code error;
  if (fs::exists(build / kBuildStamp, error)) return build.string();
  throw SampleDataError(installed.string(), snr::messages::sampleDataNotInstalled());
}

std::string findSampleData() {
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (error) throw SampleDataError({}, snr::messages::programNotFound());
  return findSampleData(program.string());
}

void copySampleData(const std::string& from, const std::string& outDir) {
  checkOutputFolder(outDir);
  const std::vector<std::string> names = filesUnder(from);
  if (names.empty()) throw SampleDataError(from, snr::messages::noSampleData());
  std::vector<OutputFile> files;
  for (const std::string& name : names) {
    const std::string source = (fs::path(from) / name).string();
    files.push_back({name, [source](const std::string& path) { writeNewFile(path, readWholeFile(source)); }});
  }
  writeOutputFolder(outDir, files);
}

}  // namespace cli
