// SPDX-License-Identifier: Apache-2.0
#include "dicom_results.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ctime>

#include "common/errors.h"
#include "common/messages.h"
#include "common/text_safety.h"
#include "output/map_writers.h"
#include "qa/colour_map.h"
#include "qa/html_text.h"

namespace cli {

namespace {

// What a map is, in the words of its DICOM series: "SNR map", "noise map
// without PI".
std::string dicomTitle(const measure::MapDescription& map, bool gFactorMode) {
  std::string title;
  switch (map.kind) {
    case snr::MapKind::Image:
      return map.name;
    case snr::MapKind::Signal:
      title = "signal map";
      break;
    case snr::MapKind::Noise:
      title = "noise map";
      break;
    case snr::MapKind::Snr:
      title = "SNR map";
      break;
    case snr::MapKind::GFactor:
      return "g-factor map";
  }
  // Image and g-factor maps have returned above, so the suffix goes only to signal, noise and SNR
  // maps, which map.pi tells apart.
  if (gFactorMode) title += map.pi ? " with PI" : " without PI";
  return title;
}

// Digits of 3 x 5 pixels, drawn twice their size: enough for the numbers
// at the ends of the colour bar, without a font.
struct Glyph {
  char ch;
  std::array<std::uint8_t, 5> rows;  // three bits each, the left pixel highest
};
constexpr std::array<Glyph, 14> kGlyphs{{
    {'0', {7, 5, 5, 5, 7}},
    {'1', {2, 6, 2, 2, 7}},
    {'2', {7, 1, 7, 4, 7}},
    {'3', {7, 1, 7, 1, 7}},
    {'4', {5, 5, 7, 1, 1}},
    {'5', {7, 4, 7, 1, 7}},
    {'6', {7, 4, 7, 5, 7}},
    {'7', {7, 1, 1, 1, 1}},
    {'8', {7, 5, 7, 5, 7}},
    {'9', {7, 5, 7, 1, 7}},
    {'.', {0, 0, 0, 0, 2}},
    {'-', {0, 0, 7, 0, 0}},
    {'+', {0, 2, 7, 2, 0}},
    {'e', {0, 7, 7, 4, 7}},
}};
constexpr int kScale = 2;
// Three columns of the digit and one blank, each two pixels wide: a character every 8 pixels.
constexpr int kAdvance = 4 * kScale;
constexpr int kTextHeight = 5 * kScale;

// Writes only the lit pixels, in white, and leaves the background as it is.
void drawText(qa::Picture& picture, const std::string& text, int left, int top) {
  for (std::size_t k = 0; k < text.size(); ++k) {
    const auto glyph = std::find_if(kGlyphs.begin(), kGlyphs.end(), [&](const Glyph& g) { return g.ch == text[k]; });
    // A character without a glyph is skipped but keeps its place, since the position follows from
    // k.
    if (glyph == kGlyphs.end()) continue;
    for (int y = 0; y < 5 * kScale; ++y) {
      for (int x = 0; x < 3 * kScale; ++x) {
        // Dividing by kScale maps a drawn pixel back to its glyph cell: x of 0 to 5 gives columns
        // 0 to 2. A row value of 5 is binary 101, so its middle column stays unlit.
        if (((glyph->rows[static_cast<std::size_t>(y / kScale)] >> (2 - x / kScale)) & 1) == 0) continue;
        const int px = left + static_cast<int>(k) * kAdvance + x;
        const int py = top + y;
        // Clips pixel by pixel, so text reaching over the edge never writes outside the buffer.
        if (px < 0 || py < 0 || px >= picture.width || py >= picture.height) continue;
        const auto at =
            (static_cast<std::size_t>(py) * static_cast<std::size_t>(picture.width) + static_cast<std::size_t>(px)) * 3;
        std::fill_n(picture.rgb.begin() + static_cast<std::ptrdiff_t>(at), 3, std::uint8_t{255});
      }
    }
  }
}

}  // namespace

std::string uidRootOf(const measure::Outputs& outputs) {
  if (!outputs.uidRoot.empty()) return outputs.uidRoot;
  const char* root = std::getenv("SNRMAP_UID_ROOT");
  // A variable that is set but empty counts as not set.
  if (root == nullptr || *root == '\0') return {};
  if (!output::validUidRoot(root)) {
    throw snr::Failure({}, snr::messages::badUidRoot(snr::terminalText(root), output::kMostUidRootCharacters),
                       snr::kExitUsage);
  }
  return root;
}

qa::Picture withColourBar(const qa::Picture& map, const qa::DisplayRange& range) {
  constexpr int kGap = 8;
  constexpr int kBar = 16;
  const std::string high = qa::formatNumber(range.high);
  const std::string low = qa::formatNumber(range.low);
  // Room for the longer of the two numbers: with three characters, 3 * 8 + 8 = 32 pixels, the last
  // 8 a margin.
  const int labels = static_cast<int>(std::max(high.size(), low.size())) * kAdvance + kGap;
  // At least 24 rows, so the two labels of 10 rows keep 4 between them on a very low map. It also
  // keeps height - 1 above zero for the division below.
  const int height = std::max(map.height, 2 * kTextHeight + 4);
  qa::Picture picture{map.width + kGap + kBar + kGap + labels, height, {}};
  // Zero is black: the gaps, the ground behind the labels and any rows below a low map keep it.
  picture.rgb.assign(static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 3, 0);
  for (int y = 0; y < map.height; ++y) {
    // Copied row by row because the rows of the new picture are longer than the map's.
    std::copy_n(map.rgb.begin() + static_cast<std::ptrdiff_t>(y) * map.width * 3, map.width * 3,
                picture.rgb.begin() + static_cast<std::ptrdiff_t>(y) * picture.width * 3);
  }
  for (int y = 0; y < height; ++y) {
    // Row 0 gets 1.0, the top of the range, and the last row 0.0, so the bar's ends match the
    // labels drawn beside them.
    const qa::Rgb colour = qa::viridisAt(1.0 - static_cast<double>(y) / (height - 1));
    for (int x = map.width + kGap; x < map.width + kGap + kBar; ++x) {
      const auto at =
          (static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) + static_cast<std::size_t>(x)) * 3;
      picture.rgb[at] = colour.r;
      picture.rgb[at + 1] = colour.g;
      picture.rgb[at + 2] = colour.b;
    }
  }
  const int left = map.width + kGap + kBar + kGap;
  drawText(picture, high, left, 0);
  drawText(picture, low, left, height - kTextHeight);
  return picture;
}

DicomResults::DicomResults(const std::string& uidRoot, const measure::RunResult& result, const std::string& version)
    : uids_(uidRoot) {
  const bool gFactorMode = result.gFactorMode();
  // One run object, with one time stamp, is shared by all the maps and later by the colour
  // pictures.
  run_ = std::make_shared<const output::DicomRun>(output::dicomRun(result.dicom, result.geometry.affine.has_value(),
                                                                   uids_, std::time(nullptr), version,
                                                                   result.method->texts.inWords.english));
  // A map of the PI half is formed from that half, g from both.
  std::vector<std::vector<input::SourceInstance>> both;
  if (result.dicomPI) both = input::joinedIdentity({&result.dicom, &*result.dicomPI}).slices;
  for (std::size_t i = 0; i < result.maps.size(); ++i) {
    const measure::MapDescription& description = *result.maps[i].description;
    auto map = std::make_shared<output::DicomMap>();
    map->run = run_;
    map->name = description.name;
    map->title = dicomTitle(description, gFactorMode);
    map->kind = description.kind;
    // Series numbers follow the order of the maps: with three maps they take offsets 0, 1 and 2,
    // and pictureFiles uses offset 3 for its series.
    map->seriesNumber = run_->firstSeriesNumber + static_cast<int>(i);
    // Each call draws from the shared uids_, so the UIDs are handed out here, before any pictures
    // are rendered side by side.
    map->seriesUid = uids_.next();
    map->instanceUid = uids_.next();
    if (description.kind == snr::MapKind::GFactor && result.dicomPI) {
      map->sources = both;
    } else {
      map->sources = description.pi && result.dicomPI ? result.dicomPI->slices : result.dicom.slices;
    }
    maps_.push_back(std::move(map));
  }
  // Sized once here, so that renderPicture only fills its own slot and calls for different maps
  // never resize a shared vector.
  pictures_.resize(maps_.size());
  descriptions_.resize(maps_.size());
}

void DicomResults::renderPicture(std::size_t i, const measure::RunResult& result) {
  std::vector<snr::Roi> rois;
  for (const snr::NamedRoi& named : result.rois) rois.push_back(named.roi);
  const measure::MapResult& map = result.maps[i];
  // The same range colours the map and labels the bar, so the numbers hold for the colours shown.
  const qa::DisplayRange range = qa::displayRange(map, result.geometry, rois);
  pictures_[i] = withColourBar(qa::renderMap(map, result.geometry, rois, range), range);
  descriptions_[i] = maps_[i]->title + " in colour, " + qa::formatNumber(range.low) + " to " +
                     qa::formatNumber(range.high) + " " + std::string(snr::unitOf(maps_[i]->kind)) +
                     (rois.size() == 1 ? ", ROI outlined in red, " : ", ROIs outlined in red, ") + run_->methodWords;
}

// Call this after every renderPicture has ended: it reads all the slots and takes the pixels out
// of them, so the pictures can be written once.
std::vector<output::OutputFile> DicomResults::pictureFiles() {
  std::vector<output::OutputFile> files;
  const std::string seriesUid = uids_.next();
  for (std::size_t i = 0; i < maps_.size(); ++i) {
    // A map that was not rendered has no pixels and gets no file. The instance number still
    // follows the map's place, so if map 0 is skipped, map 1 keeps number 2.
    if (pictures_[i].rgb.empty()) continue;
    output::DicomPicture picture{run_,
                                 descriptions_[i],
                                 run_->firstSeriesNumber + static_cast<int>(maps_.size()),
                                 seriesUid,
                                 uids_.next(),
                                 static_cast<int>(i) + 1,
                                 pictures_[i].width,
                                 pictures_[i].height,
                                 std::move(pictures_[i].rgb)};
    const std::string name = "dicom/" + maps_[i]->name + "_colour.dcm";
    try {
      files.push_back(output::bytesFile(name, output::secondaryCaptureBytes(picture)));
    } catch (snr::Failure& failure) {
      // Names the file only if the failure has no path yet. It is caught by reference, so the
      // rethrow carries the path set here.
      if (failure.path().empty()) failure.setPath(name);
      throw;
    }
  }
  return files;
}

}  // namespace cli
