// SPDX-License-Identifier: Apache-2.0
#include "measurement.h"

#include <sys/stat.h>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <thread>

#include "common/file_io.h"
#include "common/g_factor.h"
#include "common/map.h"
#include "common/messages.h"
#include "common/numbers.h"
#include "common/scale_bar.h"
#include "consecutive/consecutive_engine.h"
#include "consecutive/map_table.h"
#include "diffmap/dicom_marker.h"
#include "diffmap/difference_engine.h"
#include "diffmap/map_table.h"
#include "failure_text.h"
#include "input/image_error.h"
#include "input/image_reader.h"
#include "input/nifti_reader.h"

namespace cli {

namespace {

std::string shapeText(const input::VolumeGeometry& g) {
  return std::to_string(g.columns) + " x " + std::to_string(g.rows) + " x " + std::to_string(g.slices);
}

// The option a number came from names it when it is not one.
double numberOf(const std::string& text, const std::string& option) {
  try {
    return snr::parseNumber(text);
  } catch (snr::AppError& error) {
    error.setPath(option);
    throw;
  }
}

// Inputs measured together must have one shape.
void requireSameShape(const input::VolumeGeometry& a, const std::string& pathA, const input::VolumeGeometry& b,
                      const std::string& pathB) {
  if (a.columns == b.columns && a.rows == b.rows && a.slices == b.slices) return;
  throw Failure(pathB,
                "differs in shape from " + pathA + " (" + shapeText(b) + " where that has " + shapeText(a) +
                    "; columns x rows x slices)",
                pathA + " と大きさが異なります (" + shapeText(b) + "、" + pathA + " は " + shapeText(a) + ")");
}

// A thread of its own for work that may raise: the error comes back with
// join().
class Worker {
 public:
  explicit Worker(std::function<void()> work)
      : thread_([this, work = std::move(work)] {
          try {
            work();
          } catch (...) {
            failure_ = std::current_exception();
          }
        }) {}
  void join() {
    thread_.join();
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  std::exception_ptr failure_;
  std::thread thread_;
};

// Runs a and b side by side; a's error is raised first, as if a ran first.
void sideBySide(const std::function<void()>& a, const std::function<void()>& b) {
  Worker second(b);
  std::exception_ptr firstFailure;
  try {
    a();
  } catch (...) {
    firstFailure = std::current_exception();
  }
  try {
    second.join();
  } catch (...) {
    if (!firstFailure) throw;
  }
  if (firstFailure) std::rethrow_exception(firstFailure);
}

// The windows burn the scale band into a 256 x 256 map: here the same into
// a volume of one such slice.
void burnScaleBar(std::vector<double>& values, double minimum, double step) {
  auto map = std::make_unique<snr::Map>();
  std::copy(values.begin(), values.end(), (*map)[0].data());
  snr::burnScaleBar(*map, minimum, step, true);
  std::copy((*map)[0].data(), (*map)[0].data() + snr::kMapCells, values.begin());
}

bool isWindowSized(const input::VolumeGeometry& g) {
  return g.columns == snr::kMapSize && g.rows == snr::kMapSize && g.slices == 1;
}

void requireScaleBarSize(const Arguments& args, const input::VolumeGeometry& geometry) {
  if (args.scaleBar && !isWindowSized(geometry)) {
    throw LateUsageError("--scale-bar is for 256 x 256 single slices; these images are " + shapeText(geometry) +
                         " (columns x rows x slices)");
  }
}

// The maps of a program's table that the window lists, in its order.
template <typename Table>
void addMaps(Measurement& measurement, const Table& table, bool gFactorMode, std::vector<std::vector<double>>& values) {
  const int entries = snr::entryCount(table, gFactorMode);
  for (int i = 0; i < entries; ++i) {
    const auto& entry = table[static_cast<std::size_t>(i)];
    measurement.maps.push_back({entry.fileName, entry.title, entry.kind, entry.kind == snr::MapKind::GFactor,
                                &entry.display, std::move(values[static_cast<std::size_t>(i)])});
  }
}

void warnAboutFewRepetitions(Measurement& measurement, const std::string& path, int count) {
  if (count >= 10) return;
  // The sample standard deviation of n values has a relative standard error
  // of about 1 / sqrt(2 (n - 1)).
  char percent[16];
  std::snprintf(percent, sizeof percent, "%.0f", 100.0 / std::sqrt(2.0 * (count - 1)));
  measurement.warnings.push_back(
      {path,
       "only " + std::to_string(count) + " repetitions: the noise of each pixel, an SD of " + std::to_string(count) +
           " values, is uncertain by about " + percent + " % (use 10 or more)",
       "繰り返しが " + std::to_string(count) + " 回しかありません: 各画素の雑音 (" + std::to_string(count) +
           " 個の値の標準偏差) の誤差は約 " + percent + " % です (10 回以上を推奨)"});
}

input::RepeatedSeries loadSeries(const std::string& path, const Arguments& args) {
  input::RepeatedSeries series = input::loadRepeatedSeries(path, args.series);
  if (series.count() < 2) {
    const std::string count = std::to_string(series.count());
    throw Failure(path, "holds " + count + " repetition(s) of each slice; the noise needs at least 2",
                  "各スライスの繰り返しが " + count + " 回です: 雑音の計算には 2 回以上が必要です");
  }
  return series;
}

// What tells that a file changed: its identity, length and time of change.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t changedNs = 0;
  bool operator==(const FileStamp&) const = default;
};

FileStamp stampOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) throw snr::ioErrorFromErrno(errno, path);
  return {info.st_dev, info.st_ino, info.st_size,
          static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

// The maps of one consecutive series, in the order of the window's table:
// representative image, signal, noise, SNR. A series of files is read
// repetition by repetition as each pass comes to it, so that no more than a
// few repetitions are in memory at a time; a file that changes between the
// passes ends the run, naming it.
std::vector<std::vector<double>> measureOneSeries(const input::RepeatedSeries& series) {
  const std::size_t cells = series.geometry.cells();
  std::vector<std::vector<double>> maps(4, std::vector<double>(cells, 0.0));
  const consecutive::SeriesMaps out{maps[0], maps[1], maps[2], maps[3], {}};
  std::int32_t count = 0;
  std::int32_t passCount = 0;
  const auto quiet = [](consecutive::Pass, int, int) {};
  if (series.files.empty()) {
    std::vector<consecutive::SeriesImage> images;
    for (const snr::Samples& repetition : series.repetitions) images.push_back({snr::viewOf(repetition), nullptr});
    consecutive::measureSeries(images, out, count, passCount, false, quiet);
    return maps;
  }
  std::vector<std::vector<FileStamp>> stamps(series.files.size());
  const consecutive::ImageSource source = [&](int r) {
    const std::vector<std::string>& files = series.files[static_cast<std::size_t>(r)];
    std::vector<FileStamp>& seen = stamps[static_cast<std::size_t>(r)];
    for (std::size_t k = 0; k < files.size(); ++k) {
      const FileStamp now = stampOf(files[k]);
      if (seen.size() <= k) {
        seen.push_back(now);
      } else if (!(seen[k] == now)) {
        throw Failure(files[k], "changed while the series was measured", "測定中に変更されました");
      }
    }
    return input::readRepetition(series, r);
  };
  consecutive::measureSeries(series.count(), source, out, count, passCount, false, quiet);
  return maps;
}

bool isFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// One input of the difference method. A file that is neither NIfTI nor DICOM
// (by the marker scan or by "DICM" after its preamble) is refused as the
// window's pickers refuse it.
input::Volume loadPairImage(const std::string& path, const Arguments& args) {
  if (!isFolder(path) && !input::hasNiftiName(path) && !diffmap::isDicomFile(path) && !input::hasDicomPrefix(path)) {
    throw Failure(path, "is not a DICOM image", snr::messages::notDicomImage(input::bareName(path)));
  }
  return input::loadVolume(path, args.series);
}

std::vector<double> valuesOf(const snr::Samples& samples) {
  std::vector<double> values(samples.size());
  snr::copyValues(snr::viewOf(samples), values);
  return values;
}

// The maps of one pair, in the order of the window's table: image 1,
// image 2, signal, noise, SNR.
std::vector<std::vector<double>> measureOnePair(const input::Volume& first, const input::Volume& second) {
  const input::VolumeGeometry& g = first.geometry;
  const std::size_t cells = g.cells();
  std::vector<std::vector<double>> maps;
  maps.push_back(valuesOf(first.values));
  maps.push_back(valuesOf(second.values));
  for (int k = 0; k < 3; ++k) maps.emplace_back(cells, 0.0);
  std::vector<double> difference(cells, 0.0);
  std::vector<double> differenceMean(cells, 0.0);
  diffmap::measurePair(maps[0], maps[1], g.rows, g.columns, g.slices,
                       {maps[2], maps[3], maps[4], difference, differenceMean});
  return maps;
}

}  // namespace

Numbers readNumbers(const Arguments& args) {
  Numbers numbers;
  // In the windows' order: the consecutive one reads the scale fields before
  // R, the difference-map one after it.
  const auto readScale = [&] {
    if (!args.scaleBar) return;
    numbers.scaleMin = numberOf(args.scaleMinText, "--scale-min");
    numbers.scaleStep = numberOf(args.scaleStepText, "--scale-step");
  };
  if (args.method == Method::Consecutive) readScale();
  if (args.gFactorMode()) {
    // The window refuses the text "0" before it reads R; any other R of 0 or
    // below would end its run at the g-factor map, or, without a cell to
    // compute, let it pass: refused here before anything is read.
    const auto refuse = [] {
      return Failure("--r", "the reduction factor R must be a number above 0", snr::messages::kReductionFactorInvalid);
    };
    if (args.rText == "0") throw refuse();
    numbers.R = numberOf(args.rText, "--r");
    if (!(numbers.R > 0)) throw refuse();
  }
  if (args.method == Method::DiffMap) readScale();
  return numbers;
}

Roi roiIn(const Arguments& args, const input::VolumeGeometry& geometry) {
  if (!args.roi) return wholePlane(geometry.rows, geometry.columns);
  const Roi& roi = *args.roi;
  if (roi.lastRow >= geometry.rows || roi.lastColumn >= geometry.columns) {
    throw LateUsageError("--roi " + std::to_string(roi.firstRow) + "," + std::to_string(roi.firstColumn) + "," +
                         std::to_string(roi.lastRow) + "," + std::to_string(roi.lastColumn) +
                         " does not lie in the images of " + std::to_string(geometry.rows) + " rows and " +
                         std::to_string(geometry.columns) + " columns");
  }
  return roi;
}

// The maps of one measurement in the order of the window's list: the SNR
// map of each half with its scale bar when asked for, and in g-factor mode
// (a PI half given) the PI half after the first, then the g-factor map.
// snrEntry: the place of the SNR map in each half.
void joinHalves(std::vector<std::vector<double>>& maps, std::vector<std::vector<double>>& mapsPI, int snrEntry,
                const Arguments& args, const Numbers& numbers) {
  const auto snrIndex = static_cast<std::size_t>(snrEntry);
  if (args.scaleBar) burnScaleBar(maps[snrIndex], numbers.scaleMin, numbers.scaleStep);
  if (mapsPI.empty()) return;
  if (args.scaleBar) burnScaleBar(mapsPI[snrIndex], numbers.scaleMin, numbers.scaleStep);
  std::vector<double> gFactor(maps[snrIndex].size(), 0.0);
  snr::computeGFactorMap(maps[snrIndex], mapsPI[snrIndex], gFactor, numbers.R);
  if (args.scaleBar) {
    burnScaleBar(gFactor, snr::gFactorToStored(numbers.scaleMin), snr::gFactorToStored(numbers.scaleStep));
  }
  for (auto& map : mapsPI) maps.push_back(std::move(map));
  maps.push_back(std::move(gFactor));
}

Measurement measureConsecutive(const Arguments& args, const Numbers& numbers, const Progress& progress) {
  const bool gFactorMode = args.gFactorMode();
  progress(0);
  input::RepeatedSeries series;
  input::RepeatedSeries seriesPI;
  series = loadSeries(args.inputs[0], args);
  if (gFactorMode) seriesPI = loadSeries(args.inputsPI[0], args);
  progress(50);

  Measurement measurement;
  measurement.geometry = series.geometry;
  measurement.identity = series.identity;
  measurement.repetitions = series.count();
  for (const std::string& warning : series.warnings) measurement.warnings.push_back({args.inputs[0], warning, warning});
  warnAboutFewRepetitions(measurement, args.inputs[0], measurement.repetitions);
  if (gFactorMode) {
    requireSameShape(series.geometry, args.inputs[0], seriesPI.geometry, args.inputsPI[0]);
    measurement.identityPI = seriesPI.identity;
    measurement.repetitionsPI = seriesPI.count();
    for (const std::string& warning : seriesPI.warnings) {
      measurement.warnings.push_back({args.inputsPI[0], warning, warning});
    }
    warnAboutFewRepetitions(measurement, args.inputsPI[0], measurement.repetitionsPI);
  }
  requireScaleBarSize(args, series.geometry);
  roiIn(args, series.geometry);

  // The two series are independent: each on a thread of its own, with the
  // same arithmetic as one after the other.
  std::vector<std::vector<double>> maps;
  std::vector<std::vector<double>> mapsPI;
  if (gFactorMode) {
    sideBySide([&] { maps = measureOneSeries(series); }, [&] { mapsPI = measureOneSeries(seriesPI); });
  } else {
    maps = measureOneSeries(series);
  }
  joinHalves(maps, mapsPI, consecutive::kConsecutiveList.snrEntry, args, numbers);
  addMaps(measurement, consecutive::kConsecutiveMaps, gFactorMode, maps);
  progress(100);
  return measurement;
}

Measurement measureDiffMap(const Arguments& args, const Numbers& numbers, const Progress& progress) {
  const bool gFactorMode = args.gFactorMode();
  progress(0);
  std::vector<input::Volume> volumes;
  std::vector<std::string> paths = args.inputs;
  paths.insert(paths.end(), args.inputsPI.begin(), args.inputsPI.end());
  for (const std::string& path : paths) volumes.push_back(loadPairImage(path, args));
  progress(50);

  Measurement measurement;
  measurement.geometry = volumes[0].geometry;
  measurement.identity = volumes[0].identity;
  for (std::size_t k = 0; k < volumes.size(); ++k) {
    for (const std::string& warning : volumes[k].warnings) measurement.warnings.push_back({paths[k], warning, warning});
    if (k > 0) requireSameShape(volumes[0].geometry, paths[0], volumes[k].geometry, paths[k]);
  }
  if (gFactorMode) measurement.identityPI = volumes[2].identity;
  requireScaleBarSize(args, measurement.geometry);
  roiIn(args, measurement.geometry);

  std::vector<std::vector<double>> maps;
  std::vector<std::vector<double>> mapsPI;
  if (gFactorMode) {
    sideBySide([&] { maps = measureOnePair(volumes[0], volumes[1]); },
               [&] { mapsPI = measureOnePair(volumes[2], volumes[3]); });
  } else {
    maps = measureOnePair(volumes[0], volumes[1]);
  }
  joinHalves(maps, mapsPI, diffmap::kDiffMapList.snrEntry, args, numbers);
  addMaps(measurement, diffmap::kDiffMapMaps, gFactorMode, maps);
  progress(100);
  return measurement;
}

}  // namespace cli
