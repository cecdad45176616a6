// SPDX-License-Identifier: Apache-2.0
#include "window_series.h"

#include <algorithm>

#include "common/errors.h"
#include "common/messages.h"
#include "common/parallel.h"
#include "folder_listing.h"
#include "image_error.h"
#include "image_reader.h"

namespace input {

// Reads the files of one folder side by side into a list in listing order and refuses a folder
// that mixes DICOM files with files without a header. The loader for one file keeps an
// input/output error inside the entry it returns, while any other exception leaves it. The series
// loader then counts both kinds over the finished list, so the mixing check needs every file read
// first.
WindowFile loadWindowFile(const std::string& path) {
  WindowFile file{path, std::nullopt, nullptr};
  try {
    file.image = readImage(path, ReadRules{.windowImage = true});
    file.withoutHeader = file.image->format != Format::Dicom;
  } catch (const snr::IoError& error) {
    file.failure = std::current_exception();
    // Only a file without a header is read from its end.
    file.withoutHeader = error.code() == snr::IoError::kFileTooShort;
  }
  return file;
}

std::vector<WindowFile> loadWindowSeries(const std::string& folder) {
  const std::vector<std::string> names = listFolderFiles(folder);
  std::vector<WindowFile> files(names.size());
  // Read side by side; a refusal names the first such file in listing order.
  snr::parallelFor(names.size(), [&](std::size_t i) { files[i] = loadWindowFile(joinPath(folder, names[i])); });

  const auto isDicom = [](const WindowFile& f) { return f.image && f.image->format == Format::Dicom; };
  const auto isOther = [](const WindowFile& f) { return f.withoutHeader; };
  const auto dicom = std::count_if(files.begin(), files.end(), isDicom);
  const auto other = std::count_if(files.begin(), files.end(), isOther);
  // A file that failed for any reason but its length counts in neither group.
  if (dicom > 0 && other > 0) {
    // On a tie, say 3 and 3, this is false, so the first file without a header is named.
    const bool oddIsDicom = dicom < other;
    const auto odd = std::find_if(files.begin(), files.end(), oddIsDicom ? isDicom : isOther);
    throw ImageError(odd->path, Refusal::MixedKinds, snr::messages::aDicomFile(oddIsDicom));
  }
  return files;
}

}  // namespace input
