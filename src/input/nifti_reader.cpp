// SPDX-License-Identifier: Apache-2.0
#include "nifti_reader.h"

#include <nifti2_io.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "common/file_io.h"
#include "common/messages.h"
#include "image_error.h"
#include "library_output.h"

namespace input {

namespace {

struct NiftiImageFree {
  void operator()(nifti_image* image) const { nifti_image_free(image); }
};

template <typename T>
void widen(const void* data, std::size_t count, std::vector<double>& out) {
  const auto* typed = static_cast<const T*>(data);
  for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<double>(typed[i]);
}

bool endsWith(const std::string& text, const std::string& tail) {
  if (text.size() < tail.size()) return false;
  for (std::size_t i = 0; i < tail.size(); ++i) {
    const char ch = text[text.size() - tail.size() + i];
    if ((ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch) != tail[i]) return false;
  }
  return true;
}

// NIfTI's world is RAS (x to the right... of the patient's left, y forward);
// DICOM's is LPS: the first two axes change sign.
Affine patientAffine(const nifti_dmat44& ras, double toMillimetres) {
  Affine affine{};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) affine[r][c] = ras.m[r][c];
  }
  for (int c = 0; c < 4; ++c) {
    affine[0][c] = -affine[0][c];
    affine[1][c] = -affine[1][c];
  }
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) affine[r][c] *= toMillimetres;
  }
  return affine;
}

}  // namespace

bool hasNiftiName(const std::string& path) { return endsWith(path, ".nii") || endsWith(path, ".nii.gz"); }

Image readNifti(const std::string& path) {
  // Opened here first, so that a file that cannot be opened gives the reason
  // the system gives.
  { const snr::FileDescriptor file = snr::openRegularFileForReading(path); }

  std::unique_ptr<nifti_image, NiftiImageFree> nifti;
  {
    const LibraryOutputGuard quiet;
    nifti_set_debug_level(0);
    nifti.reset(nifti_image_read(path.c_str(), 1));
  }
  if (!nifti || nifti->data == nullptr) throw ImageError(path, Refusal::NiftiUnreadable);

  const int64_t columns = nifti->nx, rows = nifti->ny;
  const int64_t slices = nifti->dim[0] >= 3 ? nifti->nz : 1;
  const int64_t volumes = nifti->dim[0] >= 4 ? nifti->nt : 1;
  const bool extraAxes = nifti->dim[0] > 4 && (nifti->nu > 1 || nifti->nv > 1 || nifti->nw > 1);
  if (extraAxes || columns < 1 || rows < 1 || slices < 1 || volumes < 1 || columns > 65535 || rows > 65535 ||
      slices > 65535 || volumes > 65535) {
    const std::string axes = std::to_string(nifti->dim[0]) + "D";
    throw ImageError(path, Refusal::NiftiLayout, snr::messages::alike(axes));
  }
  const auto count = static_cast<std::size_t>(columns * rows * slices * volumes);
  std::vector<double> values(count);
  switch (nifti->datatype) {
    case DT_UINT8: widen<std::uint8_t>(nifti->data, count, values); break;
    case DT_INT8: widen<std::int8_t>(nifti->data, count, values); break;
    case DT_INT16: widen<std::int16_t>(nifti->data, count, values); break;
    case DT_UINT16: widen<std::uint16_t>(nifti->data, count, values); break;
    case DT_INT32: widen<std::int32_t>(nifti->data, count, values); break;
    case DT_UINT32: widen<std::uint32_t>(nifti->data, count, values); break;
    case DT_FLOAT32: widen<float>(nifti->data, count, values); break;
    case DT_FLOAT64: widen<double>(nifti->data, count, values); break;
    default: {
      const std::string type = nifti_datatype_string(nifti->datatype);
      throw ImageError(path, Refusal::NiftiLayout, snr::messages::alike(type));
    }
  }
  const double slope = nifti->scl_slope;
  const double intercept = std::isfinite(nifti->scl_inter) ? nifti->scl_inter : 0.0;
  const bool scaled = std::isfinite(slope) && slope != 0.0 && !(slope == 1.0 && intercept == 0.0);
  for (double& value : values) {
    if (scaled) value = slope * value + intercept;
    if (!std::isfinite(value)) throw ImageError(path, Refusal::NiftiLayout, snr::messages::alike("NaN/Inf"));
  }

  Image image;
  image.path = path;
  image.format = Format::Nifti;
  image.columns = static_cast<int>(columns);
  image.rows = static_cast<int>(rows);
  image.niftiSlices = static_cast<int>(slices);
  image.niftiVolumes = static_cast<int>(volumes);
  image.values = snr::Samples::fromValues(std::move(values));

  double toMillimetres = 1.0;
  if (nifti->xyz_units == NIFTI_UNITS_METER) toMillimetres = 1000.0;
  if (nifti->xyz_units == NIFTI_UNITS_MICRON) toMillimetres = 0.001;
  if (nifti->sform_code > 0) {
    image.niftiAffine = patientAffine(nifti->sto_xyz, toMillimetres);
    image.niftiXformCode = nifti->sform_code;
  } else if (nifti->qform_code > 0) {
    image.niftiAffine = patientAffine(nifti->qto_xyz, toMillimetres);
    image.niftiXformCode = nifti->qform_code;
  }
  if (image.niftiAffine) {
    const Affine& a = *image.niftiAffine;
    PlaneGeometry plane;
    const Vec3 alongRow{a[0][0], a[1][0], a[2][0]};
    const Vec3 downColumn{a[0][1], a[1][1], a[2][1]};
    plane.columnSpacing = std::hypot(alongRow[0], alongRow[1], alongRow[2]);
    plane.rowSpacing = std::hypot(downColumn[0], downColumn[1], downColumn[2]);
    if (plane.columnSpacing > 0 && plane.rowSpacing > 0) {
      for (int i = 0; i < 3; ++i) {
        plane.rowDirection[static_cast<std::size_t>(i)] = alongRow[static_cast<std::size_t>(i)] / plane.columnSpacing;
        plane.columnDirection[static_cast<std::size_t>(i)] =
            downColumn[static_cast<std::size_t>(i)] / plane.rowSpacing;
      }
      image.plane = plane;
    }
    image.sliceSpacing = std::hypot(a[0][2], a[1][2], a[2][2]);
  }
  for (int64_t t = 0; t < volumes; ++t) {
    for (int64_t z = 0; z < slices; ++z) {
      Frame frame;
      if (image.niftiAffine) {
        const Affine& a = *image.niftiAffine;
        const auto k = static_cast<double>(z);
        frame.position = Vec3{a[0][2] * k + a[0][3], a[1][2] * k + a[1][3], a[2][2] * k + a[2][3]};
      }
      frame.order.temporalIndex = static_cast<long>(t);
      frame.order.fileName = bareName(path);
      frame.order.frameIndex = static_cast<int>(t * slices + z);
      image.frames.push_back(frame);
    }
  }
  return image;
}

}  // namespace input
