// SPDX-License-Identifier: Apache-2.0
#include "request.h"

#include "common/errors.h"
#include "common/messages.h"
#include "common/numbers.h"

namespace cli {

namespace {

// The option a number came from names it when it is not one.
double numberOf(const std::string& text, const std::string& option) {
  try {
    return snr::parseNumber(text);
  } catch (snr::AppError& error) {
    error.setPath(option);
    throw;
  }
}

}  // namespace

measure::Request requestOf(const Arguments& args) {
  measure::Request request{.inputs = args.inputs,
                           .inputsPI = args.inputsPI,
                           .series = args.series,
                           .frames = args.frames,
                           .scaleBar = args.scaleBar,
                           .rois = args.rois,
                           .autoRoi = args.autoRoi,
                           .strict = args.strict};
  const auto readScale = [&] {
    if (!args.scaleBar) return;
    request.scaleMin = numberOf(args.scaleMinText, "--scale-min");
    request.scaleStep = numberOf(args.scaleStepText, "--scale-step");
  };
  if (args.method->scaleBeforeR) readScale();
  if (args.gFactorMode()) {
    // The window refuses the text "0" before it reads R; any other R of 0 or
    // below would end its run at the g-factor map, or, without a cell to
    // compute, let it pass: refused here before anything is read.
    const auto refuse = [] { return snr::Failure("--r", snr::messages::reductionFactorInvalid()); };
    if (args.rText == "0") throw refuse();
    request.R = numberOf(args.rText, "--r");
    if (!(request.R > 0)) throw refuse();
  }
  if (!args.method->scaleBeforeR) readScale();
  return request;
}

}  // namespace cli
