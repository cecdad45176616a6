// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <memory>
#include <string>

class DcmSpecificCharacterSet;

// Text of a DICOM header decoded to UTF-8, the encoding of everything the
// programs show and write.
namespace input {

// The decoder of one data set's text, chosen by its Specific Character Set
// (0008,0005):
// - none, or only the default repertoire (ISO_IR 6 / ISO 2022 IR 6): ASCII
//   formally; read forgivingly, well-formed UTF-8 as it stands and every
//   other byte as Latin-1 (snr::utf8OrLatin1), since scanners write both;
// - ISO_IR 192 (UTF-8): as it stands, each byte that is not well-formed
//   UTF-8 replaced by U+FFFD;
// - Japanese code extensions (ISO 2022 IR 87 and ISO 2022 IR 159 over
//   ISO 2022 IR 6, the usual "\ISO 2022 IR 87"): the C library's ISO-2022-JP-2
//   converter, which knows their escape sequences (the DICOM toolkit built
//   on the C library's converters refuses them);
// - any other defined term, with or without code extensions (ISO_IR 100,
//   ISO_IR 144, GB18030, ...): converted by the DICOM toolkit.
// A value that cannot be converted, and every value under a term that
// neither knows, is read as for no character set. The result is always
// well-formed UTF-8. Converting only the few texts that are kept costs a
// converter per file, not the conversion of the whole data set.
class HeaderText {
 public:
  explicit HeaderText(const std::string& specificCharacterSet);
  ~HeaderText();
  HeaderText(const HeaderText&) = delete;
  HeaderText& operator=(const HeaderText&) = delete;

  // A value (several values joined by "\") as stored, decoded.
  std::string decoded(const std::string& stored) const;

 private:
  enum class Rule { Forgiving, Utf8, Japanese, Toolkit };
  Rule rule_ = Rule::Forgiving;
  void* japanese_ = nullptr;  // the C library's converter (iconv_t)
  std::unique_ptr<DcmSpecificCharacterSet> converter_;
};

}  // namespace input
