// SPDX-License-Identifier: Apache-2.0
#include "dicom_toolkit.h"

// The DICOM toolkit's configuration header comes first, as it asks.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdict.h>
#include <dcmtk/dcmdata/dcobject.h>
#include <dcmtk/dcmdata/dcrledrg.h>
#include <dcmtk/oflog/oflog.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "small_dictionary.h"

namespace input {

namespace {

// Writes text into a file in memory; -1 when it cannot.
int memoryFile(const char* text) {
  const int fd = ::memfd_create("snr-dictionary", MFD_CLOEXEC);
  if (fd < 0) return -1;
  const std::size_t length = std::strlen(text);
  std::size_t written = 0;
  while (written < length) {
    const ssize_t got = ::write(fd, text + written, length - written);
    if (got <= 0) {
      ::close(fd);
      return -1;
    }
    written += static_cast<std::size_t>(got);
  }
  return fd;
}

// The whole dictionary the toolkit loads by default, added to the one
// loaded.
void loadDefaultDictionaries() {
  DcmDataDictionary& dictionary = dcmDataDict.wrlock();
  std::string paths = DCM_DICT_DEFAULT_PATH;
  for (std::size_t start = 0; start <= paths.size();) {
    const std::size_t end = std::min(paths.find(ENVIRONMENT_PATH_SEPARATOR, start), paths.size());
    const std::string path = paths.substr(start, end - start);
    if (!path.empty()) dictionary.loadDictionary(path.c_str(), OFTrue);
    start = end + 1;
  }
  dcmDataDict.wrunlock();
}

std::once_flag fullLoaded;

}  // namespace

void prepareDicomToolkit() {
  static const bool prepared = [] {
    OFLog::configure(OFLogger::OFF_LOG_LEVEL);
    // An element a writer gave the VR UN (it did not know the element) is
    // read with the VR the dictionary gives it, as the standard asks of a
    // reader that knows it: its value is then a position, a number, a text.
    dcmEnableUnknownVRConversion.set(OFTrue);
    // The toolkit reads its dictionaries from the files DCMDICTPATH names
    // when it first needs one: here the small one, from a file in memory.
    const char* given = std::getenv("DCMDICTPATH");
    if (given != nullptr && *given != '\0') return true;
    const int fd = memoryFile(kSmallDictionaryText);
    if (fd < 0) return true;  // the toolkit loads its whole one
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    ::setenv("DCMDICTPATH", path.c_str(), 1);
    const bool loaded = dcmDataDict.isDictionaryLoaded();
    ::unsetenv("DCMDICTPATH");
    ::close(fd);
    // A dictionary that did not load (a system without /proc): the whole one.
    if (!loaded) std::call_once(fullLoaded, loadDefaultDictionaries);
    return true;
  }();
  (void)prepared;
}

void useFullDictionary() {
  prepareDicomToolkit();
  std::call_once(fullLoaded, loadDefaultDictionaries);
}

void useRleDecoder() {
  static const bool registered = [] {
    DcmRLEDecoderRegistration::registerCodecs();
    // Out of the toolkit's list again at exit, before the list goes.
    std::atexit([] { DcmRLEDecoderRegistration::cleanup(); });
    return true;
  }();
  (void)registered;
}

}  // namespace input
