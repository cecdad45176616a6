// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <sys/mman.h>
#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace fuzzing {

// A file in memory that the code under test opens by path, as it opens any
// image: /proc/self/fd/N names it. Rewritten for every input, so a run
// leaves nothing on disk and costs no disk traffic.
class FuzzFile {
 public:
  FuzzFile() : fd_(::memfd_create("fuzz-input", MFD_CLOEXEC)) {
    if (fd_ < 0) std::abort();
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  FuzzFile(const FuzzFile&) = delete;
  FuzzFile& operator=(const FuzzFile&) = delete;
  ~FuzzFile() { ::close(fd_); }

  const std::string& path() const { return path_; }
  int fd() const { return fd_; }

  // Makes the file hold exactly these bytes.
  void write(const std::uint8_t* data, std::size_t size) {
    if (::ftruncate(fd_, 0) != 0) std::abort();
    std::size_t done = 0;
    while (done < size) {
      const ssize_t put = ::pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
      if (put <= 0) std::abort();
      done += static_cast<std::size_t>(put);
    }
  }

 private:
  int fd_;
  std::string path_;
};

// The lowest free descriptor. Taken before and after the code under test, it
// tells whether that code left a descriptor open. (Comparing with an earlier
// input would not do: the sanitizers' symbolizer keeps pipes open once it has
// started.)
inline int lowestFreeDescriptor() {
  const int probe = ::dup(0);
  if (probe < 0) std::abort();
  ::close(probe);
  return probe;
}

}  // namespace fuzzing
