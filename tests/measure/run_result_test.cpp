// SPDX-License-Identifier: Apache-2.0
#include "measure/run_result.h"

#include <gtest/gtest.h>

#include <string>

#include "common/errors.h"
#include "common/g_factor.h"
#include "measure/methods.h"

namespace measure {
namespace {

constexpr int kColumns = 8;
constexpr int kRows = 6;

// The consecutive method's maps of a g-run, each map k holding k + 1 +
// column (the g-factor map in its stored units), without reading a file.
Measurement fakeMeasurement(const Request&, const Progress&) {
  Measurement measurement;
  measurement.geometry = {kColumns, kRows, 1, std::nullopt};
  measurement.repetitions = measurement.repetitionsPI = 16;
  const std::span<const MapDescription> maps = consecutiveMethod().maps;
  for (std::size_t k = 0; k < maps.size(); ++k) {
    std::vector<double> values;
    for (int r = 0; r < kRows; ++r) {
      for (int c = 0; c < kColumns; ++c) values.push_back(static_cast<double>(k + 1 + c));
    }
    measurement.maps.push_back({&maps[k], std::move(values)});
  }
  return measurement;
}

Request gRun() {
  Request request;
  request.inputs = {"a"};
  request.inputsPI = {"b"};
  request.R = 2;
  request.rois = {{"left", {0, 0, 5, 3}}, {"right", {0, 4, 5, 7}}};
  return request;
}

TEST(RunResult, EachMapByIdentifierWithItsStatisticsOverEveryRoi) {
  Method method = consecutiveMethod();
  method.measure = fakeMeasurement;
  const RunResult result = measureRun(method, gRun(), [](int) {});
  ASSERT_EQ(result.maps.size(), 9u);
  ASSERT_NE(result.find("gFactorMap"), nullptr);
  EXPECT_EQ(result.find("nothing"), nullptr);
  const MapResult& g = *result.find("gFactorMap");
  // The g-factor map is held as the window holds it and in g itself; the
  // statistics are of g.
  EXPECT_EQ((*g.stored)[3], 12.0);
  EXPECT_EQ((*g.values)[3], snr::gFactorFromStored(12.0));
  ASSERT_EQ(g.slices.size(), 2u);
  EXPECT_DOUBLE_EQ(g.slices[0][0].mean, snr::gFactorFromStored(9 + 1.5));  // columns 0..3
  EXPECT_DOUBLE_EQ(g.volume[1].mean, snr::gFactorFromStored(9 + 5.5));     // columns 4..7
  const MapResult& snr = *result.find("snrMap");
  EXPECT_EQ(snr.stored, snr.values);  // one vector for every other map
  EXPECT_EQ(snr.volume[0].pixels, 24);
  // Figures over each ROI, then their mean over the ROIs.
  ASSERT_FALSE(result.figures.empty());
  EXPECT_EQ(result.figures.front().roi, "left");
  EXPECT_EQ(result.figures.back().roi, snr::kOverallName);
  EXPECT_THROW(result.values()("nothing"), snr::Failure);
}

TEST(RunResult, AMapTheRoisAreFoundInThatIsNotThereIsAnError) {
  // ROIs placed on an object the method does not measure: refused, never
  // the whole plane instead.
  Method method = consecutiveMethod();
  method.measure = fakeMeasurement;
  method.objectMap = "objectMap";
  Request request = gRun();
  request.rois.clear();
  request.autoRoi = true;
  try {
    measureRun(method, request, [](int) {});
    FAIL() << "measured";
  } catch (const snr::Failure& failure) {
    EXPECT_NE(failure.english().find("no map 'objectMap'"), std::string::npos) << failure.english();
  }
}

}  // namespace
}  // namespace measure
