// SPDX-License-Identifier: Apache-2.0
// Writes the series the whole-process benchmark measures, as DICOM files.
//
//   write_bench_series OUTDIR series N         OUTDIR/nopi, OUTDIR/pi: N images of 256 x 256 each
//   write_bench_series OUTDIR volume N SLICES  the same with N repetitions of 256 x 256 x SLICES
//   write_bench_series OUTDIR pair             OUTDIR/i1.dcm, i2.dcm, i1pi.dcm, i2pi.dcm
//
// The same laid out as scanners write them (scanner_file.h: 12 bits stored
// unsigned, a header of some 140 elements with private blocks and a
// sequence):
//
//   write_bench_series OUTDIR scanner-series N         OUTDIR/nopi, OUTDIR/pi
//   write_bench_series OUTDIR scanner-volume N SLICES  N repetitions of 256 x 256 x SLICES each
//   write_bench_series OUTDIR scanner-batch SERIES N   OUTDIR/sK/{nopi,pi} for K = 1..SERIES and
//                                                      OUTDIR/manifest.csv, a consecutive g-run per row
//   write_bench_series OUTDIR scanner-multiframe N SIZE  OUTDIR/nopi.dcm, OUTDIR/pi.dcm: one file each of
//                                                      N frames of SIZE x SIZE (a multiple of 256), the
//                                                      repetitions of one slice
//   write_bench_series FILE header-size                the header's elements and bytes
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "phantom.h"
#include "scanner_file.h"
#include "volume.h"

namespace {

// Magnitude samples of 12 bits.
std::vector<std::uint16_t> twelveBits(const std::int16_t* first, std::size_t count) {
  std::vector<std::uint16_t> samples(count);
  // Noise can push a sample out of range: -3 becomes 0 and 5000 becomes 4095. Without the clamp,
  // the cast would turn -3 into 65533, far above what 12 bits can hold.
  for (std::size_t i = 0; i < count; ++i) samples[i] = static_cast<std::uint16_t>(std::clamp<int>(first[i], 0, 4095));
  return samples;
}

// count acquisitions of one slice into folder, as a scanner names them,
// acquired from hour:00:01 on (a series with PI an hour after the other: a
// measurement refuses two halves of one acquisition).
void writeScannerSeries(const std::string& folder, const std::string& seriesUid, int seriesNumber, int count,
                        const snr::Map& truth, const snr::Map& sigma, std::uint64_t seed, int hour = 12) {
  std::filesystem::create_directories(folder);
  phantom::Gaussian noise(seed);
  for (int i = 1; i <= count; ++i) {
    const snr::PixelBlock block = phantom::noisyImage(truth, sigma, true, noise);
    bench::ScannerImage image;
    image.samples = twelveBits(block.data(), block.size());
    image.seriesUid = seriesUid;
    image.studyUid = "1.2.826.0.1.3680043.10.99";
    image.seriesNumber = seriesNumber;
    image.instanceNumber = i;
    image.acquisitionNumber = i;
    char time[32];
    std::snprintf(time, sizeof time, "%02d%02d%02d.000000", hour, (i / 60) % 60, i % 60);
    image.acquisitionTime = time;
    char name[48];
    std::snprintf(name, sizeof name, "/MR.%04d.IMA", i);
    bench::writeScannerFile(folder + name, image);
  }
}

void writeScannerVolumes(const std::string& folder, const std::string& seriesUid, int seriesNumber, int count,
                         const phantom::VolumeTruth& truth, std::uint64_t seed, int hour = 12) {
  std::filesystem::create_directories(folder);
  phantom::Gaussian noise(seed);
  const std::size_t plane = static_cast<std::size_t>(truth.rows) * static_cast<std::size_t>(truth.columns);
  int instance = 0;
  for (int r = 1; r <= count; ++r) {
    const std::vector<std::int16_t> values = phantom::noisyVolume(truth, true, noise);
    for (int s = 0; s < truth.slices; ++s) {
      bench::ScannerImage image;
      image.samples = twelveBits(values.data() + static_cast<std::size_t>(s) * plane, plane);
      image.seriesUid = seriesUid;
      image.studyUid = "1.2.826.0.1.3680043.10.99";
      image.seriesNumber = seriesNumber;
      image.instanceNumber = ++instance;
      image.acquisitionNumber = r;
      char time[32];
      std::snprintf(time, sizeof time, "%02d%02d%02d.000000", hour, (r / 60) % 60, r % 60);
      image.acquisitionTime = time;
      image.position = {-120.0, -120.0, 5.0 * s};
      char name[48];
      std::snprintf(name, sizeof name, "/MR.%05d.IMA", instance);
      bench::writeScannerFile(folder + name, image);
    }
  }
}

// One file of count frames of size x size, each frame tiled of noisy images
// of the 256 x 256 phantom.
void writeScannerMultiFrame(const std::string& path, const std::string& seriesUid, int seriesNumber, int count,
                            int size, const snr::Map& truth, const snr::Map& sigma, std::uint64_t seed) {
  if (size % snr::kMapSize != 0) throw std::runtime_error("the size must be a multiple of 256");
  phantom::Gaussian noise(seed);
  bench::ScannerImage image;
  image.rows = image.columns = size;
  image.frames = count;
  const auto plane = static_cast<std::size_t>(size) * static_cast<std::size_t>(size);
  image.samples.resize(plane * static_cast<std::size_t>(count));
  const int tiles = size / snr::kMapSize;
  for (int f = 0; f < count; ++f) {
    for (int ty = 0; ty < tiles; ++ty) {
      for (int tx = 0; tx < tiles; ++tx) {
        const snr::PixelBlock block = phantom::noisyImage(truth, sigma, true, noise);
        const std::vector<std::uint16_t> tile = twelveBits(block.data(), block.size());
        for (int r = 0; r < snr::kMapSize; ++r) {
          std::copy_n(tile.begin() + r * snr::kMapSize, snr::kMapSize,
                      image.samples.begin() +
                          static_cast<std::ptrdiff_t>(
                              static_cast<std::size_t>(f) * plane +
                              static_cast<std::size_t>((ty * snr::kMapSize + r) * size + tx * snr::kMapSize)));
        }
      }
    }
  }
  image.seriesUid = seriesUid;
  image.studyUid = "1.2.826.0.1.3680043.10.99";
  image.seriesNumber = seriesNumber;
  bench::writeScannerFile(path, image);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: write_bench_series OUTDIR series N | volume N SLICES | pair | scanner-series N | "
                 "scanner-volume N SLICES | scanner-batch SERIES N | scanner-multiframe N SIZE | header-size\n");
    return 2;
  }
  try {
    const std::string out = argv[1];
    const std::string kind = argv[2];
    const snr::Map truth = phantom::headPhantom(600);
    snr::Map sigma{};
    snr::fillMap(sigma, 12);
    snr::Map sigmaPI = phantom::centralGFactor(1.4);
    for (auto& row : sigmaPI) {
      for (double& value : row) value *= 12 * std::sqrt(2.0);
    }
    if (kind == "pair") {
      std::filesystem::create_directories(out);
      phantom::Gaussian noise(7);
      for (const char* name : {"i1.dcm", "i2.dcm"}) {
        phantom::writeImageFile(out + "/" + name, phantom::noisyImage(truth, sigma, true, noise));
      }
      for (const char* name : {"i1pi.dcm", "i2pi.dcm"}) {
        phantom::writeImageFile(out + "/" + name, phantom::noisyImage(truth, sigmaPI, true, noise));
      }
      return 0;
    }
    if (kind == "header-size") {
      const bench::HeaderSize size = bench::headerSizeOf(out);
      std::printf("%d elements, %ld bytes before the pixel data\n", size.elements, size.bytes);
      return 0;
    }
    if (argc < 4) return 2;
    const snr::Map flat = [] {
      snr::Map map{};
      snr::fillMap(map, 12);
      return map;
    }();
    if (kind == "scanner-series") {
      writeScannerSeries(out + "/nopi", "1.2.826.0.1.3680043.10.99.11", 11, std::atoi(argv[3]), truth, flat, 1);
      writeScannerSeries(out + "/pi", "1.2.826.0.1.3680043.10.99.12", 12, std::atoi(argv[3]), truth, sigmaPI, 2, 13);
      return 0;
    }
    if (kind == "scanner-volume" && argc >= 5) {
      const int slices = std::atoi(argv[4]);
      const phantom::VolumeTruth volume = phantom::diskVolume(256, 256, slices, 600, 12, 1.0);
      const phantom::VolumeTruth volumePI = phantom::diskVolume(256, 256, slices, 600, 12 * std::sqrt(2.0), 1.4);
      writeScannerVolumes(out + "/nopi", "1.2.826.0.1.3680043.10.99.21", 21, std::atoi(argv[3]), volume, 1);
      writeScannerVolumes(out + "/pi", "1.2.826.0.1.3680043.10.99.22", 22, std::atoi(argv[3]), volumePI, 2, 13);
      return 0;
    }
    if (kind == "scanner-multiframe" && argc >= 5) {
      std::filesystem::create_directories(out);
      const int count = std::atoi(argv[3]);
      const int size = std::atoi(argv[4]);
      writeScannerMultiFrame(out + "/nopi.dcm", "1.2.826.0.1.3680043.10.99.41", 41, count, size, truth, flat, 1);
      writeScannerMultiFrame(out + "/pi.dcm", "1.2.826.0.1.3680043.10.99.42", 42, count, size, truth, sigmaPI, 2);
      return 0;
    }
    if (kind == "scanner-batch" && argc >= 5) {
      const int seriesCount = std::atoi(argv[3]);
      const int count = std::atoi(argv[4]);
      std::filesystem::create_directories(out);
      std::FILE* manifest = std::fopen((out + "/manifest.csv").c_str(), "w");
      if (manifest == nullptr) throw std::runtime_error("cannot write " + out + "/manifest.csv");
      std::fprintf(manifest, "label,method,input1,pi1,r\n");
      for (int k = 1; k <= seriesCount; ++k) {
        const std::string folder = out + "/s" + std::to_string(k);
        const std::string uid = "1.2.826.0.1.3680043.10.99.3" + std::to_string(k);
        writeScannerSeries(folder + "/nopi", uid + ".1", 1, count, truth, flat, 2 * k + 1);
        writeScannerSeries(folder + "/pi", uid + ".2", 2, count, truth, sigmaPI, 2 * k + 2, 13);
        std::fprintf(manifest, "s%d,consecutive,s%d/nopi,s%d/pi,2\n", k, k, k);
      }
      std::fclose(manifest);
      return 0;
    }
    const int count = std::atoi(argv[3]);
    std::filesystem::create_directories(out + "/nopi");
    std::filesystem::create_directories(out + "/pi");
    if (kind == "series") {
      phantom::writeSeries(out + "/nopi", "a", count, truth, sigma, true, 1);
      phantom::writeSeries(out + "/pi", "b", count, truth, sigmaPI, true, 2);
      return 0;
    }
    if (kind == "volume" && argc >= 5) {
      const int slices = std::atoi(argv[4]);
      const phantom::VolumeTruth volume = phantom::diskVolume(256, 256, slices, 600, 12, 1.0);
      const phantom::VolumeTruth volumePI = phantom::diskVolume(256, 256, slices, 600, 12 * std::sqrt(2.0), 1.4);
      const phantom::VolumePlacement placement;
      phantom::writeRepeatedSeries(out + "/nopi", volume, placement, count, true, 1, "1.2.826.0.1.3680043.10.99.1");
      phantom::writeRepeatedSeries(out + "/pi", volumePI, placement, count, true, 2, "1.2.826.0.1.3680043.10.99.2");
      return 0;
    }
    std::fprintf(stderr, "write_bench_series: unknown kind %s\n", kind.c_str());
    return 2;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "write_bench_series: %s\n", error.what());
    return 1;
  }
}
