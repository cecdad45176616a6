// SPDX-License-Identifier: Apache-2.0
#include "nifti_reader.h"

#include <nifti2_io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "common/file_io.h"
#include "common/messages.h"
#include "image_error.h"
#include "library_output.h"
#include "limits.h"

namespace input {

namespace {

struct NiftiImageFree {
  void operator()(nifti_image* image) const { nifti_image_free(image); }
};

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

// Why an affine places no voxels (empty when it does): entries that are not
// finite, a voxel of no extent or one absurdly wide, axes that lie in one
// plane (the slice axis only where there are several slices), an origin
// absurdly far.
std::string affineProblem(const Affine& a, std::int64_t slices) {
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) {
      if (!std::isfinite(a[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)])) return "is not finite";
    }
  }
  const auto column = [&a](std::size_t c) { return Vec3{a[0][c], a[1][c], a[2][c]}; };
  const auto length = [](const Vec3& v) { return std::hypot(v[0], v[1], v[2]); };
  const int axes = slices > 1 ? 3 : 2;
  for (int c = 0; c < axes; ++c) {
    const double spacing = length(column(static_cast<std::size_t>(c)));
    if (!(spacing > 1e-6) || spacing > limits::kWidestSpacingMillimetres) return "has a voxel size of no sense";
  }
  const Vec3 x = column(0);
  const Vec3 y = column(1);
  const Vec3 across{x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0]};
  if (length(across) <= 1e-6 * length(x) * length(y)) return "is singular";
  if (axes == 3) {
    const Vec3 z = column(2);
    const double volume = std::fabs(across[0] * z[0] + across[1] * z[1] + across[2] * z[2]);
    if (volume <= 1e-6 * length(x) * length(y) * length(z)) return "is singular";
  }
  if (length(column(3)) > limits::kFarthestMillimetres) return "places its origin absurdly far";
  return {};
}

}  // namespace

bool hasNiftiName(const std::string& path) { return endsWith(path, ".nii") || endsWith(path, ".nii.gz"); }

namespace {

struct Free {
  void operator()(void* block) const { std::free(block); }
};

struct ZnzClose {
  void operator()(znzFile file) const { znzclose(file); }
};

// The axes of a NIfTI image as the measurement takes them; refused when
// there are more than four or one is empty or longer than 65535.
void checkAxes(const std::string& path, const nifti_image& nifti) {
  const bool extraAxes = nifti.dim[0] > 4 && (nifti.nu > 1 || nifti.nv > 1 || nifti.nw > 1);
  const int64_t slices = nifti.dim[0] >= 3 ? nifti.nz : 1;
  const int64_t volumes = nifti.dim[0] >= 4 ? nifti.nt : 1;
  if (extraAxes || nifti.nx < 1 || nifti.ny < 1 || slices < 1 || volumes < 1 || nifti.nx > 65535 || nifti.ny > 65535 ||
      slices > 65535 || volumes > 65535) {
    const std::string axes = std::to_string(nifti.dim[0]) + "D";
    throw ImageError(path, Refusal::NiftiLayout, snr::messages::alike(axes));
  }
  switch (nifti.datatype) {
    case DT_UINT8:
    case DT_INT8:
    case DT_INT16:
    case DT_UINT16:
    case DT_INT32:
    case DT_UINT32:
    case DT_FLOAT32:
    case DT_FLOAT64:
      return;
    default: {
      const std::string type = nifti_datatype_string(nifti.datatype);
      throw ImageError(path, Refusal::NiftiLayout, snr::messages::alike(type));
    }
  }
}

std::size_t voxelsOf(const nifti_image& nifti) {
  const int64_t slices = nifti.dim[0] >= 3 ? nifti.nz : 1;
  const int64_t volumes = nifti.dim[0] >= 4 ? nifti.nt : 1;
  return static_cast<std::size_t>(nifti.nx) * static_cast<std::size_t>(nifti.ny) * static_cast<std::size_t>(slices) *
         static_cast<std::size_t>(volumes);
}

// The header alone, without its extensions or data: what the file declares,
// to be checked before anything is read for it. Nothing when it is no NIfTI
// header.
std::unique_ptr<nifti_image, NiftiImageFree> declaredHeader(const std::string& path) {
  int version = 0;
  const std::unique_ptr<void, Free> header(nifti_read_header(path.c_str(), &version, 1));
  if (!header) return nullptr;
  if (version == 1) {
    return std::unique_ptr<nifti_image, NiftiImageFree>(
        nifti_convert_n1hdr2nim(*static_cast<nifti_1_header*>(header.get()), path.c_str()));
  }
  if (version == 2) {
    return std::unique_ptr<nifti_image, NiftiImageFree>(
        nifti_convert_n2hdr2nim(*static_cast<nifti_2_header*>(header.get()), path.c_str()));
  }
  return nullptr;
}

// Stored values of type T, in the machine's byte order, into out.
template <typename T>
void widen(const std::uint8_t* data, std::size_t count, double* out) {
  for (std::size_t i = 0; i < count; ++i) {
    T value;
    std::memcpy(&value, data + i * sizeof(T), sizeof(T));
    out[i] = static_cast<double>(value);
  }
}

}  // namespace

Image readNifti(const std::string& path) {
  // Opened here first, so that a file that cannot be opened gives the reason
  // the system gives.
  std::size_t fileBytes = 0;
  {
    const snr::FileDescriptor file = snr::openRegularFileForReading(path);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) throw snr::ioErrorFromErrno(errno, path);
    fileBytes = static_cast<std::size_t>(info.st_size);
  }

  // What the header declares is checked before anything is allocated or
  // read for it: the voxels against limits::kMostSamples, the header with its
  // extensions against limits::kMostHeaderBytes, and the data against what
  // the file holds, or for a compressed file against what it may expand to.
  // Reading then stops where the declared data end.
  std::unique_ptr<nifti_image, NiftiImageFree> nifti;
  {
    const LibraryOutputGuard quiet;
    nifti_set_debug_level(0);
    nifti = declaredHeader(path);
  }
  if (!nifti) throw ImageError(path, Refusal::NiftiUnreadable);
  checkAxes(path, *nifti);
  const std::size_t count = voxelsOf(*nifti);
  const std::size_t frames = count / (static_cast<std::size_t>(nifti->nx) * static_cast<std::size_t>(nifti->ny));
  if (frames > limits::kMostFrames) {
    throw ImageError(path, Refusal::BeyondLimits, snr::messages::moreFramesThan(frames, limits::kMostFrames));
  }
  if (count > limits::kMostSamples) {
    throw ImageError(path, Refusal::BeyondLimits, snr::messages::moreSamplesThan(count, limits::kMostSamples));
  }
  if (nifti->iname_offset < 0 || static_cast<std::size_t>(nifti->iname_offset) > limits::kMostHeaderBytes) {
    throw ImageError(path, Refusal::BeyondLimits, snr::messages::headerBeyond(limits::kMostHeaderBytes));
  }
  const auto offset = static_cast<std::size_t>(nifti->iname_offset);
  const std::size_t dataBytes = count * static_cast<std::size_t>(nifti->nbyper);
  if (nifti_is_gzfile(path.c_str())) {
    if (offset + dataBytes > limits::expansionAllowance(fileBytes)) {
      throw ImageError(
          path, Refusal::BeyondLimits,
          snr::messages::expandsBeyond(fileBytes, offset + dataBytes, limits::expansionAllowance(fileBytes)));
    }
  } else if (fileBytes < offset + dataBytes) {
    throw ImageError(path, Refusal::CutShort,
                     snr::messages::bytesPresent(fileBytes > offset ? fileBytes - offset : 0, dataBytes));
  }

  // Now the header with its extensions, and the data as they are stored:
  // the library's own loading puts 0 in place of NaN and infinity, which
  // must be refused instead.
  {
    const LibraryOutputGuard quiet;
    nifti.reset(nifti_image_read(path.c_str(), 0));
  }
  if (!nifti || nifti->iname == nullptr || voxelsOf(*nifti) != count || nifti->iname_offset < 0 ||
      static_cast<std::size_t>(nifti->iname_offset) != offset || nifti->nbyper * count != dataBytes) {
    throw ImageError(path, Refusal::NiftiUnreadable);
  }
  checkAxes(path, *nifti);
  std::unique_ptr<std::remove_pointer_t<znzFile>, ZnzClose> data;
  {
    const LibraryOutputGuard quiet;
    data.reset(znzopen(nifti->iname, "rb", nifti_is_gzfile(nifti->iname)));
    if (data && znzseek(data.get(), static_cast<long>(offset), SEEK_SET) < 0) data.reset();
  }
  if (!data) throw ImageError(path, Refusal::NiftiUnreadable);

  const double slope = nifti->scl_slope;
  const double intercept = std::isfinite(nifti->scl_inter) ? nifti->scl_inter : 0.0;
  const bool scaled = std::isfinite(slope) && slope != 0.0 && !(slope == 1.0 && intercept == 0.0);
  const bool floating = nifti->datatype == DT_FLOAT32 || nifti->datatype == DT_FLOAT64;
  const bool swap = nifti->swapsize > 1 && nifti->byteorder != nifti_short_order();
  const auto width = static_cast<std::size_t>(nifti->nbyper);
  std::vector<double> values;
  values.reserve(count);
  constexpr std::size_t kChunkVoxels = std::size_t{1} << 17;
  std::vector<std::uint8_t> chunk(std::min(count, kChunkVoxels) * width);
  for (std::size_t done = 0; done < count;) {
    const std::size_t voxels = std::min(count - done, kChunkVoxels);
    std::size_t got = 0;
    {
      const LibraryOutputGuard quiet;
      got = znzread(chunk.data(), 1, voxels * width, data.get());
    }
    if (got < voxels * width) {
      throw ImageError(path, Refusal::CutShort, snr::messages::bytesPresent(done * width + got, dataBytes));
    }
    if (swap) nifti_swap_Nbytes(static_cast<int64_t>(voxels), nifti->swapsize, chunk.data());
    values.resize(done + voxels);
    double* out = values.data() + done;
    switch (nifti->datatype) {
      case DT_UINT8:
        widen<std::uint8_t>(chunk.data(), voxels, out);
        break;
      case DT_INT8:
        widen<std::int8_t>(chunk.data(), voxels, out);
        break;
      case DT_INT16:
        widen<std::int16_t>(chunk.data(), voxels, out);
        break;
      case DT_UINT16:
        widen<std::uint16_t>(chunk.data(), voxels, out);
        break;
      case DT_INT32:
        widen<std::int32_t>(chunk.data(), voxels, out);
        break;
      case DT_UINT32:
        widen<std::uint32_t>(chunk.data(), voxels, out);
        break;
      case DT_FLOAT32:
        widen<float>(chunk.data(), voxels, out);
        break;
      default:
        widen<double>(chunk.data(), voxels, out);
        break;
    }
    for (std::size_t i = 0; i < voxels; ++i) {
      double& value = out[i];
      if (floating && !std::isfinite(value)) {
        const std::string what = std::isnan(value) ? "NaN" : "infinity";
        throw ImageError(path, Refusal::NotFinite,
                         snr::messages::alike(what + " at voxel " + std::to_string(done + i)));
      }
      if (scaled) value = slope * value + intercept;
      if (std::isfinite(value) && std::fabs(value) > limits::kLargestValue) {
        char largest[96];
        std::snprintf(largest, sizeof largest, "%g at voxel %zu", limits::kLargestValue, done + i);
        throw ImageError(path, Refusal::ValuesTooLarge, snr::messages::largestValue(largest));
      }
      if (!std::isfinite(value)) {
        char scaling[80];
        std::snprintf(scaling, sizeof scaling, "scl_slope %.9g, scl_inter %.9g", slope, intercept);
        throw ImageError(path, Refusal::NotFinite, snr::messages::alike(scaling));
      }
    }
    done += voxels;
  }
  const int64_t columns = nifti->nx, rows = nifti->ny;
  const int64_t slices = nifti->dim[0] >= 3 ? nifti->nz : 1;
  const int64_t volumes = nifti->dim[0] >= 4 ? nifti->nt : 1;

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
  // The sform where it places the voxels, else the qform, as the format
  // says; a file whose affines both claim to place them and neither does is
  // refused.
  std::string unusable;
  if (nifti->sform_code > 0) {
    const Affine sform = patientAffine(nifti->sto_xyz, toMillimetres);
    if (const std::string why = affineProblem(sform, slices); why.empty()) {
      image.niftiAffine = sform;
      image.niftiXformCode = nifti->sform_code;
    } else {
      unusable = "sform " + why;
    }
  }
  if (!image.niftiAffine && nifti->qform_code > 0) {
    const Affine qform = patientAffine(nifti->qto_xyz, toMillimetres);
    std::string why = affineProblem(qform, slices);
    for (int k = 1; k <= 3 && why.empty(); ++k) {
      if (!std::isfinite(nifti->pixdim[k])) why = "has a pixdim that is not a number";
    }
    if (why.empty()) {
      image.niftiAffine = qform;
      image.niftiXformCode = nifti->qform_code;
    } else {
      unusable += (unusable.empty() ? "" : "; ") + ("qform " + why);
    }
  }
  if (!image.niftiAffine && !unusable.empty()) {
    throw ImageError(path, Refusal::NotAGeometry, snr::messages::niftiAffineUnusable(unusable));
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
        plane.columnDirection[static_cast<std::size_t>(i)] = downColumn[static_cast<std::size_t>(i)] / plane.rowSpacing;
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
