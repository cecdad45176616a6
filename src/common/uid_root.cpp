// SPDX-License-Identifier: Apache-2.0
#include "uid_root.h"

namespace snr {

bool validUidRoot(const std::string& root) {
  if (root.empty() || root.size() > kMostUidRootCharacters) return false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = root.find('.', start);
    // With no dot left, npos - start still reaches past the end, and substr stops there.
    const std::string component = root.substr(start, dot - start);
    // A leading, doubled or trailing dot gives an empty component; "1.0" passes, "1.02" does not.
    if (component.empty() || (component.size() > 1 && component.front() == '0')) return false;
    for (const char ch : component) {
      if (ch < '0' || ch > '9') return false;
    }
    if (dot == std::string::npos) return true;
    start = dot + 1;
  }
}

}  // namespace snr
