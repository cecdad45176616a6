// SPDX-License-Identifier: Apache-2.0
#include "nifti_file.h"

#include <nifti2_io.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "common/errors.h"
#include "common/messages.h"

namespace output {

namespace {

struct NiftiImageFree {
  void operator()(nifti_image* image) const { nifti_image_free(image); }
};

static_assert(sizeof(nifti_1_header) == 348, "a NIfTI-1 header is 348 bytes");
constexpr std::size_t kVoxelOffset = 352;  // the header and the four bytes that say no extension follows

// DICOM's patient coordinates (LPS) to NIfTI's (RAS): the first two axes
// change sign.
nifti_dmat44 rasOf(const input::Affine& lps) {
  nifti_dmat44 ras{};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      const double sign = r < 2 ? -1.0 : 1.0;
      ras.m[r][c] = (r < 3 ? sign : 1.0) * lps[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
    }
  }
  return ras;
}

std::vector<std::uint8_t> gzipped(const std::vector<std::uint8_t>& bytes) {
  z_stream stream{};
  // Window bits 15 + 16: the gzip format. A fast level: maps of doubles
  // shrink well even so, and the time goes to the measurement.
  if (deflateInit2(&stream, 3, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::bad_alloc();
  std::vector<std::uint8_t> out(deflateBound(&stream, static_cast<uLong>(bytes.size())));
  stream.next_in = const_cast<Bytef*>(bytes.data());
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  const std::size_t size = stream.total_out;
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw snr::Failure({}, snr::messages::niftiNotCompressed());
  out.resize(size);
  return out;
}

}  // namespace

std::vector<std::uint8_t> niftiHeaderBytes(std::size_t voxels, const input::VolumeGeometry& geometry,
                                           const std::string& description, bool float32) {
  // The library forms the header; the bytes are ours to write. Its own
  // writer prints its failures on standard error and reports only that it
  // failed, where the system's reason is wanted.
  nifti_set_debug_level(0);
  const int64_t dims[8] = {3, geometry.columns, geometry.rows, geometry.slices, 1, 1, 1, 1};
  const std::unique_ptr<nifti_image, NiftiImageFree> image(
      nifti_make_new_nim(dims, float32 ? DT_FLOAT32 : DT_FLOAT64, 0));
  if (!image) throw std::bad_alloc();
  image->nifti_type = NIFTI_FTYPE_NIFTI1_1;
  image->xyz_units = NIFTI_UNITS_MM;
  image->scl_slope = 0.0;  // no scaling: the values as they stand
  image->scl_inter = 0.0;
  std::strncpy(image->descrip, description.c_str(), sizeof image->descrip - 1);
  nifti_set_iname_offset(image.get(), 1);
  image->dx = image->dy = image->dz = 1.0;
  image->pixdim[1] = image->pixdim[2] = image->pixdim[3] = 1.0;
  if (geometry.affine) {
    const nifti_dmat44 ras = rasOf(*geometry.affine);
    image->sform_code = geometry.xformCode;
    image->sto_xyz = ras;
    image->qform_code = geometry.xformCode;
    // The qform holds a rotation, voxel sizes and a sign; an affine with
    // shear (a gantry tilt) keeps it exactly only in the sform.
    nifti_dmat44_to_quatern(ras, &image->quatern_b, &image->quatern_c, &image->quatern_d, &image->qoffset_x,
                            &image->qoffset_y, &image->qoffset_z, &image->dx, &image->dy, &image->dz, &image->qfac);
    image->qto_xyz =
        nifti_quatern_to_dmat44(image->quatern_b, image->quatern_c, image->quatern_d, image->qoffset_x,
                                image->qoffset_y, image->qoffset_z, image->dx, image->dy, image->dz, image->qfac);
    image->pixdim[0] = image->qfac;
    image->pixdim[1] = image->dx;
    image->pixdim[2] = image->dy;
    image->pixdim[3] = image->dz;
  }

  nifti_1_header header{};
  if (nifti_convert_nim2n1hdr(image.get(), &header) != 0 || header.vox_offset != static_cast<float>(kVoxelOffset)) {
    throw snr::Failure({}, snr::messages::niftiHeaderNotFormed());
  }
  if (static_cast<std::size_t>(header.dim[1]) * static_cast<std::size_t>(header.dim[2]) *
          static_cast<std::size_t>(header.dim[3]) !=
      voxels) {
    throw snr::Failure({}, snr::messages::niftiHeaderMismatch());
  }
  std::vector<std::uint8_t> bytes(kVoxelOffset, 0);
  std::memcpy(bytes.data(), &header, sizeof header);
  return bytes;
}

std::vector<float> float32Values(std::span<const double> values) {
  std::vector<float> narrow(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) narrow[i] = static_cast<float>(values[i]);
  return narrow;
}

std::vector<std::uint8_t> niftiFileBytes(std::span<const double> values, const input::VolumeGeometry& geometry,
                                         const std::string& description, bool gzip, bool float32) {
  std::vector<std::uint8_t> bytes = niftiHeaderBytes(values.size(), geometry, description, float32);
  if (float32) {
    const std::vector<float> narrow = float32Values(values);
    const auto* voxels = reinterpret_cast<const std::uint8_t*>(narrow.data());
    bytes.insert(bytes.end(), voxels, voxels + narrow.size() * sizeof(float));
  } else {
    const auto* voxels = reinterpret_cast<const std::uint8_t*>(values.data());
    bytes.insert(bytes.end(), voxels, voxels + values.size_bytes());
  }
  return gzip ? gzipped(bytes) : bytes;
}

}  // namespace output
