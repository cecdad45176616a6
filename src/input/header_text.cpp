// SPDX-License-Identifier: Apache-2.0
#include "header_text.h"

#include <iconv.h>

// The DICOM toolkit's configuration header comes first, as it asks.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcspchrs.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/text_safety.h"

namespace input {

namespace {

// The values of the Specific Character Set, without their padding.
std::vector<std::string> termsOf(const std::string& text) {
  std::vector<std::string> terms;
  std::size_t start = 0;
  for (;;) {
    const std::size_t backslash = text.find('\\', start);
    std::string term = text.substr(start, backslash - start);
    term.erase(0, term.find_first_not_of(' '));
    term.erase(term.find_last_not_of(' ') + 1);
    terms.push_back(term);
    if (backslash == std::string::npos) break;
    start = backslash + 1;
  }
  return terms;
}

bool isDefaultRepertoire(const std::string& term) {
  return term.empty() || term == "ISO_IR 6" || term == "ISO 2022 IR 6";
}

bool isJapaneseExtension(const std::string& term) { return term == "ISO 2022 IR 87" || term == "ISO 2022 IR 159"; }

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(std::intptr_t{-1});

// text converted by an iconv converter, from its initial state; nothing when
// the text holds what the converter's encoding does not allow.
std::optional<std::string> convertedBy(iconv_t converter, const std::string& text) {
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  std::string out(text.size() * 3 + 16, '\0');
  std::vector<char> in(text.begin(), text.end());
  char* from = in.data();
  std::size_t fromLeft = in.size();
  char* to = out.data();
  std::size_t toLeft = out.size();
  // Every character takes at most 4 bytes of UTF-8 for the 1 it takes at
  // least here, and the flush adds none: the buffer is large enough.
  if (iconv(converter, &from, &fromLeft, &to, &toLeft) == static_cast<std::size_t>(-1)) return std::nullopt;
  if (iconv(converter, nullptr, nullptr, &to, &toLeft) == static_cast<std::size_t>(-1)) return std::nullopt;
  out.resize(out.size() - toLeft);
  return out;
}

}  // namespace

HeaderText::HeaderText(const std::string& specificCharacterSet) {
  const std::vector<std::string> terms = termsOf(specificCharacterSet);
  if (std::all_of(terms.begin(), terms.end(), isDefaultRepertoire)) return;
  if (terms.size() == 1 && terms.front() == "ISO_IR 192") {
    rule_ = Rule::Utf8;
    return;
  }
  if (std::all_of(terms.begin(), terms.end(),
                  [](const std::string& term) { return isDefaultRepertoire(term) || isJapaneseExtension(term); })) {
    const iconv_t converter = iconv_open("UTF-8", "ISO-2022-JP-2");
    if (converter != kNoConverter) {
      japanese_ = converter;
      rule_ = Rule::Japanese;
    }
    return;
  }
  auto converter = std::make_unique<DcmSpecificCharacterSet>();
  if (converter->selectCharacterSet(specificCharacterSet.c_str(), "ISO_IR 192").good()) {
    converter_ = std::move(converter);
    rule_ = Rule::Toolkit;
  }
}

HeaderText::~HeaderText() {
  if (japanese_ != nullptr) iconv_close(static_cast<iconv_t>(japanese_));
}

std::string HeaderText::decoded(const std::string& stored) const {
  switch (rule_) {
    case Rule::Utf8:
      return snr::validUtf8(stored);
    case Rule::Japanese:
      // Writers return to ASCII before each "\" between values, so that the
      // values convert as one text.
      if (const auto converted = convertedBy(static_cast<iconv_t>(japanese_), stored)) {
        return snr::validUtf8(*converted);
      }
      break;
    case Rule::Toolkit: {
      // A "\" between values returns code extensions to the default
      // repertoire, as in the values of LO and SH.
      OFString converted;
      if (converter_->convertString(stored.data(), stored.size(), converted, "\\").good()) {
        return snr::validUtf8(std::string_view(converted.c_str(), converted.length()));
      }
      break;
    }
    case Rule::Forgiving:
      break;
  }
  return snr::utf8OrLatin1(stored);
}

}  // namespace input
