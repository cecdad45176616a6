// SPDX-License-Identifier: Apache-2.0
#include "codec_module.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "codecs/codec_table.h"
#include "common/messages.h"
#include "image_error.h"

// Where the module lies, from the build (src/input/CMakeLists.txt): the build
// tree, the module built in it, and the installed module's path from the
// folder of the installed programs.
#ifndef SNR_BUILD_TREE
#error "SNR_BUILD_TREE must be defined by the build"
#endif
#ifndef SNR_CODEC_MODULE_BUILD
#error "SNR_CODEC_MODULE_BUILD must be defined by the build"
#endif
#ifndef SNR_CODEC_MODULE_INSTALLED
#error "SNR_CODEC_MODULE_INSTALLED must be defined by the build"
#endif

namespace input {

namespace {

namespace fs = std::filesystem;

// Whether path lies in folder (both absolute and free of "." and "..").
bool liesIn(const fs::path& path, const fs::path& folder) {
  const auto [inFolder, inPath] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  (void)inPath;
  return inFolder == folder.end();
}

// The build tree as the kernel names the files in it (links resolved), when
// this machine has it.
const fs::path& buildTree() {
  static const fs::path tree = [] {
    std::error_code error;
    fs::path canonical = fs::canonical(SNR_BUILD_TREE, error);
    return error ? fs::path() : canonical;
  }();
  return tree;
}

// What opening the module came to, once per process.
struct Opened {
  const SnrCodecTable* table = nullptr;
  std::string path;            // where the module was looked for; empty when that is unknown
  snr::messages::Text whyNot;  // when there is no table
};

// The loader's words, without the module's path in front, which the message
// gives already.
snr::messages::Text loaderWords(const std::string& path) {
  const char* words = ::dlerror();
  std::string text = words != nullptr ? words : "";
  if (text.starts_with(path + ": ")) text.erase(0, path.size() + 2);
  return snr::messages::libraryWords(text);
}

Opened openModule() {
  Opened opened;
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (error) {
    opened.whyNot = snr::messages::programPlaceUnknown();
    return opened;
  }
  opened.path = codecModulePath(program.string());
  struct stat status {};
  if (::stat(opened.path.c_str(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
    opened.whyNot = snr::messages::fileNotFound();
    return opened;
  }
  // Every symbol bound now: a module that does not fit the libraries
  // installed is refused here, not by a failed lookup in mid-decode. Its
  // own symbols stay out of the global scope.
  void* module = ::dlopen(opened.path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    opened.whyNot = loaderWords(opened.path);
    return opened;
  }
  const auto entryPoint = reinterpret_cast<SnrCodecEntryPoint>(::dlsym(module, SNR_CODEC_ENTRY_POINT));
  const SnrCodecTable* table = entryPoint != nullptr ? entryPoint() : nullptr;
  // The interface first: only then is the rest of the table known to be
  // there.
  if (table == nullptr || table->interfaceVersion != SNR_CODEC_INTERFACE || table->build == nullptr ||
      std::strcmp(table->build, SNR_CODEC_BUILD) != 0 || table->registerDecoders == nullptr ||
      table->decodeJpeg2000 == nullptr || table->readSiemensImageHeader == nullptr) {
    ::dlclose(module);
    opened.whyNot = snr::messages::moduleOfAnotherBuild();
    return opened;
  }
  // From here on the module stays: the toolkit's list may hold its
  // decoders.
  if (table->registerDecoders() != 0) {
    opened.whyNot = snr::messages::outOfMemory();
    return opened;
  }
  opened.table = table;
  return opened;
}

}  // namespace

std::string codecModulePath(const std::string& programPath) {
  const fs::path program(programPath);
  // A program of this build tree takes the module built beside it, so that
  // tests, benchmarks and fuzzers run what was just built. Any other takes
  // the installed one, found from the folder of the program itself, as the
  // kernel names it (/proc/self/exe): never from the working folder, an
  // environment variable, argv[0] or a search path, so that no one can give
  // the program code to run that is not its own. Whoever can write beside
  // an installed program's prefix can replace the program itself; a
  // program copied elsewhere finds no module and refuses compressed files.
  if (!buildTree().empty() && liesIn(program, buildTree())) return SNR_CODEC_MODULE_BUILD;
  return (program.parent_path() / SNR_CODEC_MODULE_INSTALLED).lexically_normal().string();
}

const SnrCodecTable& codecModule(const std::string& path, const std::string& syntax) {
  static const Opened opened = openModule();
  if (opened.table == nullptr) {
    throw ImageError(path, Refusal::NoDecoder, snr::messages::decoderModule(syntax, opened.path, opened.whyNot));
  }
  return *opened.table;
}

}  // namespace input
