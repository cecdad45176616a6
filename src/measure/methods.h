// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "method.h"

// The methods there are: each is described in a file of its own
// (consecutive.cpp, difference.cpp), and this is the one table of them.
namespace measure {

const Method& consecutiveMethod();
const Method& diffMapMethod();

}  // namespace measure
