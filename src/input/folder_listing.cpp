// SPDX-License-Identifier: Apache-2.0
#include "folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <algorithm>
#include <cerrno>

#include "common/file_io.h"

namespace input {

namespace {

// Serves both public listings; raise only decides whether a folder that cannot be opened throws or
// gives an empty list.
std::vector<std::string> listing(const std::string& folder, bool raise) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    // Saved at once, since later calls may overwrite errno.
    const int error = errno;
    if (!raise) return names;
    // A folder that is not there is a path that does not exist.
    if (error == ENOENT || error == ENOTDIR) throw snr::ioErrorAt(snr::IoError::kPathNotFound, folder);
    throw snr::ioErrorFromErrno(error, folder);
  }
  const int dirFd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.empty() || name.front() == '.') continue;
    struct stat info {};
    // Flags of 0 follow links, so a link counts as what it points to; a broken link, or an entry
    // removed since readdir, fails here and is passed over.
    if (::fstatat(dirFd, name.c_str(), &info, 0) != 0) continue;
    if (S_ISREG(info.st_mode)) names.push_back(name);
  }
  ::closedir(dir);
  // readdir promises no order. Bytes are compared, not numbers: "10.dcm" comes before "2.dcm".
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::vector<std::string> listFolderFiles(const std::string& folder) { return listing(folder, false); }

std::vector<std::string> listFolderFilesOrRaise(const std::string& folder) { return listing(folder, true); }

// Lists the folder afresh on each call; 0 can also mean that it could not be opened.
int countFolderFiles(const std::string& folder) { return static_cast<int>(listFolderFiles(folder).size()); }

std::string joinPath(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

}  // namespace input
