// SPDX-License-Identifier: Apache-2.0
#include "dicom_stream.h"

#include <pthread.h>
#include <algorithm>
#include <cstring>

#include "limits.h"

namespace input {

namespace {

// Holds only a view of the bytes and an offset, no pointer to the stream that made it, so it may
// outlive that stream but not the bytes.
class Factory final : public DcmInputStreamFactory {
 public:
  Factory(std::string_view bytes, offile_off_t offset) : bytes_(bytes), offset_(offset) {}
  // Each stream made here measures stack depth afresh from this call, and carries over neither a
  // refusal of compression nor a too-deep state.
  DcmInputStream* create() const override { return new DicomMemoryStream(bytes_, offset_); }
  DcmInputStreamFactory* clone() const override { return new Factory(bytes_, offset_); }
  // The toolkit knows factories of files only; a value read through this one
  // is read as from a file at its offset.
  DcmInputStreamFactoryType ident() const override { return DFT_DcmInputFileStreamFactory; }

 private:
  std::string_view bytes_;
  offile_off_t offset_;
};

// Where the stack of the calling function is: it grows downwards.
[[gnu::noinline]] std::uintptr_t stackPosition() {
  return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
}

// The lowest address of this thread's stack; 0 where the system does not say.
std::uintptr_t stackFloor() {
  // Kept per thread, since each thread has its own stack. If either query fails this stays 0, and
  // the constructor then applies the fixed limit alone.
  thread_local const std::uintptr_t floor = [] {
    std::uintptr_t lowest = 0;
    pthread_attr_t attributes;
    if (::pthread_getattr_np(::pthread_self(), &attributes) == 0) {
      void* address = nullptr;
      std::size_t size = 0;
      if (::pthread_attr_getstack(&attributes, &address, &size) == 0)
        lowest = reinterpret_cast<std::uintptr_t>(address);
      ::pthread_attr_destroy(&attributes);
    }
    return lowest;
  }();
  return floor;
}

}  // namespace

// position_ stays between 0 and the size from here on, so avail() is never negative; an offset
// past the end gives a stream already at its end.
DicomMemoryStream::Producer::Producer(std::string_view bytes, offile_off_t offset)
    : bytes_(bytes), position_(std::clamp<offile_off_t>(offset, 0, static_cast<offile_off_t>(bytes.size()))) {}

OFBool DicomMemoryStream::Producer::good() const { return OFTrue; }

OFCondition DicomMemoryStream::Producer::status() const { return EC_Normal; }

OFBool DicomMemoryStream::Producer::eos() { return avail() == 0; }

offile_off_t DicomMemoryStream::Producer::avail() { return static_cast<offile_off_t>(bytes_.size()) - position_; }

offile_off_t DicomMemoryStream::Producer::read(void* buf, offile_off_t buflen) {
  // A short read is not an error: with 10 bytes left, a request for 16 copies 10, and eos() is
  // true afterwards. A negative length copies nothing.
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
  // Nothing is copied back, as the bytes are still in place; at position 4, putting back 6 stops
  // at 0.
  position_ -= std::clamp<offile_off_t>(num, 0, position_);
}

std::string_view DicomMemoryStream::Producer::bytes() const { return bytes_; }

offile_off_t DicomMemoryStream::Producer::position() const { return position_; }

// The base class keeps a pointer to the producer and uses it only once the
// stream is built.
DicomMemoryStream::DicomMemoryStream(std::string_view bytes, offile_off_t offset)
    : DcmInputStream(&producer_),
      producer_(bytes, offset),
      base_(stackPosition()),
      allowance_(limits::kMostNestingStackBytes) {
  const std::uintptr_t floor = stackFloor();
  // Half of what is left below this frame stays free for the calls still to return: with 256 KiB
  // left, at most 128 KiB may be used.
  if (floor != 0 && floor < base_) allowance_ = std::min<std::size_t>(allowance_, (base_ - floor) / 2);
}

DicomMemoryStream::~DicomMemoryStream() = default;

bool DicomMemoryStream::nestedTooDeep() const {
  const std::uintptr_t now = stackPosition();
  // The state is kept once set: otherwise the stream would turn good again as the levels return,
  // and an outer one would read on from the middle of a nested sequence. The test against base_
  // keeps the unsigned difference from wrapping when the caller sits higher on the stack than the
  // constructor did.
  if (!tooDeep_ && now < base_ && base_ - now > allowance_) tooDeep_ = true;
  return tooDeep_;
}

OFBool DicomMemoryStream::good() const { return !nestedTooDeep() && DcmInputStream::good(); }

OFCondition DicomMemoryStream::status() const {
  return nestedTooDeep() ? OFCondition(EC_InvalidStream) : DcmInputStream::status();
}

offile_off_t DicomMemoryStream::read(void* buf, offile_off_t buflen) {
  return nestedTooDeep() ? 0 : DcmInputStream::read(buf, buflen);
}

offile_off_t DicomMemoryStream::skip(offile_off_t skiplen) {
  return nestedTooDeep() ? 0 : DcmInputStream::skip(skiplen);
}

OFCondition DicomMemoryStream::installCompressionFilter(E_StreamCompression filterType) {
  if (!refuseCompression_) return DcmInputStream::installCompressionFilter(filterType);
  compressionRefused_ = true;
  return EC_UnsupportedEncoding;
}

DcmInputStreamFactory* DicomMemoryStream::newFactory() const {
  // Behind a filter, position() counts compressed bytes, so it is no offset of a decoded value.
  if (currentProducer() != &producer_) return nullptr;
  return new Factory(producer_.bytes(), producer_.position());
}

}  // namespace input
