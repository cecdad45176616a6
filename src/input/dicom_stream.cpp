// SPDX-License-Identifier: Apache-2.0
#include "dicom_stream.h"

#include <algorithm>
#include <cstring>

namespace input {

namespace {

class Factory final : public DcmInputStreamFactory {
 public:
  Factory(std::string_view bytes, offile_off_t offset) : bytes_(bytes), offset_(offset) {}
  DcmInputStream* create() const override { return new DicomMemoryStream(bytes_, offset_); }
  DcmInputStreamFactory* clone() const override { return new Factory(bytes_, offset_); }
  // The toolkit knows factories of files only; a value read through this one
  // is read as from a file at its offset.
  DcmInputStreamFactoryType ident() const override { return DFT_DcmInputFileStreamFactory; }

 private:
  std::string_view bytes_;
  offile_off_t offset_;
};

}  // namespace

DicomMemoryStream::Producer::Producer(std::string_view bytes, offile_off_t offset)
    : bytes_(bytes), position_(std::clamp<offile_off_t>(offset, 0, static_cast<offile_off_t>(bytes.size()))) {}

OFBool DicomMemoryStream::Producer::good() const { return OFTrue; }

OFCondition DicomMemoryStream::Producer::status() const { return EC_Normal; }

OFBool DicomMemoryStream::Producer::eos() { return avail() == 0; }

offile_off_t DicomMemoryStream::Producer::avail() { return static_cast<offile_off_t>(bytes_.size()) - position_; }

offile_off_t DicomMemoryStream::Producer::read(void* buf, offile_off_t buflen) {
  const offile_off_t count = std::clamp<offile_off_t>(buflen, 0, avail());
  if (count > 0) std::memcpy(buf, bytes_.data() + position_, static_cast<std::size_t>(count));
  position_ += count;
  return count;
}

offile_off_t DicomMemoryStream::Producer::skip(offile_off_t skiplen) {
  const offile_off_t count = std::clamp<offile_off_t>(skiplen, 0, avail());
  position_ += count;
  return count;
}

void DicomMemoryStream::Producer::putback(offile_off_t num) {
  position_ -= std::clamp<offile_off_t>(num, 0, position_);
}

std::string_view DicomMemoryStream::Producer::bytes() const { return bytes_; }

offile_off_t DicomMemoryStream::Producer::position() const { return position_; }

// The base class keeps a pointer to the producer and uses it only once the
// stream is built.
DicomMemoryStream::DicomMemoryStream(std::string_view bytes, offile_off_t offset)
    : DcmInputStream(&producer_), producer_(bytes, offset) {}

DicomMemoryStream::~DicomMemoryStream() = default;

DcmInputStreamFactory* DicomMemoryStream::newFactory() const {
  if (currentProducer() != &producer_) return nullptr;
  return new Factory(producer_.bytes(), producer_.position());
}

}  // namespace input
