// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "image.h"

namespace input {

class ElementIndex;

// Reads what the DICOM header says of the acquisition (Identity::acquisition),
// the scanner's serial number and, where Receive Coil Name is silent, the
// coil from the vendors' elements into image.identity. image holds the rows
// and columns already. Enhanced (multi-frame) files give theirs in the
// functional groups: the first frame's, else the shared ones.
// dataSet: the elements of the data set (element_index.h).
void readAcquisition(const ElementIndex& dataSet, Image& image);

}  // namespace input
