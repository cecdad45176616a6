// SPDX-License-Identifier: Apache-2.0
#include "siemens_header.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gdcmCSAElement.h>
#include <gdcmCSAHeader.h>
#include <gdcmDataElement.h>
#include <gdcmTrace.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <string_view>
#include <vector>

namespace codecs {

namespace {

// The longest a reading may take; a header of a few kilobytes takes
// microseconds.
constexpr int kMostMilliseconds = 10000;

// The values of an element of the header, which keeps them as text, "\"
// between them; nothing unless every one is a finite number.
std::vector<double> numbersOf(gdcm::CSAHeader& header, const char* name) {
  std::vector<double> values;
  if (!header.FindCSAElementByName(name)) return values;
  const gdcm::CSAElement& element = header.GetCSAElementByName(name);
  const gdcm::ByteValue* bytes = element.IsEmpty() ? nullptr : element.GetByteValue();
  if (bytes == nullptr || bytes->GetPointer() == nullptr) return values;
  std::string_view text(bytes->GetPointer(), bytes->GetLength());
  for (;;) {
    const std::size_t backslash = text.find('\\');
    std::string_view value = text.substr(0, backslash);
    while (!value.empty() && (value.front() == ' ' || value.front() == '+')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\0')) value.remove_suffix(1);
    double number = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (value.empty() || error != std::errc() || end != value.data() + value.size() || !std::isfinite(number)) {
      return {};
    }
    values.push_back(number);
    if (backslash == std::string_view::npos) break;
    text.remove_prefix(backslash + 1);
  }
  return values;
}

// The reading itself, through GDCM. 0 when the header is of a known form.
int readWithLibrary(const std::uint8_t* bytes, std::size_t count, SnrSiemensImageHeader& header) {
  try {
    gdcm::Trace::SetDebug(false);
    gdcm::Trace::SetWarning(false);
    gdcm::Trace::SetError(false);
    gdcm::DataElement element(gdcm::Tag(0x0029, 0x1010));
    element.SetVR(gdcm::VR::OB);
    element.SetByteValue(reinterpret_cast<const char*>(bytes), static_cast<std::uint32_t>(count));
    gdcm::CSAHeader csa;
    if (!csa.LoadFromDataElement(element)) return 1;
    if (csa.GetFormat() != gdcm::CSAHeader::SV10 && csa.GetFormat() != gdcm::CSAHeader::NOMAGIC) return 1;
    if (const std::vector<double> normal = numbersOf(csa, "SliceNormalVector"); normal.size() == 3) {
      header.hasSliceNormal = 1;
      for (std::size_t i = 0; i < 3; ++i) header.sliceNormal[i] = normal[i];
    }
    if (const std::vector<double> images = numbersOf(csa, "NumberOfImagesInMosaic");
        images.size() == 1 && images.front() >= 1 && images.front() <= 65535 &&
        images.front() == std::trunc(images.front())) {
      header.hasMosaicImages = 1;
      header.mosaicImages = static_cast<int>(images.front());
    }
    return 0;
  } catch (...) {
    return 1;
  }
}

// Reads count bytes from fd, waiting no longer than the deadline allows;
// false when they do not all come.
bool readAll(int fd, void* into, std::size_t count) {
  auto* out = static_cast<char*>(into);
  std::size_t have = 0;
  while (have < count) {
    pollfd wait{fd, POLLIN, 0};
    const int ready = ::poll(&wait, 1, kMostMilliseconds);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t got = ::read(fd, out + have, count - have);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    have += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

int readSiemensImageHeader(const std::uint8_t* bytes, std::size_t count, SnrSiemensImageHeader* header) {
  *header = SnrSiemensImageHeader{};
  // The library stops the process (an assertion) at much that a header
  // may hold otherwise than it expects, so it reads in a process of its
  // own: a header it cannot take ends that process, not ours. The child
  // runs nothing but the reading and writes what it found into a pipe.
  int channel[2];
  if (::pipe2(channel, O_CLOEXEC) != 0) return 1;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(channel[0]);
    ::close(channel[1]);
    return 1;
  }
  if (child == 0) {
    ::close(channel[0]);
    // Its complaints on standard error are not ours to show.
    const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nowhere >= 0) ::dup2(nowhere, STDERR_FILENO);
    SnrSiemensImageHeader found{};
    const int outcome = readWithLibrary(bytes, count, found);
    if (outcome == 0) {
      const ssize_t written = ::write(channel[1], &found, sizeof found);
      (void)written;
    }
    ::_exit(0);
  }
  ::close(channel[1]);
  SnrSiemensImageHeader found{};
  const bool complete = readAll(channel[0], &found, sizeof found);
  ::close(channel[0]);
  if (!complete) ::kill(child, SIGKILL);
  // A process that reaps every child of its own (a node's measuring
  // process) may take this one first; what the pipe brought decides.
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  if (!complete) return 1;
  *header = found;
  return 0;
}

}  // namespace codecs
