// SPDX-License-Identifier: Apache-2.0
// The floor a consecutive g-run of snrmap is measured against: the same job
// done the plainest way a program can do it with the same DICOM library.
//
//   one_read_job SERIES SERIES_PI R OUTDIR
//
// SERIES is a folder of single-frame files or one multi-frame file. Each file
// is read once: its header walked up to the pixel data, the DICOM library
// reading each element's tag and length, for the values the measurement
// needs (the layout, rescale, position, orientation, spacing, series and the
// order of acquisition; 22 elements), its pixels
// taken from the same bytes (a large file's frames read one after the other
// behind its header). Per cell the sum and the sum of squares are formed in
// 64-bit integers, so the order of the files does not matter; the frames are
// grouped into slices by their position along the normal; the nine maps are
// written as NIfTI-1 files of 64-bit floats. One thread per series. Only
// the files of the benchmark series are taken (uncompressed little endian,
// integer values without rescale): anything else is refused.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcistrmb.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <fcntl.h>
#include <nifti2_io.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "input/dicom_toolkit.h"

namespace {

__extension__ using Wide = __int128;

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

struct OrderKey {
  std::string dateTime;
  long acquisition = 0;
  long instance = 0;
  std::string name;
  long frame = 0;
  bool operator<(const OrderKey& o) const {
    return std::tie(dateTime, acquisition, instance, name, frame) <
           std::tie(o.dateTime, o.acquisition, o.instance, o.name, o.frame);
  }
};

struct Slice {
  double distance = 0;
  double position[3] = {0, 0, 0};
  long count = 0;
  std::vector<std::int64_t> sum;
  std::vector<std::int64_t> squares;
  std::vector<std::int16_t> last;  // the frame last in the order of acquisition
  OrderKey lastKey;
  bool any = false;
};

struct Series {
  int rows = 0;
  int columns = 0;
  double orientation[6] = {1, 0, 0, 0, 1, 0};
  double spacing[2] = {1, 1};
  double origin[3] = {0, 0, 0};
  double sliceGap = 1;
  std::vector<Slice> slices;
};

// The header's values the measurement takes.
struct Header {
  int rows = 0, columns = 0, frames = 1, bitsAllocated = 0, bitsStored = 0, highBit = 0, signedValues = 0;
  double slope = 1, intercept = 0;
  double position[3] = {0, 0, 0};
  double orientation[6] = {1, 0, 0, 0, 1, 0};
  double spacing[2] = {1, 1};
  double thickness = 0, between = 0;
  OrderKey key;
  std::size_t valueStart = 0;
};

// Reads the tag and length of the element a stream is at, as the library
// reads them inside a data set.
class ElementReader : public DcmDataset {
 public:
  using DcmItem::readTagAndLength;
};

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

// The k-th number of a multi-valued decimal text, if there is one.
bool numberAt(std::string_view text, std::size_t k, double& out) {
  for (std::size_t i = 0; i < k; ++i) {
    const std::size_t slash = text.find('\\');
    if (slash == std::string_view::npos) return false;
    text.remove_prefix(slash + 1);
  }
  const std::string value(trimmed(text.substr(0, text.find('\\'))));
  if (value.empty()) return false;
  char* end = nullptr;
  out = std::strtod(value.c_str(), &end);
  return end != value.c_str();
}

// The header walked element by element by the library's own reading of tags
// and lengths: the values taken are those of the data set's top level; every
// other value, sequences and private blocks among them, is skipped unread.
Header headerOf(const std::string& path, const char* bytes, std::size_t have) {
  if (have < 132 || std::memcmp(bytes + 128, "DICM", 4) != 0) fail(path + ": no DICOM file");
  DcmInputBufferStream stream;
  stream.setBuffer(bytes, static_cast<offile_off_t>(have));
  stream.setEos();
  stream.skip(132);
  ElementReader reader;
  E_TransferSyntax xfer = EXS_LittleEndianExplicit;
  bool meta = true;
  int depth = 0;
  Header h;
  std::string syntax;
  std::string date;
  std::string time;
  const auto text = [&](Uint32 length) {
    std::string value(static_cast<std::size_t>(length), '\0');
    if (stream.read(value.data(), length) != length) fail(path + ": cut short");
    return std::string(trimmed(value));
  };
  for (;;) {
    if (stream.eos()) fail(path + ": no pixel data");
    stream.mark();
    DcmTag tag;
    Uint32 length = 0;
    Uint32 headerBytes = 0;
    if (reader.readTagAndLength(stream, xfer, tag, length, headerBytes).bad()) fail(path + ": unreadable header");
    if (meta && tag.getGTag() != 0x0002) {
      // The meta information ends: the data set in its own syntax.
      meta = false;
      xfer = DcmXfer(syntax.c_str()).getXfer();
      const DcmXfer found(xfer);
      if (found.isEncapsulated() || found.getByteOrder() != EBO_LittleEndian ||
          found.getStreamCompression() != ESC_none) {
        fail(path + ": not uncompressed little endian");
      }
      stream.putback();
      continue;
    }
    const DcmTagKey key = tag.getXTag();
    if (key == DCM_PixelData && depth == 0) break;
    if (key == DCM_Item || key == DCM_ItemDelimitationItem) {
      if (key == DCM_Item && length != DCM_UndefinedLength) stream.skip(length);
      continue;
    }
    if (key == DCM_SequenceDelimitationItem) {
      --depth;
      continue;
    }
    if (length == DCM_UndefinedLength) {
      ++depth;  // a sequence, its items follow
      continue;
    }
    if (depth != 0) {
      stream.skip(length);
      continue;
    }
    const auto unsigned16 = [&](int& out) {
      Uint8 two[2] = {0, 0};
      if (length != 2 || stream.read(two, 2) != 2) fail(path + ": odd " + tag.getTagName());
      out = two[0] | (two[1] << 8);
    };
    double number = 0;
    if (key == DCM_TransferSyntaxUID) {
      syntax = text(length);
    } else if (key == DCM_Rows) {
      unsigned16(h.rows);
    } else if (key == DCM_Columns) {
      unsigned16(h.columns);
    } else if (key == DCM_BitsAllocated) {
      unsigned16(h.bitsAllocated);
    } else if (key == DCM_BitsStored) {
      unsigned16(h.bitsStored);
    } else if (key == DCM_HighBit) {
      unsigned16(h.highBit);
    } else if (key == DCM_PixelRepresentation) {
      unsigned16(h.signedValues);
    } else if (key == DCM_SamplesPerPixel) {
      int samples = 0;
      unsigned16(samples);
      if (samples != 1) fail(path + ": not grey");
    } else if (key == DCM_PhotometricInterpretation) {
      const std::string value = text(length);
      if (value != "MONOCHROME2" && value != "MONOCHROME1") fail(path + ": not grey");
    } else if (key == DCM_NumberOfFrames) {
      if (numberAt(text(length), 0, number)) h.frames = static_cast<int>(number);
    } else if (key == DCM_RescaleSlope) {
      if (numberAt(text(length), 0, number)) h.slope = number;
    } else if (key == DCM_RescaleIntercept) {
      if (numberAt(text(length), 0, number)) h.intercept = number;
    } else if (key == DCM_ImagePositionPatient) {
      const std::string value = text(length);
      for (std::size_t k = 0; k < 3; ++k) numberAt(value, k, h.position[k]);
    } else if (key == DCM_ImageOrientationPatient) {
      const std::string value = text(length);
      for (std::size_t k = 0; k < 6; ++k) numberAt(value, k, h.orientation[k]);
    } else if (key == DCM_PixelSpacing) {
      const std::string value = text(length);
      for (std::size_t k = 0; k < 2; ++k) numberAt(value, k, h.spacing[k]);
    } else if (key == DCM_SliceThickness) {
      numberAt(text(length), 0, h.thickness);
    } else if (key == DCM_SpacingBetweenSlices) {
      numberAt(text(length), 0, h.between);
    } else if (key == DCM_AcquisitionDate) {
      date = text(length);
    } else if (key == DCM_AcquisitionTime) {
      time = text(length);
    } else if (key == DCM_AcquisitionNumber) {
      if (numberAt(text(length), 0, number)) h.key.acquisition = static_cast<long>(number);
    } else if (key == DCM_InstanceNumber) {
      if (numberAt(text(length), 0, number)) h.key.instance = static_cast<long>(number);
    } else if (key == DCM_SeriesInstanceUID) {
      text(length);  // one series per folder here
    } else {
      stream.skip(length);
    }
  }
  if (h.rows == 0 || h.columns == 0 || h.bitsAllocated != 16) fail(path + ": not 16-bit grey");
  if (h.bitsStored == 0) h.bitsStored = 16;
  if (h.highBit == 0) h.highBit = h.bitsStored - 1;
  if (h.slope != 1 || h.intercept != 0) fail(path + ": rescaled values");
  h.key.dateTime = date + time;
  h.valueStart = static_cast<std::size_t>(stream.tell());
  return h;
}

// Built for the vector units the machine has, as snrmap's sums are.
[[gnu::target_clones("avx512f", "avx2", "default")]] void accumulate(const std::int16_t* values, std::size_t cells,
                                                                     std::int64_t* sum, std::int64_t* squares) {
  for (std::size_t c = 0; c < cells; ++c) {
    const std::int32_t v = values[c];
    sum[c] += v;
    squares[c] += v * v;
  }
}

class Reader {
 public:
  explicit Reader(Series& series) : series_(series) {}

  void file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail(path + ": " + std::strerror(errno));
    struct stat info {};
    ::fstat(fd, &info);
    const auto size = static_cast<std::size_t>(info.st_size);
    // The whole of a small file in one read; of a large one, its first part,
    // then frame after frame.
    constexpr std::size_t kWhole = 8 << 20;
    const std::size_t first = std::min(size, kWhole);
    if (buffer_.size() < first) buffer_.resize(first);
    const std::size_t have = readAt(fd, path, buffer_.data(), first, 0);
    Header h = headerOf(path, buffer_.data(), have);
    h.key.name = std::filesystem::path(path).filename();
    const std::size_t frameBytes = static_cast<std::size_t>(h.rows) * static_cast<std::size_t>(h.columns) * 2;
    if (h.valueStart + frameBytes * static_cast<std::size_t>(h.frames) > size) fail(path + ": cut short");
    for (int f = 0; f < h.frames; ++f) {
      const std::size_t at = h.valueStart + frameBytes * static_cast<std::size_t>(f);
      const char* words = nullptr;
      if (at + frameBytes <= have) {
        words = buffer_.data() + at;
      } else {
        if (frame_.size() < frameBytes) frame_.resize(frameBytes);
        readAt(fd, path, frame_.data(), frameBytes, static_cast<off_t>(at));
        words = frame_.data();
      }
      h.key.frame = f;
      add(h, reinterpret_cast<const std::uint16_t*>(words));
    }
    ::close(fd);
  }

 private:
  static std::size_t readAt(int fd, const std::string& path, char* out, std::size_t count, off_t offset) {
    std::size_t have = 0;
    while (have < count) {
      const ssize_t got = ::pread(fd, out + have, count - have, offset + static_cast<off_t>(have));
      if (got < 0) fail(path + ": " + std::strerror(errno));
      if (got == 0) break;
      have += static_cast<std::size_t>(got);
    }
    return have;
  }

  void add(const Header& h, const std::uint16_t* words) {
    Series& s = series_;
    if (s.slices.empty()) {
      s.rows = h.rows;
      s.columns = h.columns;
      std::copy(h.orientation, h.orientation + 6, s.orientation);
      std::copy(h.spacing, h.spacing + 2, s.spacing);
      s.sliceGap = h.between > 0 ? h.between : (h.thickness > 0 ? h.thickness : 1);
    } else if (h.rows != s.rows || h.columns != s.columns) {
      fail("files of different sizes");
    }
    const double* o = s.orientation;
    const double normal[3] = {o[1] * o[5] - o[2] * o[4], o[2] * o[3] - o[0] * o[5], o[0] * o[4] - o[1] * o[3]};
    // A multi-frame file without per-frame positions: every frame at the first.
    const double distance = h.position[0] * normal[0] + h.position[1] * normal[1] + h.position[2] * normal[2];
    auto slice = std::find_if(s.slices.begin(), s.slices.end(),
                              [&](const Slice& x) { return std::fabs(x.distance - distance) <= 0.01; });
    const std::size_t cells = static_cast<std::size_t>(h.rows) * static_cast<std::size_t>(h.columns);
    if (slice == s.slices.end()) {
      Slice fresh;
      fresh.distance = distance;
      std::copy(h.position, h.position + 3, fresh.position);
      fresh.sum.assign(cells, 0);
      fresh.squares.assign(cells, 0);
      fresh.last.assign(cells, 0);
      s.slices.push_back(std::move(fresh));
      slice = s.slices.end() - 1;
    }
    const int shift = 15 - h.highBit;
    const int down = 16 - h.bitsStored;
    thread_local std::vector<std::int16_t> values;
    values.resize(cells);
    std::int16_t* value = values.data();
    // The stored bits shifted to the top and back, with or without the sign.
    if (h.signedValues != 0) {
      for (std::size_t c = 0; c < cells; ++c) {
        value[c] = static_cast<std::int16_t>(static_cast<std::int16_t>(words[c] << shift) >> down);
      }
    } else {
      for (std::size_t c = 0; c < cells; ++c) {
        value[c] = static_cast<std::int16_t>(static_cast<std::uint16_t>(words[c] << shift) >> down);
      }
    }
    accumulate(value, cells, slice->sum.data(), slice->squares.data());
    ++slice->count;
    if (!slice->any || slice->lastKey < h.key) {
      slice->any = true;
      slice->lastKey = h.key;
      slice->last = values;
    }
  }

  Series& series_;
  std::vector<char> buffer_;
  std::vector<char> frame_;
};

Series readSeries(const std::string& path) {
  Series series;
  Reader reader(series);
  if (std::filesystem::is_directory(path)) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
      if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') names.push_back(entry.path());
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) reader.file(name);
  } else {
    reader.file(path);
  }
  if (series.slices.empty()) fail(path + ": no images");
  std::sort(series.slices.begin(), series.slices.end(),
            [](const Slice& a, const Slice& b) { return a.distance < b.distance; });
  for (const Slice& slice : series.slices) {
    if (slice.count != series.slices.front().count || slice.count < 2) fail(path + ": uneven or too few repetitions");
  }
  std::copy(series.slices.front().position, series.slices.front().position + 3, series.origin);
  if (series.slices.size() > 1) {
    series.sliceGap = (series.slices.back().distance - series.slices.front().distance) /
                      static_cast<double>(series.slices.size() - 1);
  }
  return series;
}

// The four maps of a series: representative image, signal, noise, SNR.
std::vector<std::vector<double>> mapsOf(const Series& s) {
  const std::size_t plane = static_cast<std::size_t>(s.rows) * static_cast<std::size_t>(s.columns);
  const std::size_t cells = plane * s.slices.size();
  std::vector<std::vector<double>> maps(4, std::vector<double>(cells, 0.0));
  for (std::size_t k = 0; k < s.slices.size(); ++k) {
    const Slice& slice = s.slices[k];
    const auto n = static_cast<Wide>(slice.count);
    for (std::size_t c = 0; c < plane; ++c) {
      const std::size_t at = k * plane + c;
      maps[0][at] = slice.last[c];
      const double mean = static_cast<double>(slice.sum[c]) / static_cast<double>(slice.count);
      // n times the sum of the squared deviations from the mean, exactly.
      const Wide spread = n * slice.squares[c] - static_cast<Wide>(slice.sum[c]) * slice.sum[c];
      const double deviations = static_cast<double>(spread) / static_cast<double>(slice.count);
      const double noise = std::sqrt(deviations / static_cast<double>(slice.count - 1));
      maps[1][at] = mean;
      maps[2][at] = noise;
      maps[3][at] = noise != 0.0 ? mean / noise : 0.0;
    }
  }
  return maps;
}

void writeNifti(const std::string& path, const std::vector<double>& values, const Series& s) {
  const int64_t dims[8] = {3, s.columns, s.rows, static_cast<int64_t>(s.slices.size()), 1, 1, 1, 1};
  nifti_image* image = nifti_make_new_nim(dims, DT_FLOAT64, 0);
  if (image == nullptr) fail("no memory");
  image->nifti_type = NIFTI_FTYPE_NIFTI1_1;
  image->xyz_units = NIFTI_UNITS_MM;
  nifti_set_iname_offset(image, 1);
  // DICOM's patient coordinates turned into NIfTI's (x and y negated).
  const double* o = s.orientation;
  const double normal[3] = {o[1] * o[5] - o[2] * o[4], o[2] * o[3] - o[0] * o[5], o[0] * o[4] - o[1] * o[3]};
  nifti_dmat44 ras{};
  for (int i = 0; i < 3; ++i) {
    const double sign = i < 2 ? -1.0 : 1.0;
    ras.m[i][0] = sign * o[i] * s.spacing[1];
    ras.m[i][1] = sign * o[3 + i] * s.spacing[0];
    ras.m[i][2] = sign * normal[i] * s.sliceGap;
    ras.m[i][3] = sign * s.origin[i];
  }
  ras.m[3][3] = 1;
  image->sform_code = image->qform_code = NIFTI_XFORM_SCANNER_ANAT;
  image->sto_xyz = ras;
  nifti_dmat44_to_quatern(ras, &image->quatern_b, &image->quatern_c, &image->quatern_d, &image->qoffset_x,
                          &image->qoffset_y, &image->qoffset_z, &image->dx, &image->dy, &image->dz, &image->qfac);
  image->pixdim[0] = image->qfac;
  image->pixdim[1] = image->dx;
  image->pixdim[2] = image->dy;
  image->pixdim[3] = image->dz;
  nifti_1_header header{};
  nifti_convert_nim2n1hdr(image, &header);
  nifti_image_free(image);
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) fail(path + ": " + std::strerror(errno));
  const char extension[4] = {0, 0, 0, 0};
  const bool written = std::fwrite(&header, sizeof header, 1, out) == 1 && std::fwrite(extension, 4, 1, out) == 1 &&
                       std::fwrite(values.data(), sizeof(double), values.size(), out) == values.size();
  if (std::fclose(out) != 0 || !written) fail(path + ": cannot write");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: one_read_job SERIES SERIES_PI R OUTDIR\n");
    return 2;
  }
  try {
    input::prepareDicomToolkit();
    const double r = std::stod(argv[3]);
    const std::string out = argv[4];
    std::filesystem::create_directories(out);
    Series series;
    Series seriesPI;
    std::exception_ptr failure;
    std::thread second([&] {
      try {
        seriesPI = readSeries(argv[2]);
      } catch (...) {
        failure = std::current_exception();
      }
    });
    std::exception_ptr firstFailure;
    try {
      series = readSeries(argv[1]);
    } catch (...) {
      firstFailure = std::current_exception();
    }
    second.join();
    if (firstFailure) std::rethrow_exception(firstFailure);
    if (failure) std::rethrow_exception(failure);
    if (series.rows != seriesPI.rows || series.columns != seriesPI.columns ||
        series.slices.size() != seriesPI.slices.size()) {
      fail("the series differ in shape");
    }
    std::vector<std::vector<double>> maps = mapsOf(series);
    std::vector<std::vector<double>> mapsPI = mapsOf(seriesPI);
    std::vector<double> g(maps[3].size(), 0.0);
    const double root = std::sqrt(r);
    for (std::size_t c = 0; c < g.size(); ++c) {
      if (mapsPI[3][c] != 0.0) g[c] = maps[3][c] / (root * mapsPI[3][c]);
    }
    const char* names[] = {"repImage", "signalMap", "noiseMap", "snrMap"};
    for (int k = 0; k < 4; ++k) {
      writeNifti(out + "/" + names[k] + ".nii", maps[static_cast<std::size_t>(k)], series);
      writeNifti(out + "/" + names[k] + "PI.nii", mapsPI[static_cast<std::size_t>(k)], series);
    }
    writeNifti(out + "/gFactorMap.nii", g, series);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "one_read_job: %s\n", error.what());
    return 1;
  }
}
