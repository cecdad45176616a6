// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <array>

#include "common/g_factor.h"
#include "common/map_entry.h"
#include "difference_engine.h"

// The result maps of the difference method, in the order of the window's
// list; snrmap writes the same maps under the same names.
namespace diffmap {

using MapEntry = snr::MapEntry<DiffMapState>;

// What choosing an entry sets, by the kind of its map: the default window
// for all but the g-factor map, and the caption of the readout's value.
inline constexpr snr::EntryDisplay kImageDisplay{.readoutLabel = "信号強度"};
inline constexpr snr::EntryDisplay kSnrDisplay{.scaleMinText = "60", .scaleStepText = "20", .readoutLabel = "SNR"};
// g from 0 to 2.
inline constexpr snr::EntryDisplay kGFactorDisplay{
    .windowRule = snr::WindowRule::Fixed,
    .fixedWindow = {1 * snr::kGFactorStoredPerG, 2 * snr::kGFactorStoredPerG},
    .scaleMinText = "0.6",
    .scaleStepText = "0.2",
    .readoutLabel = "g-factor"};

inline constexpr std::array<MapEntry, 11> kDiffMapMaps{{
    {"PIなし 画像1", "画像1", "image1", "image 1 without PI", &DiffMapState::image1, snr::MapKind::Image, false,
     kImageDisplay},
    {"PIなし 画像2", "画像2", "image2", "image 2 without PI", &DiffMapState::image2, snr::MapKind::Image, false,
     kImageDisplay},
    {"PIなし 信号値画像", "信号値画像", "signalMap", "signal without PI (7 x 7 mean of image 1)",
     &DiffMapState::signalMap, snr::MapKind::Signal, false, kImageDisplay},
    {"PIなし 雑音値画像", "雑音値画像", "noiseMap", "noise without PI (7 x 7 SD of image 1 - image 2)",
     &DiffMapState::noiseMap, snr::MapKind::Noise, false, kImageDisplay},
    {"PIなし SNR map", "SNR map", "snrMap", "SNR without PI", &DiffMapState::snrMap, snr::MapKind::Snr, false,
     kSnrDisplay},
    {"PIあり 画像1", nullptr, "image1PI", "image 1 with PI", &DiffMapState::image1PI, snr::MapKind::Image, true,
     kImageDisplay},
    {"PIあり 画像2", nullptr, "image2PI", "image 2 with PI", &DiffMapState::image2PI, snr::MapKind::Image, true,
     kImageDisplay},
    {"PIあり 信号値画像", nullptr, "signalMapPI", "signal with PI (7 x 7 mean of image 1)", &DiffMapState::signalMapPI,
     snr::MapKind::Signal, true, kImageDisplay},
    {"PIあり 雑音値画像", nullptr, "noiseMapPI", "noise with PI (7 x 7 SD of image 1 - image 2)",
     &DiffMapState::noiseMapPI, snr::MapKind::Noise, true, kImageDisplay},
    {"PIあり SNRmap", nullptr, "snrMapPI", "SNR with PI", &DiffMapState::snrMapPI, snr::MapKind::Snr, true,
     kSnrDisplay},
    {"g-factor map", nullptr, "gFactorMap", "g-factor", &DiffMapState::gFactorMap, snr::MapKind::GFactor, true,
     kGFactorDisplay},
}};
static_assert(snr::isMapList(kDiffMapMaps));

inline constexpr snr::MapListIndexes kDiffMapList = snr::listIndexes(kDiffMapMaps);

}  // namespace diffmap
