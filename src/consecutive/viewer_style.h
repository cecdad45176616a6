// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "measure/consecutive_maps.h"
#include "view/map_viewer.h"

namespace consecutive {

// How the window views its maps: choosing an entry starts from the scale
// fields' first settings and leaves the last readout in place.
inline constexpr view::ViewerStyle kViewerStyle{.readout = view::kConsecutiveReadout,
                                                .windowText = snr::kConsecutiveWindowText,
                                                .unlisted = &kImageDisplay,
                                                .chosenScale = view::ScaleSettings{60.0, 20.0},
                                                .clearsReadout = false};

}  // namespace consecutive
