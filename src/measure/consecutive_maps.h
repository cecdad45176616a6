// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <array>

#include "common/g_factor.h"
#include "common/map_entry.h"
#include "consecutive_engine.h"

// The result maps of the consecutive-acquisition method, in the order of the
// window's list; snrmap writes the same maps under the same names.
namespace consecutive {

using MapEntry = snr::MapEntry<ConsecutiveState>;

// What choosing an entry sets, by the kind of its map.
inline constexpr snr::EntryDisplay kImageDisplay{.readoutLabel = " 信号強度 = "};
// The window from the scale settings the fields set: 160 and 460.
inline constexpr snr::EntryDisplay kSnrDisplay{
    .windowRule = snr::WindowRule::FromScale, .scaleMinText = "60", .scaleStepText = "20", .readoutLabel = " SNR = "};
// g from 0 to 4; the readout keeps its caption.
inline constexpr snr::EntryDisplay kGFactorDisplay{
    .windowRule = snr::WindowRule::Fixed,
    .fixedWindow = {2 * snr::kGFactorStoredPerG, 4 * snr::kGFactorStoredPerG},
    .scaleMinText = "0.6",
    .scaleStepText = "0.2"};

inline constexpr std::array<MapEntry, 9> kConsecutiveMaps{{
    {"PIなし 代表画像", nullptr, "repImage", "representative image without PI (the last of the series)",
     &ConsecutiveState::repImage, snr::MapKind::Image, false, kImageDisplay},
    {"PIなし 信号値画像", nullptr, "signalMap", "signal without PI (mean over the series)",
     &ConsecutiveState::signalMap, snr::MapKind::Signal, false, kImageDisplay},
    {"PIなし 雑音値画像", nullptr, "noiseMap", "noise without PI (SD over the series)", &ConsecutiveState::noiseMap,
     snr::MapKind::Noise, false, kImageDisplay},
    {"PIなし SNR map", nullptr, "snrMap", "SNR without PI", &ConsecutiveState::snrMap, snr::MapKind::Snr, false,
     kSnrDisplay},
    {"PIあり 代表画像", nullptr, "repImagePI", "representative image with PI (the last of the series)",
     &ConsecutiveState::repImagePI, snr::MapKind::Image, true, kImageDisplay},
    {"PIあり 信号値画像", nullptr, "signalMapPI", "signal with PI (mean over the series)",
     &ConsecutiveState::signalMapPI, snr::MapKind::Signal, true, kImageDisplay},
    {"PIあり 雑音値画像", nullptr, "noiseMapPI", "noise with PI (SD over the series)", &ConsecutiveState::noiseMapPI,
     snr::MapKind::Noise, true, kImageDisplay},
    {"PIあり SNR map", nullptr, "snrMapPI", "SNR with PI", &ConsecutiveState::snrMapPI, snr::MapKind::Snr, true,
     kSnrDisplay},
    {"g-factor map", nullptr, "gFactorMap", "g-factor", &ConsecutiveState::gFactorMap, snr::MapKind::GFactor, true,
     kGFactorDisplay},
}};
static_assert(snr::isMapList(kConsecutiveMaps));

inline constexpr snr::MapListIndexes kConsecutiveList = snr::listIndexes(kConsecutiveMaps);

}  // namespace consecutive
