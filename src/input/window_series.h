// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "image.h"

// The images of the windows: one 256 x 256 frame per file.
namespace input {

// One file of a series folder: its image, or the input/output error reading
// it gave. The windows raise that error when their run comes to the file, as
// if it were read only then.
struct WindowFile {
  std::string path;
  std::optional<Image> image;
  std::exception_ptr failure;
  // Known not to be a DICOM file: read as one without a header, or too short
  // for the block such a file holds (a note, say).
  bool withoutHeader = false;
};

// Reads every file of a series folder (listFolderFiles; none when the folder
// cannot be listed) before anything is measured. Raises ImageError, naming
// the file, for the first file in listing order that the windows cannot
// show (readImage with ReadRules::windowImage), and for a folder that mixes
// DICOM files with files without a header, naming the first file of the
// kind there are fewer of (a stray saved map, a note).
std::vector<WindowFile> loadWindowSeries(const std::string& folder);

// Reads one file as the windows show it; the error of a file that cannot
// be read is kept, a refusal raised.
WindowFile loadWindowFile(const std::string& path);

}  // namespace input
