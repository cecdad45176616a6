// SPDX-License-Identifier: Apache-2.0
#include "nifti_reader.h"

#include <fcntl.h>
#include <nifti2_io.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <vector>

#include "common/file_io.h"
#include "common/messages.h"
#include "file_identity.h"
#include "image_error.h"
#include "library_output.h"
#include "limits.h"

namespace input {

namespace {

struct NiftiImageFree {
  void operator()(nifti_image* image) const { nifti_image_free(image); }
};

// Only text is folded to lower case, and only its ASCII letters, so tail must be given in lower
// case: "SCAN.NII" ends with ".nii", but nothing ends with ".NII".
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
  // The sign changes in whole rows, the translation in column 3 included, since each row yields
  // one patient coordinate.
  for (int c = 0; c < 4; ++c) {
    affine[0][c] = -affine[0][c];
    affine[1][c] = -affine[1][c];
  }
  // The last row stays as it is: it is the homogeneous row, not a length. With metres, an x
  // translation of 0.09 becomes -0.09 above and -90 mm here.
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
  const Vec3 across = cross(x, y);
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

// The axes of a NIfTI image as the measurement takes them; refused when
// there are more than four or one is empty or longer than 65535.
void checkAxes(const std::string& path, const nifti_image& nifti) {
  // Axes beyond the fourth are accepted as long as their length is 1, since they then add no
  // voxels.
  const bool extraAxes = nifti.dim[0] > 4 && (nifti.nu > 1 || nifti.nv > 1 || nifti.nw > 1);
  // An axis that dim[0] does not count has length 1 here, whatever its field says. voxelsOf and
  // readNifti use the same rule and must stay in step with it.
  const int64_t slices = nifti.dim[0] >= 3 ? nifti.nz : 1;
  const int64_t volumes = nifti.dim[0] >= 4 ? nifti.nt : 1;
  if (extraAxes || nifti.nx < 1 || nifti.ny < 1 || slices < 1 || volumes < 1 || nifti.nx > 65535 || nifti.ny > 65535 ||
      slices > 65535 || volumes > 65535) {
    const std::string axes = std::to_string(nifti.dim[0]) + "D";
    throw ImageError(path, Refusal::NiftiLayout, snr::messages::alike(axes));
  }
  // The types let through here are the ones the switch in readNifti converts. Its default branch
  // reads doubles, so a type added here needs a case there.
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
  // Call this only after checkAxes: with each axis at most 65535, the product of four stays just
  // below 2 to the power 64 and cannot wrap in a 64-bit size_t.
  return static_cast<std::size_t>(nifti.nx) * static_cast<std::size_t>(nifti.ny) * static_cast<std::size_t>(slices) *
         static_cast<std::size_t>(volumes);
}

// Stored values of type T, in the machine's byte order, into out.
template <typename T>
void widen(const std::uint8_t* data, std::size_t count, double* out) {
  for (std::size_t i = 0; i < count; ++i) {
    T value;
    // The bytes have no type of their own; memcpy reads a T from them without breaking alignment
    // or aliasing rules. A double holds each integer type of up to 32 bits exactly.
    std::memcpy(&value, data + i * sizeof(T), sizeof(T));
    out[i] = static_cast<double>(value);
  }
}

// A NIfTI-1 or NIfTI-2 header as the library takes it, from the first bytes
// of a file (read(out, count) gives up to count of them, in turn): nothing
// when it is no NIfTI header. The library converts it into its image (in the
// machine's byte order, the data's order noted).
template <typename Read>
std::unique_ptr<nifti_image, NiftiImageFree> headerFrom(const Read& read, const std::string& path) {
  nifti_2_header bytes{};
  static_assert(sizeof(nifti_2_header) > sizeof(nifti_1_header));
  auto* raw = reinterpret_cast<char*>(&bytes);
  constexpr auto kFirst = static_cast<std::size_t>(sizeof(nifti_1_header));
  if (read(raw, kFirst) != kFirst) return nullptr;
  const int version = nifti_header_version(raw, kFirst);
  if (version == 2) {
    constexpr auto kRest = static_cast<std::size_t>(sizeof(nifti_2_header)) - kFirst;
    if (read(raw + kFirst, kRest) != kRest) return nullptr;
  } else if (version != 1) {
    return nullptr;
  }
  // The library checks a header in the machine's order; its conversion
  // takes the header as stored.
  nifti_2_header checked = bytes;
  std::int32_t declared = 0;
  std::memcpy(&declared, raw, sizeof declared);
  const std::int32_t native = version == 1 ? 348 : 540;
  if (declared != native) swap_nifti_header(&checked, version);
  if (version == 1) {
    nifti_1_header one{};
    std::memcpy(&one, &checked, sizeof one);
    if (!nifti_hdr1_looks_good(&one)) return nullptr;
    std::memcpy(&one, raw, sizeof one);
    return std::unique_ptr<nifti_image, NiftiImageFree>(nifti_convert_n1hdr2nim(one, path.c_str()));
  }
  if (!nifti_hdr2_looks_good(&checked)) return nullptr;
  return std::unique_ptr<nifti_image, NiftiImageFree>(nifti_convert_n2hdr2nim(bytes, path.c_str()));
}

struct GzClose {
  void operator()(gzFile file) const { gzclose(file); }
};

}  // namespace

// The open file and what its reading needs: the data's type, order and
// scaling, where they start, and a reader's place in them.
struct NiftiVolumes::Stream {
  std::string path;
  std::optional<snr::FileDescriptor> file;
  // A compressed file is inflated by zlib, from a descriptor of its own
  // onto the same opening.
  std::unique_ptr<std::remove_pointer_t<gzFile>, GzClose> inflated;
  bool compressed = false;
  std::uint64_t at = 0;  // where a plain file is read next
  int datatype = 0;
  int swapSize = 0;
  bool swap = false;
  std::size_t width = 0;      // bytes a voxel
  std::size_t offset = 0;     // where the data start
  std::size_t voxels = 0;     // of the whole file
  std::size_t perVolume = 0;  // voxels of one volume
  std::size_t dataBytes = 0;
  double slope = 1.0;
  double intercept = 0.0;
  bool scaled = false;
  bool floating = false;

  std::mutex lock;
  std::size_t next = 0;  // the voxel the file is at, from the start of the data
  // Volumes read on the way to a later one, kept for the readers that ask
  // for them next (the volumes of a batch are asked for side by side).
  std::map<std::size_t, std::vector<std::uint8_t>> ahead;

  // Up to count bytes from where the file is, fewer only at its end.
  std::size_t read(char* out, std::size_t count) {
    if (!compressed) {
      const std::size_t got = readAt(*file, path, out, count, static_cast<off_t>(at));
      at += got;
      return got;
    }
    std::size_t have = 0;
    while (have < count) {
      const auto piece = static_cast<unsigned>(std::min<std::size_t>(count - have, std::size_t{1} << 30));
      const int got = gzread(inflated.get(), out + have, piece);
      if (got < 0) throw ImageError(path, Refusal::NiftiUnreadable);
      if (got == 0) break;
      have += static_cast<std::size_t>(got);
    }
    return have;
  }

  // To byte position of the file (inflated); false where it cannot go.
  bool seek(std::size_t position) {
    if (!compressed) {
      at = position;
      return true;
    }
    return gzseek(inflated.get(), static_cast<z_off_t>(position), SEEK_SET) == static_cast<z_off_t>(position);
  }

  // count voxels from voxel first, as stored, into bytes. Under lock.
  void readStored(std::size_t first, std::size_t count, std::uint8_t* bytes) {
    if (first != next) {
      if (!seek(offset + first * width)) throw ImageError(path, Refusal::NiftiUnreadable);
      next = first;
    }
    const std::size_t got = read(reinterpret_cast<char*>(bytes), count * width);
    next = first + got / width;
    if (got < count * width) {
      throw ImageError(path, Refusal::CutShort, snr::messages::bytesPresent(first * width + got, dataBytes));
    }
  }

  // Stored voxels into values, checked, with the file's scaling; first is
  // the first one's index in the file.
  void convert(std::uint8_t* bytes, std::size_t count, std::size_t first, double* out) const {
    if (swap) nifti_swap_Nbytes(static_cast<int64_t>(count), swapSize, bytes);
    switch (datatype) {
      case DT_UINT8:
        widen<std::uint8_t>(bytes, count, out);
        break;
      case DT_INT8:
        widen<std::int8_t>(bytes, count, out);
        break;
      case DT_INT16:
        widen<std::int16_t>(bytes, count, out);
        break;
      case DT_UINT16:
        widen<std::uint16_t>(bytes, count, out);
        break;
      case DT_INT32:
        widen<std::int32_t>(bytes, count, out);
        break;
      case DT_UINT32:
        widen<std::uint32_t>(bytes, count, out);
        break;
      case DT_FLOAT32:
        widen<float>(bytes, count, out);
        break;
      default:
        widen<double>(bytes, count, out);
        break;
    }
    for (std::size_t i = 0; i < count; ++i) {
      double& value = out[i];
      if (floating && !std::isfinite(value)) {
        const std::string what = std::isnan(value) ? "NaN" : "infinity";
        throw ImageError(path, Refusal::NotFinite,
                         snr::messages::alike(what + " at voxel " + std::to_string(first + i)));
      }
      if (scaled) value = slope * value + intercept;
      if (std::isfinite(value) && std::fabs(value) > limits::kLargestValue) {
        char largest[96];
        std::snprintf(largest, sizeof largest, "%g at voxel %zu", limits::kLargestValue, first + i);
        throw ImageError(path, Refusal::ValuesTooLarge, snr::messages::largestValue(largest));
      }
      if (!std::isfinite(value)) {
        char scaling[80];
        std::snprintf(scaling, sizeof scaling, "scl_slope %.9g, scl_inter %.9g", slope, intercept);
        throw ImageError(path, Refusal::NotFinite, snr::messages::alike(scaling));
      }
    }
  }
};

NiftiVolumes::NiftiVolumes(const std::string& path) : stream_(std::make_unique<Stream>()) {
  Stream& stream = *stream_;
  stream.path = path;
  // Opened here, once: a file that cannot be opened gives the reason the
  // system gives, and the header and the data are read from this opening.
  stream.file.emplace(snr::openRegularFileForReading(path));
  struct stat info {};
  if (::fstat(stream.file->get(), &info) != 0) throw snr::ioErrorFromErrno(errno, path);
  const auto fileBytes = static_cast<std::size_t>(info.st_size);
  stream.compressed = nifti_is_gzfile(path.c_str()) != 0;
  if (stream.compressed) {
    const int own = ::fcntl(stream.file->get(), F_DUPFD_CLOEXEC, 0);
    if (own < 0) throw snr::ioErrorFromErrno(errno, path);
    stream.inflated.reset(gzdopen(own, "rb"));
    if (!stream.inflated) {
      ::close(own);
      throw ImageError(path, Refusal::NiftiUnreadable);
    }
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
    nifti = headerFrom([&](char* out, std::size_t count) { return stream.read(out, count); }, path);
  }
  if (!nifti) throw ImageError(path, Refusal::NiftiUnreadable);
  checkAxes(path, *nifti);
  const std::size_t count = voxelsOf(*nifti);
  const std::size_t plane = static_cast<std::size_t>(nifti->nx) * static_cast<std::size_t>(nifti->ny);
  const std::size_t frames = count / plane;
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
  const std::size_t headerBytes =
      nifti->nifti_type == NIFTI_FTYPE_NIFTI2_1 ? sizeof(nifti_2_header) : sizeof(nifti_1_header);
  if (offset < headerBytes) throw ImageError(path, Refusal::NiftiUnreadable);
  const std::size_t dataBytes = count * static_cast<std::size_t>(nifti->nbyper);
  if (stream.compressed) {
    if (offset + dataBytes > limits::expansionAllowance(fileBytes)) {
      throw ImageError(
          path, Refusal::BeyondLimits,
          snr::messages::expandsBeyond(fileBytes, offset + dataBytes, limits::expansionAllowance(fileBytes)));
    }
  } else if (fileBytes < offset + dataBytes) {
    throw ImageError(path, Refusal::CutShort,
                     snr::messages::bytesPresent(fileBytes > offset ? fileBytes - offset : 0, dataBytes));
  }
  if (!stream.seek(offset)) throw ImageError(path, Refusal::NiftiUnreadable);
  stream.datatype = nifti->datatype;
  stream.swapSize = nifti->swapsize;
  stream.swap = nifti->swapsize > 1 && nifti->byteorder != nifti_short_order();
  stream.width = static_cast<std::size_t>(nifti->nbyper);
  stream.offset = offset;
  stream.voxels = count;
  stream.dataBytes = dataBytes;
  stream.next = 0;  // at the data, past the header's extensions
  stream.slope = nifti->scl_slope;
  stream.intercept = std::isfinite(nifti->scl_inter) ? nifti->scl_inter : 0.0;
  stream.scaled =
      std::isfinite(stream.slope) && stream.slope != 0.0 && !(stream.slope == 1.0 && stream.intercept == 0.0);
  stream.floating = nifti->datatype == DT_FLOAT32 || nifti->datatype == DT_FLOAT64;

  const int64_t columns = nifti->nx, rows = nifti->ny;
  const int64_t slices = nifti->dim[0] >= 3 ? nifti->nz : 1;
  const int64_t volumes = nifti->dim[0] >= 4 ? nifti->nt : 1;
  stream.perVolume = plane * static_cast<std::size_t>(slices);

  Image& image = header_;
  image.path = path;
  image.format = Format::Nifti;
  image.columns = static_cast<int>(columns);
  image.rows = static_cast<int>(rows);
  image.niftiSlices = static_cast<int>(slices);
  image.niftiVolumes = static_cast<int>(volumes);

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
    PlaneGeometry planeGeometry;
    const Vec3 alongRow{a[0][0], a[1][0], a[2][0]};
    const Vec3 downColumn{a[0][1], a[1][1], a[2][1]};
    planeGeometry.columnSpacing = std::hypot(alongRow[0], alongRow[1], alongRow[2]);
    planeGeometry.rowSpacing = std::hypot(downColumn[0], downColumn[1], downColumn[2]);
    if (planeGeometry.columnSpacing > 0 && planeGeometry.rowSpacing > 0) {
      for (int i = 0; i < 3; ++i) {
        planeGeometry.rowDirection[static_cast<std::size_t>(i)] =
            alongRow[static_cast<std::size_t>(i)] / planeGeometry.columnSpacing;
        planeGeometry.columnDirection[static_cast<std::size_t>(i)] =
            downColumn[static_cast<std::size_t>(i)] / planeGeometry.rowSpacing;
      }
      image.plane = planeGeometry;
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
}

NiftiVolumes::~NiftiVolumes() = default;

snr::Samples NiftiVolumes::volume(int t) {
  Stream& stream = *stream_;
  const auto index = static_cast<std::size_t>(t);
  const std::size_t first = index * stream.perVolume;
  const std::size_t bytes = stream.perVolume * stream.width;
  std::vector<std::uint8_t> stored;
  {
    const std::lock_guard<std::mutex> held(stream.lock);
    if (const auto kept = stream.ahead.find(index); kept != stream.ahead.end()) {
      stored = std::move(kept->second);
      stream.ahead.erase(kept);
    } else {
      // A compressed file is read on from where it is: the volumes on the
      // way that a batch may ask for are kept, the others passed over.
      constexpr std::size_t kKeptAhead = 16;
      if (stream.compressed && stream.next % stream.perVolume == 0) {
        for (std::size_t on = stream.next / stream.perVolume; on < index; ++on) {
          if (index - on > kKeptAhead) continue;
          std::vector<std::uint8_t>& keep = stream.ahead[on];
          keep.resize(bytes);
          stream.readStored(on * stream.perVolume, stream.perVolume, keep.data());
        }
      }
      stored.resize(bytes);
      stream.readStored(first, stream.perVolume, stored.data());
    }
  }
  std::vector<double> values(stream.perVolume);
  stream.convert(stored.data(), stream.perVolume, first, values.data());
  return snr::Samples::fromValues(std::move(values));
}

Image readNifti(const std::string& path) {
  NiftiVolumes file(path);
  NiftiVolumes::Stream& stream = *file.stream_;
  Image image = file.header();
  std::vector<double> values;
  values.reserve(stream.voxels);
  constexpr std::size_t kChunkVoxels = std::size_t{1} << 17;
  std::vector<std::uint8_t> chunk(std::min(stream.voxels, kChunkVoxels) * stream.width);
  for (std::size_t done = 0; done < stream.voxels;) {
    const std::size_t voxels = std::min(stream.voxels - done, kChunkVoxels);
    stream.readStored(done, voxels, chunk.data());
    values.resize(done + voxels);
    stream.convert(chunk.data(), voxels, done, values.data() + done);
    done += voxels;
  }
  image.values = snr::Samples::fromValues(std::move(values));
  return image;
}

}  // namespace input
