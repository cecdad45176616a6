// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <vector>

namespace input {

// The image files of a series folder, in ascending byte order of their names.
// Hidden entries (names beginning with ".") and anything that is neither a
// regular file nor a folder (pipes, sockets, devices, broken links) are left
// out, and so are sub-folders; a link to a regular file counts as a file. A
// folder that cannot be listed gives no files.
std::vector<std::string> listFolderFiles(const std::string& folder);

// The same, for a folder that must be there: one that cannot be listed
// raises snr::IoError naming it (a missing one code 3, one that cannot be
// read code 5).
std::vector<std::string> listFolderFilesOrRaise(const std::string& folder);

// The number of files listFolderFiles returns.
int countFolderFiles(const std::string& folder);

// folder + "/" + name, without doubling a trailing "/".
std::string joinPath(const std::string& folder, const std::string& name);

}  // namespace input
