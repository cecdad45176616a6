// SPDX-License-Identifier: Apache-2.0
#include "methods.h"

#include <array>

namespace measure {

// The table is static, so the span returned stays valid after the call; its order is the one
// findMethod and methodNames go through.
std::span<const Method* const> methods() {
  static const std::array<const Method*, 2> all{&consecutiveMethod(), &diffMapMethod()};
  return all;
}

const Method* findMethod(std::string_view name) {
  for (const Method* method : methods()) {
    if (method->name == name) return method;
  }
  return nullptr;
}

std::string methodNames() {
  std::string names;
  // The separator goes before each name but the first.
  for (const Method* method : methods()) names += (names.empty() ? "" : ", ") + std::string(method->name);
  return names;
}

}  // namespace measure
