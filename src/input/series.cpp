// SPDX-License-Identifier: Apache-2.0
#include "series.h"

#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>

#include "common/file_io.h"
#include "common/messages.h"
#include "common/parallel.h"
#include "folder_listing.h"
#include "image_error.h"
#include "image_reader.h"
#include "nifti_reader.h"

namespace input {

namespace {

// Positions closer than this along the slice normal are one slice position.
constexpr double kSamePositionMillimetres = 0.01;
double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

bool isFolder(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return false;
    throw snr::ioErrorFromErrno(errno, path);
  }
  return S_ISDIR(info.st_mode);
}

std::string formatted(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The images of a folder, refused when two files are one image (a file
// copied into the folder again): its repetition is no repetition.
std::vector<Image> withoutDuplicates(std::vector<Image> images) {
  std::map<std::string, const Image*> byInstance;
  for (const Image& image : images) {
    const std::string& uid = image.dicom.instance.sopInstanceUid;
    if (uid.empty()) continue;
    const auto [at, added] = byInstance.emplace(uid, &image);
    if (!added) {
      throw ImageError(image.path, Refusal::SameImageTwice, snr::messages::sameImageAs(bareName(at->second->path)));
    }
  }
  return images;
}

// The images a path names: every file of a folder (of the one series asked
// for), or the one file.
// headerOnly: the files of a folder without their values.
std::vector<Image> readImages(const std::string& path, const std::vector<std::string>& seriesUids,
                              bool headerOnly = false, unsigned threads = 0) {
  if (!isFolder(path)) {
    std::vector<Image> one;
    // A NIfTI file is read whole either way.
    one.push_back(readImage(path, ReadRules{.acceptNifti = true, .headerOnly = headerOnly && !hasNiftiName(path)}));
    return one;
  }
  const std::vector<std::string> names = listFolderFilesOrRaise(path);
  if (names.empty()) throw ImageError(path, Refusal::NoImages);
  std::vector<Image> images(names.size());
  // Read side by side; a failure names the first such file in listing order.
  snr::parallelFor(
      names.size(),
      [&](std::size_t i) { images[i] = readImage(joinPath(path, names[i]), ReadRules{.headerOnly = headerOnly}); },
      threads);

  // One kind of file: DICOM files, or files without a header; never both.
  const auto dicomCount =
      std::count_if(images.begin(), images.end(), [](const Image& i) { return i.format == Format::Dicom; });
  if (dicomCount != 0 && dicomCount != static_cast<std::ptrdiff_t>(images.size())) {
    const bool oddIsDicom = dicomCount * 2 < static_cast<std::ptrdiff_t>(images.size());
    const auto odd = std::find_if(images.begin(), images.end(),
                                  [&](const Image& i) { return (i.format == Format::Dicom) == oddIsDicom; });
    throw ImageError(odd->path, Refusal::MixedKinds, snr::messages::aDicomFile(oddIsDicom));
  }
  if (dicomCount == 0) return images;

  // One series: files of others are refused, or left out when one is named.
  std::map<std::string, std::vector<const Image*>> bySeries;
  for (const Image& image : images) bySeries[image.identity.seriesUid].push_back(&image);
  if (bySeries.size() == 1) return withoutDuplicates(std::move(images));
  std::vector<std::string> asked;
  for (const std::string& uid : seriesUids) {
    if (bySeries.count(uid) != 0 && std::find(asked.begin(), asked.end(), uid) == asked.end()) asked.push_back(uid);
  }
  if (asked.size() != 1) {
    snr::messages::Text list;
    for (const auto& [uid, members] : bySeries) {
      const snr::messages::Text line =
          snr::messages::seriesListed(uid, members.front()->identity.seriesDescription, members.size());
      list.english += line.english;
      list.japanese += line.japanese;
    }
    throw ImageError(path, seriesUids.empty() ? Refusal::SeveralSeries : Refusal::NoSuchSeries, list);
  }
  std::vector<Image> chosen;
  for (Image& image : images) {
    if (image.identity.seriesUid == asked.front()) chosen.push_back(std::move(image));
  }
  return withoutDuplicates(std::move(chosen));
}

struct FrameRef {
  Image* image;
  int frame;
  const Frame& info() const { return image->frames[static_cast<std::size_t>(frame)]; }
};

// The frames of the images, checked to share plane size and orientation.
std::vector<FrameRef> framesOf(std::vector<Image>& images) {
  const Image& first = images.front();
  std::vector<FrameRef> frames;
  for (Image& image : images) {
    if (image.rows != first.rows || image.columns != first.columns) {
      throw ImageError(image.path, Refusal::DifferentSize,
                       snr::messages::sizeAgainstOthers(image.columns, image.rows, first.columns, first.rows));
    }
    const bool bothPlanes = image.plane.has_value() && first.plane.has_value();
    if (image.plane.has_value() != first.plane.has_value() ||
        (bothPlanes && !sameDirections(*image.plane, *first.plane))) {
      throw ImageError(image.path, Refusal::OrientationDiffers);
    }
    for (int k = 0; k < image.frameCount(); ++k) frames.push_back({&image, k});
  }
  return frames;
}

// The frames of one kind (frame_kind.h): all of them where they are of one,
// else those of the one kind selection takes. Raises ImageError naming path,
// with a list of the kinds and the frames of each, for frames of several
// kinds that selection does not narrow to one, and for a selection that
// takes none. kind receives the kind taken.
std::vector<FrameRef> framesOfOneKind(const std::string& path, const std::vector<FrameRef>& frames,
                                      const FrameSelection& selection, FrameKind& kind) {
  std::map<std::string, std::size_t> indexOfKey;
  std::vector<const FrameKind*> kinds;
  std::vector<std::size_t> counts;
  std::vector<std::size_t> kindOfFrame(frames.size());
  for (std::size_t k = 0; k < frames.size(); ++k) {
    const FrameKind& frameKind = frames[k].info().kind;
    const auto [at, added] = indexOfKey.emplace(kindKey(frameKind), kinds.size());
    if (added) {
      kinds.push_back(&frameKind);
      counts.push_back(0);
    }
    kindOfFrame[k] = at->second;
    ++counts[at->second];
  }
  std::vector<std::size_t> all(kinds.size());
  for (std::size_t k = 0; k < all.size(); ++k) all[k] = k;
  const std::vector<std::size_t> taken = selection.empty() ? all : selectedKinds(kinds, selection);
  if (taken.size() != 1) {
    // The kinds to choose from: those selected, or all when none is.
    std::vector<const FrameKind*> shownKinds;
    std::vector<std::size_t> shownCounts;
    for (const std::size_t k : taken.empty() ? all : taken) {
      shownKinds.push_back(kinds[k]);
      shownCounts.push_back(counts[k]);
    }
    const snr::messages::Text list = kindsListed(shownKinds, shownCounts);
    const Refusal refusal = taken.empty() ? Refusal::NoSuchKind : Refusal::SeveralKinds;
    throw ImageError(path, refusal,
                     selection.empty() ? list : snr::messages::kindsAsked(selectionInWords(selection), list));
  }
  kind = *kinds[taken.front()];
  if (kinds.size() == 1) return frames;
  std::vector<FrameRef> chosen;
  for (std::size_t k = 0; k < frames.size(); ++k) {
    if (kindOfFrame[k] == taken.front()) chosen.push_back(frames[k]);
  }
  return chosen;
}

// The frames at each slice position, positions in ascending order along the
// normal, each position's frames in the order of acquisition. Without
// positions for every frame, all frames are at one position.
std::vector<std::vector<FrameRef>> bySlicePosition(const std::vector<FrameRef>& frames) {
  const std::optional<PlaneGeometry>& plane = frames.front().image->plane;
  const bool positioned = plane.has_value() && std::all_of(frames.begin(), frames.end(), [](const FrameRef& f) {
                            return f.info().position.has_value();
                          });
  std::vector<std::vector<FrameRef>> slices;
  if (!positioned) {
    slices.push_back(frames);
  } else {
    const Vec3 normal = normalOf(*plane);
    std::vector<std::pair<double, FrameRef>> along;
    for (const FrameRef& frame : frames) along.emplace_back(dot(*frame.info().position, normal), frame);
    std::stable_sort(along.begin(), along.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    double start = along.front().first;
    slices.emplace_back();
    for (const auto& [distance, frame] : along) {
      if (distance - start > kSamePositionMillimetres) {
        slices.emplace_back();
        start = distance;
      }
      slices.back().push_back(frame);
    }
  }
  for (std::vector<FrameRef>& slice : slices) {
    std::vector<const AcquisitionOrder*> orders;
    orders.reserve(slice.size());
    for (const FrameRef& frame : slice) orders.push_back(&frame.info().order);
    std::vector<FrameRef> sorted;
    sorted.reserve(slice.size());
    for (const std::size_t k : acquisitionOrder(orders)) sorted.push_back(slice[k]);
    slice = std::move(sorted);
  }
  return slices;
}

// The planes given, one after the other, as values of their own. Planes
// that are all the frames of one image in their order take its values over
// (the image is not used again): no copy for the commonest series, one file
// per repetition or one file per volume.
snr::Samples joinPlanes(const std::vector<FrameRef>& planes) {
  Image* whole = planes.front().image;
  bool takesAll = static_cast<int>(planes.size()) == whole->frameCount();
  for (std::size_t k = 0; takesAll && k < planes.size(); ++k) {
    takesAll = planes[k].image == whole && planes[k].frame == static_cast<int>(k);
  }
  if (takesAll) return std::move(whole->values);
  const std::size_t planeCells = planes.front().image->planeCells();
  const bool compact =
      std::all_of(planes.begin(), planes.end(), [](const FrameRef& f) { return f.image->values.compact(); });
  // A file of one frame is given up once its frame is copied: the series is
  // then held once, not twice, and the next repetition takes its memory.
  const auto release = [](const FrameRef& plane) {
    if (plane.image->frameCount() == 1) plane.image->values = snr::Samples();
  };
  if (compact) {
    std::vector<std::int16_t> values;
    values.reserve(planeCells * planes.size());
    for (const FrameRef& plane : planes) {
      const auto* from = plane.image->values.small().data() + static_cast<std::size_t>(plane.frame) * planeCells;
      values.insert(values.end(), from, from + planeCells);
      release(plane);
    }
    return snr::Samples(std::move(values));
  }
  std::vector<double> values(planeCells * planes.size());
  for (std::size_t k = 0; k < planes.size(); ++k) {
    const snr::SampleView all = snr::viewOf(planes[k].image->values);
    snr::copyValues(all.slice(static_cast<std::size_t>(planes[k].frame) * planeCells, planeCells),
                    std::span<double>(values.data() + k * planeCells, planeCells));
    release(planes[k]);
  }
  return snr::Samples(std::move(values));
}

// The number of repetitions of every slice; slices of different numbers are
// refused.
std::size_t repetitionCount(const std::string& path, const std::vector<std::vector<FrameRef>>& slices) {
  const std::size_t repetitions = slices.front().size();
  for (const std::vector<FrameRef>& slice : slices) {
    if (slice.size() != repetitions) {
      throw ImageError(path, Refusal::UnevenRepetitions, snr::messages::repetitionsAgainst(slice.size(), repetitions));
    }
  }
  return repetitions;
}

// The geometry of slices at the positions of their first frames.
VolumeGeometry geometryOf(const std::vector<std::vector<FrameRef>>& slices,
                          std::vector<snr::messages::Text>& warnings) {
  const Image& first = *slices.front().front().image;
  VolumeGeometry geometry{first.columns, first.rows, static_cast<int>(slices.size()), std::nullopt};
  const std::optional<Vec3>& origin = slices.front().front().info().position;
  if (!first.plane || !origin) return geometry;
  const Vec3 normal = normalOf(*first.plane);
  const bool everyPosition = std::all_of(slices.begin(), slices.end(), [](const std::vector<FrameRef>& slice) {
    return slice.front().info().position.has_value();
  });
  Vec3 step{};
  if (slices.size() == 1 || !everyPosition) {
    // One slice, or the frames of a file that gives the first position
    // only: the slices follow the normal at the spacing the header gives.
    double spacing = first.sliceSpacing > 0 ? first.sliceSpacing : first.sliceThickness;
    if (!(spacing > 0)) spacing = 1.0;
    for (std::size_t i = 0; i < 3; ++i) step[i] = normal[i] * spacing;
  } else {
    const Vec3& last = *slices.back().front().info().position;
    const double count = static_cast<double>(slices.size() - 1);
    for (std::size_t i = 0; i < 3; ++i) step[i] = (last[i] - (*origin)[i]) / count;
    const double mean = dot(step, normal);
    for (std::size_t s = 1; s < slices.size(); ++s) {
      const double gap =
          dot(*slices[s].front().info().position, normal) - dot(*slices[s - 1].front().info().position, normal);
      if (std::fabs(gap - mean) > 0.01 * std::fabs(mean) + kSamePositionMillimetres) {
        warnings.push_back(snr::messages::unevenSpacing(formatted("%.3f", gap), formatted("%.3f", mean)));
        break;
      }
    }
  }
  geometry.affine = planeAffine(*first.plane, *origin, step);
  return geometry;
}

// The archive's identity of the first frame's file, with the source frames
// of every slice (those that have an instance UID).
DicomIdentity dicomOf(const std::vector<std::vector<FrameRef>>& slices) {
  DicomIdentity dicom = slices.front().front().image->dicom;
  for (const std::vector<FrameRef>& slice : slices) {
    std::vector<SourceInstance>& sources = dicom.slices.emplace_back();
    for (const FrameRef& frame : slice) {
      const SourceInstance& file = frame.image->dicom.instance;
      if (file.sopInstanceUid.empty()) continue;
      sources.push_back({file.studyUid, file.seriesUid, file.sopClassUid, file.sopInstanceUid,
                         frame.image->frameCount() > 1 && !frame.image->mosaic ? frame.frame + 1 : 0});
    }
  }
  return dicom;
}

VolumeGeometry niftiGeometry(const Image& image) {
  return {image.columns, image.rows, image.niftiSlices, image.niftiAffine,
          image.niftiXformCode > 0 ? image.niftiXformCode : 1};
}

}  // namespace

Affine planeAffine(const PlaneGeometry& plane, const Vec3& origin, const Vec3& sliceStep) {
  Affine affine{};
  for (std::size_t i = 0; i < 3; ++i) {
    affine[i][0] = plane.rowDirection[i] * plane.columnSpacing;
    affine[i][1] = plane.columnDirection[i] * plane.rowSpacing;
    affine[i][2] = sliceStep[i];
    affine[i][3] = origin[i];
  }
  affine[3] = {0, 0, 0, 1};
  return affine;
}

RepeatedSeries loadRepeatedSeries(const std::string& path, const std::vector<std::string>& seriesUids,
                                  const FrameSelection& selection, unsigned headerThreads) {
  RepeatedSeries series;
  std::vector<Image> images;
  const bool folder = isFolder(path);
  if (folder || !hasNiftiName(path)) {
    // The headers first: files of one frame each, and files whose frames can
    // be read one by one, are read only when their repetition is measured. A
    // file given alone is read so only when its frames can be read one by
    // one; otherwise, or when its header alone cannot be read, it is read
    // whole as before, and that reading says what is wrong with it.
    const auto framewise = [](const Image& image) {
      return image.pixelPlace && image.pixelPlace->frames() == static_cast<std::size_t>(image.frameCount());
    };
    if (folder) {
      images = readImages(path, seriesUids, true, headerThreads);
    } else {
      try {
        images = readImages(path, seriesUids, true, headerThreads);
      } catch (const ImageError&) {
        images.clear();
      }
    }
    if (!images.empty() && std::all_of(images.begin(), images.end(), [&](const Image& image) {
          return (folder && image.frameCount() == 1) || framewise(image);
        })) {
      const std::vector<std::vector<FrameRef>> slices =
          bySlicePosition(framesOfOneKind(path, framesOf(images), selection, series.kind));
      const std::size_t repetitions = repetitionCount(path, slices);
      series.geometry = geometryOf(slices, series.warnings);
      series.files.assign(repetitions, std::vector<std::string>());
      series.frames.assign(repetitions, std::vector<int>());
      series.places.assign(repetitions, std::vector<std::shared_ptr<const PixelPlace>>());
      series.stamps.assign(repetitions, std::vector<std::optional<FileStamp>>());
      // One place per file, which all its frames share.
      std::map<const Image*, std::shared_ptr<const PixelPlace>> placeOf;
      for (const Image& image : images) {
        if (image.pixelPlace) placeOf[&image] = std::make_shared<const PixelPlace>(*image.pixelPlace);
      }
      for (std::size_t r = 0; r < repetitions; ++r) {
        for (const std::vector<FrameRef>& slice : slices) {
          series.files[r].push_back(slice[r].image->path);
          series.frames[r].push_back(slice[r].frame);
          const auto place = placeOf.find(slice[r].image);
          series.places[r].push_back(place == placeOf.end() ? nullptr : place->second);
          series.stamps[r].push_back(slice[r].image->stamp);
        }
      }
      series.identity = slices.front().front().image->identity;
      series.dicom = dicomOf(slices);
      return series;
    }
  }
  if (!folder && hasNiftiName(path)) {
    // Memory out while the header is read is the file's failure, as for a
    // file read whole.
    try {
      series.nifti = std::make_shared<NiftiVolumes>(path);
    } catch (const std::bad_alloc&) {
      throw ImageError(path, Refusal::OutOfMemory);
    }
    series.geometry = niftiGeometry(series.nifti->header());
    series.niftiVolumes = series.nifti->header().niftiVolumes;
    return series;
  }
  images = readImages(path, seriesUids);
  const std::vector<std::vector<FrameRef>> slices =
      bySlicePosition(framesOfOneKind(path, framesOf(images), selection, series.kind));
  const std::size_t repetitions = repetitionCount(path, slices);
  series.geometry = geometryOf(slices, series.warnings);
  for (std::size_t r = 0; r < repetitions; ++r) {
    std::vector<FrameRef> planes;
    for (const std::vector<FrameRef>& slice : slices) planes.push_back(slice[r]);
    series.repetitions.push_back(joinPlanes(planes));
  }
  series.identity = slices.front().front().image->identity;
  series.dicom = dicomOf(slices);
  return series;
}

snr::Samples readRepetition(const RepeatedSeries& series, int r) {
  const auto repetition = static_cast<std::size_t>(r);
  if (series.nifti) {
    try {
      return series.nifti->volume(r);
    } catch (const std::bad_alloc&) {
      throw ImageError(series.nifti->header().path, Refusal::OutOfMemory);
    }
  }
  if (series.files.empty()) return series.repetitions[repetition];
  const VolumeGeometry& g = series.geometry;
  std::vector<Image> images;
  const std::vector<std::string>& files = series.files[repetition];
  for (std::size_t k = 0; k < files.size(); ++k) {
    const std::string& file = files[k];
    // The pixels alone where the header pass found them and the file is
    // still that one; else the file whole.
    const int frame = repetition < series.frames.size() ? series.frames[repetition][k] : 0;
    if (repetition < series.places.size() && series.places[repetition][k]) {
      const PixelPlace& place = *series.places[repetition][k];
      if (std::optional<snr::Samples> values = readPlacedPixels(file, place, static_cast<std::size_t>(frame))) {
        Image image;
        image.path = file;
        image.format = Format::Dicom;
        image.rows = g.rows;
        image.columns = g.columns;
        image.frames.emplace_back();
        image.values = std::move(*values);
        images.push_back(std::move(image));
        continue;
      }
    }
    // A file of several frames is read whole only when it is no longer as
    // the header pass found it: its frame then stands alone.
    Image image = readImage(file);
    const std::shared_ptr<const PixelPlace> place =
        repetition < series.places.size() ? series.places[repetition][k] : nullptr;
    const std::size_t framesSeen = place ? place->frames() : 1;
    if (image.rows != g.rows || image.columns != g.columns ||
        static_cast<std::size_t>(image.frameCount()) != framesSeen) {
      throw ImageError(file, Refusal::DifferentSize,
                       snr::messages::sizeAgainstOthers(image.columns, image.rows, g.columns, g.rows));
    }
    if (image.frameCount() != 1) {
      const std::size_t cells = image.planeCells();
      const snr::SampleView all = snr::viewOf(image.values);
      const snr::SampleView one = all.slice(static_cast<std::size_t>(frame) * cells, cells);
      image.values = one.small != nullptr ? snr::Samples(std::vector<std::int16_t>(one.small, one.small + cells))
                                          : snr::Samples(std::vector<double>(one.wide, one.wide + cells));
      image.frames.resize(1);
    }
    images.push_back(std::move(image));
  }
  std::vector<FrameRef> planes;
  for (Image& image : images) planes.push_back({&image, 0});
  return joinPlanes(planes);
}

Volume loadVolume(const std::string& path, const std::vector<std::string>& seriesUids,
                  const FrameSelection& selection) {
  std::vector<Image> images = readImages(path, seriesUids);
  Volume volume;
  if (images.size() == 1 && images.front().format == Format::Nifti) {
    Image& image = images.front();
    if (image.niftiVolumes != 1) {
      const std::string count = std::to_string(image.niftiVolumes);
      throw ImageError(path, Refusal::NotOneVolume, snr::messages::alike(count));
    }
    volume.geometry = niftiGeometry(image);
    volume.values = std::move(image.values);
    return volume;
  }
  const std::vector<FrameRef> frames = framesOfOneKind(path, framesOf(images), selection, volume.kind);
  std::vector<std::vector<FrameRef>> slices = bySlicePosition(frames);
  if (slices.size() == 1 && slices.front().size() > 1) {
    const bool positioned =
        slices.front().front().info().position.has_value() &&
        std::all_of(frames.begin(), frames.end(), [](const FrameRef& f) { return f.info().position.has_value(); });
    if (positioned) {
      throw ImageError(path, Refusal::RepeatedPosition);
    }
    // No positions: the frames are the slices, in the order of acquisition.
    std::vector<std::vector<FrameRef>> ordered;
    for (const FrameRef& frame : slices.front()) ordered.push_back({frame});
    slices = std::move(ordered);
  }
  for (const std::vector<FrameRef>& slice : slices) {
    if (slice.size() != 1) throw ImageError(slice[1].image->path, Refusal::RepeatedPosition);
  }
  volume.geometry = geometryOf(slices, volume.warnings);
  std::vector<FrameRef> planes;
  for (const std::vector<FrameRef>& slice : slices) planes.push_back(slice.front());
  volume.values = joinPlanes(planes);
  volume.identity = slices.front().front().image->identity;
  volume.dicom = dicomOf(slices);
  return volume;
}

}  // namespace input
