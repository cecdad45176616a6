// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "measure/diffmap_maps.h"
#include "view/map_viewer.h"

namespace diffmap {

// How the window views its maps: choosing an entry keeps the scale settings
// in force and clears the readout.
inline constexpr view::ViewerStyle kViewerStyle{.readout = view::kDiffMapReadout,
                                                .windowText = snr::kDiffMapWindowText,
                                                .unlisted = &kImageDisplay,
                                                .chosenScale = std::nullopt,
                                                .clearsReadout = true};

}  // namespace diffmap
