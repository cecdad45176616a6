// SPDX-License-Identifier: Apache-2.0
#include "map_writers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>

#include "common/errors.h"
#include "common/map.h"
#include "common/render.h"
#include "map_file.h"
#include "nifti_file.h"
#include "png_file.h"

namespace output {

namespace {

// The picture of a map as the window draws it, one tile per slice: the
// slices in rows of tiles, as many tiles across as the square root of their
// number asks, left to right and top to bottom; black where a row of tiles
// has no slice. Each row of the picture is drawn as the encoder asks for
// it, so that the picture is never held whole.
std::vector<std::uint8_t> mapPicture(const MapToWrite& map) {
  const input::VolumeGeometry& g = map.geometry;
  const int across = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(g.slices))));
  const int down = (g.slices + across - 1) / across;
  const auto columns = static_cast<std::size_t>(g.columns);
  const auto planeCells = static_cast<std::size_t>(g.rows) * columns;
  const std::span<const double> values(*map.stored);
  std::vector<std::uint8_t> line(static_cast<std::size_t>(across) * columns, 0);
  return encodeGreyPng(across * g.columns, down * g.rows, [&](int y) {
    const int tileRow = y / g.rows;
    const auto row = static_cast<std::size_t>(y % g.rows);
    for (int t = 0; t < across; ++t) {
      const std::span<std::uint8_t> into(line.data() + static_cast<std::size_t>(t) * columns, columns);
      const int slice = tileRow * across + t;
      if (slice < g.slices) {
        snr::renderGrey(values.subspan(static_cast<std::size_t>(slice) * planeCells + row * columns, columns),
                        map.window, into);
      } else {
        std::fill(into.begin(), into.end(), std::uint8_t{0});
      }
    }
    return std::span<const std::uint8_t>(line);
  });
}

bool always(const MapToWrite&, const MapFormats&) { return true; }

bool windowSized(const MapToWrite& map, const MapFormats&) {
  const input::VolumeGeometry& g = map.geometry;
  return g.columns == snr::kMapSize && g.rows == snr::kMapSize && g.slices == 1;
}

OutputFile pictureFile(const MapToWrite& map, const MapFormats&) {
  return bytesFile(map.name + ".png", mapPicture(map));
}

// float64 voxels (float32 where asked) of the unit a viewer reads, with the
// source's geometry.
OutputFile niftiFile(const MapToWrite& map, const MapFormats& formats) {
  const std::string description = "snrmap " + map.name + (map.gFactor ? " (g)" : "");
  if (formats.gzip) {
    return bytesFile(map.name + ".nii.gz",
                     niftiFileBytes(*map.values, map.geometry, description, true, formats.float32));
  }
  // The header is formed now, the voxels are written from the map itself.
  auto header = std::make_shared<const std::vector<std::uint8_t>>(
      niftiHeaderBytes(map.values->size(), map.geometry, description, formats.float32));
  if (formats.float32) {
    return {map.name + ".nii", [header, values = map.values](const std::string& path) {
              const std::vector<float> narrow = float32Values(*values);
              const auto* voxels = reinterpret_cast<const std::uint8_t*>(narrow.data());
              writeNewFile(path, {std::span<const std::uint8_t>(*header),
                                  std::span<const std::uint8_t>(voxels, narrow.size() * sizeof(float))});
            }};
  }
  return {map.name + ".nii", [header, values = map.values](const std::string& path) {
            const auto* voxels = reinterpret_cast<const std::uint8_t*>(values->data());
            writeNewFile(path, {std::span<const std::uint8_t>(*header),
                                std::span<const std::uint8_t>(voxels, values->size() * sizeof(double))});
          }};
}

// The save command's file of the map as the window holds it.
OutputFile mapFile(const MapToWrite& map, const MapFormats&) {
  return {map.name + ".map", [stored = map.stored, gFactor = map.gFactor](const std::string& path) {
            auto cells = std::make_unique<snr::Map>();
            std::copy(stored->begin(), stored->end(), (*cells)[0].data());
            snr::saveDisplayMap(path, *cells, gFactor);
          }};
}

bool dicomAsked(const MapToWrite& map, const MapFormats&) { return map.dicom != nullptr; }

// The Parametric Map, formed when it is written, from the values a viewer
// reads (g itself).
OutputFile dicomFile(const MapToWrite& map, const MapFormats&) {
  return {"dicom/" + map.name + ".dcm",
          [dicom = map.dicom, values = map.values, geometry = map.geometry](const std::string& path) {
            try {
              writeNewFile(path, parametricMapBytes(*dicom, *values, geometry));
            } catch (snr::Failure& failure) {
              if (failure.path().empty()) failure.setPath(path);
              throw;
            }
          }};
}

struct MapWriter {
  bool (*applies)(const MapToWrite&, const MapFormats&);
  OutputFile (*file)(const MapToWrite&, const MapFormats&);
};

constexpr std::array<MapWriter, 4> kMapWriters{{
    {always, pictureFile},
    {always, niftiFile},
    {windowSized, mapFile},
    {dicomAsked, dicomFile},
}};

}  // namespace

std::vector<OutputFile> mapFiles(const MapToWrite& map, const MapFormats& formats) {
  std::vector<OutputFile> files;
  for (const MapWriter& writer : kMapWriters) {
    if (writer.applies(map, formats)) files.push_back(writer.file(map, formats));
  }
  return files;
}

OutputFile bytesFile(const std::string& name, std::vector<std::uint8_t> bytes) {
  auto shared = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  return {name, [shared](const std::string& path) { writeNewFile(path, *shared); }};
}

}  // namespace output
