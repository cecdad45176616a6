// SPDX-License-Identifier: Apache-2.0
#include "volume_run.h"

#include <exception>
#include <thread>

#include "common/errors.h"
#include "common/map.h"
#include "common/messages.h"
#include "g_factor_step.h"
#include "roi_placement.h"

namespace measure {

namespace {

// A thread of its own for work that may raise: the error comes back with
// join().
class Worker {
 public:
  // An exception that left the thread's function would end the whole program, so it is kept in
  // failure_ instead. The thread may start before the constructor returns; failure_ is declared
  // ahead of thread_ so that it is initialised by then.
  explicit Worker(std::function<void()> work)
      : thread_([this, work = std::move(work)] {
          try {
            work();
          } catch (...) {
            failure_ = std::current_exception();
          }
        }) {}
  // Has to be called before the Worker is destroyed, since destroying a thread that is still
  // joinable ends the program. failure_ needs no lock: it is read only once the thread has
  // finished.
  void join() {
    thread_.join();
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  std::exception_ptr failure_;
  std::thread thread_;
};

bool isWindowSized(const input::VolumeGeometry& g) {
  return g.columns == snr::kMapSize && g.rows == snr::kMapSize && g.slices == 1;
}

}  // namespace

std::string shapeText(const input::VolumeGeometry& g) {
  return std::to_string(g.columns) + " x " + std::to_string(g.rows) + " x " + std::to_string(g.slices);
}

void requireSameShape(const input::VolumeGeometry& a, const std::string& pathA, const input::VolumeGeometry& b,
                      const std::string& pathB) {
  if (a.columns == b.columns && a.rows == b.rows && a.slices == b.slices) return;
  throw snr::Failure(pathB, snr::messages::shapeDiffersFrom(pathA, shapeText(b), shapeText(a)));
}

void checkRequest(const Request& request, const input::VolumeGeometry& geometry) {
  if (request.scaleBar && !isWindowSized(geometry)) {
    throw LateUsageError(snr::messages::scaleBarNeedsWindowSize(shapeText(geometry)));
  }
  // The list is dropped; roisIn is called here for the error it raises. With autoRoi there is
  // nothing to check yet, because roisOf places those ROIs from a measured map.
  if (!request.autoRoi) roisIn(request, geometry);
}

// a runs on the calling thread and b on a second one. An error of a is held until b has finished,
// since b may still be writing to the caller's variables; b's error is raised only when a had
// none.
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

void measureHalves(const Method& method, const Request& request,
                   const std::function<std::vector<std::vector<double>>(bool pi)>& measureHalf,
                   Measurement& measurement) {
  // The two halves are independent: each on a thread of its own, with the
  // same arithmetic as one after the other.
  std::vector<std::vector<double>> maps;
  std::vector<std::vector<double>> mapsPI;
  if (request.gFactorMode()) {
    sideBySide([&] { maps = measureHalf(false); }, [&] { mapsPI = measureHalf(true); });
  } else {
    maps = measureHalf(false);
  }

  // The SNR map of each half, then g from the two, as the windows do.
  std::size_t snrEntry = 0;
  while (method.maps[snrEntry].kind != snr::MapKind::Snr) ++snrEntry;
  const std::optional<ScaleBars> bars =
      request.scaleBar ? std::optional<ScaleBars>({request.scaleMin, request.scaleStep}) : std::nullopt;
  finishHalf(maps[snrEntry], bars);
  if (request.gFactorMode()) {
    finishHalf(mapsPI[snrEntry], bars);
    std::vector<double> gFactor(maps[snrEntry].size(), 0.0);
    joinHalves(maps[snrEntry], mapsPI[snrEntry], gFactor, request.R, bars);
    // The order has to be that of method.maps, because the loop below pairs them by index: with
    // three maps a half, 0 to 2 are without PI, 3 to 5 with PI and 6 is g. The maps are moved only
    // after joinHalves has read both SNR maps.
    for (auto& map : mapsPI) maps.push_back(std::move(map));
    maps.push_back(std::move(gFactor));
  }
  for (std::size_t i = 0; i < maps.size(); ++i) measurement.maps.push_back({&method.maps[i], std::move(maps[i])});
}

std::vector<snr::NamedRoi> roisIn(const Request& request, const input::VolumeGeometry& geometry) {
  if (request.rois.empty()) return {{snr::kSingleRoiName, snr::wholePlane(geometry.rows, geometry.columns)}};
  for (const snr::NamedRoi& named : request.rois) {
    const Roi& roi = named.roi;
    // The last row and column belong to the ROI, so in a plane of 256 rows a lastRow of 255 fits
    // and 256 is refused.
    if (roi.lastRow >= geometry.rows || roi.lastColumn >= geometry.columns) {
      throw LateUsageError(snr::messages::roiOutside(roi.firstRow, roi.firstColumn, roi.lastRow, roi.lastColumn,
                                                     geometry.rows, geometry.columns));
    }
  }
  return request.rois;
}

std::vector<snr::NamedRoi> roisOf(const Method& method, const Request& request, const input::VolumeGeometry& geometry,
                                  const MapValues& maps) {
  if (!request.autoRoi) return roisIn(request, geometry);
  return placeAutoRois(maps(method.objectMap), {geometry.columns, geometry.rows, geometry.slices},
                       request.inputs.front());
}

}  // namespace measure
