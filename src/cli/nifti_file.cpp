// SPDX-License-Identifier: Apache-2.0
#include "nifti_file.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include <nifti2_io.h>

#include "output_folder.h"

namespace cli {

namespace {

struct NiftiImageFree {
  void operator()(nifti_image* image) const { nifti_image_free(image); }
};

static_assert(sizeof(nifti_1_header) == 348, "a NIfTI-1 header is 348 bytes");

}  // namespace

void writeNiftiMap(const std::string& path, const snr::Map& values, const std::string& description) {
  // The library forms the header; the file is written here. The library's
  // own writer prints its failures on standard error and reports only that
  // it failed, where the system's reason is wanted.
  nifti_set_debug_level(0);
  const int64_t dims[8] = {3, snr::kMapSize, snr::kMapSize, 1, 1, 1, 1, 1};
  const std::unique_ptr<nifti_image, NiftiImageFree> image(nifti_make_new_nim(dims, DT_FLOAT64, 0));
  if (!image) throw std::bad_alloc();
  image->nifti_type = NIFTI_FTYPE_NIFTI1_1;
  image->dx = image->dy = image->dz = 1.0;
  image->pixdim[1] = image->pixdim[2] = image->pixdim[3] = 1.0;
  image->xyz_units = NIFTI_UNITS_MM;
  image->scl_slope = 0.0;  // no scaling: the values as they stand
  image->scl_inter = 0.0;
  std::strncpy(image->descrip, description.c_str(), sizeof image->descrip - 1);
  nifti_set_iname_offset(image.get(), 1);

  nifti_1_header header{};
  if (nifti_convert_nim2n1hdr(image.get(), &header) != 0 || header.vox_offset != 352.0f) {
    throw std::runtime_error("cannot form the NIfTI header of " + path);
  }
  // Header, the four bytes that say no extension follows, then the voxels:
  // a Map is row after row, column index fastest, the voxel order of NIfTI.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kNiftiFileBytes), 0);
  std::memcpy(bytes.data(), &header, sizeof header);
  std::memcpy(bytes.data() + 352, values.data(), sizeof(snr::Map));
  writeNewFile(path, bytes);
}

}  // namespace cli
