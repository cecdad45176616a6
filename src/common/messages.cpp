// SPDX-License-Identifier: Apache-2.0
#include "messages.h"

namespace snr::messages {

std::string notDicomImage(std::string_view bareName) { return std::string(bareName) + "はdicom画像ではありません!!"; }

std::string otherIoError(int number) { return "I/O エラー (" + std::to_string(number) + ")"; }

std::string notANumber(std::string_view text) { return "'" + std::string(text) + "' は浮動小数点数ではありません"; }

}  // namespace snr::messages
