// SPDX-License-Identifier: Apache-2.0
#pragma once

// The DICOM toolkit's configuration header comes first, as it asks.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcerror.h>
#include <dcmtk/dcmdata/dcistrma.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace input {

// The bytes of one file, as the DICOM toolkit reads a file: an element
// longer than the toolkit reads at once is skipped and read later through a
// factory at its offset. So the length an element declares is checked
// against the bytes there are before anything is allocated for it: a short
// file that declares a value of gigabytes is refused as cut short, not given
// gigabytes. The bytes must outlive the stream, its factories, and every
// data set read from it.
class DicomMemoryStream final : public DcmInputStream {
 public:
  explicit DicomMemoryStream(std::string_view bytes, offile_off_t offset = 0);
  ~DicomMemoryStream() override;
  DicomMemoryStream(const DicomMemoryStream&) = delete;
  DicomMemoryStream& operator=(const DicomMemoryStream&) = delete;

  // A factory of streams at the current position; none once a compression
  // filter is in the way: then the toolkit reads each value at once, as it
  // does from any stream without factories.
  DcmInputStreamFactory* newFactory() const override;

  // The toolkit reads a sequence in a sequence by recursion, and nothing in
  // it bounds how deep: bytes that nest sequences some thousands deep run the
  // thread out of stack. Every level asks the stream for its status and reads
  // from it, so the stream watches how deep the stack below the frame it was
  // made in has grown: beyond stackAllowance() bytes it turns bad and reads
  // nothing more, and the toolkit returns level by level. nestedTooDeep()
  // then says so; the data read so far are not the file's.
  bool nestedTooDeep() const;
  std::size_t stackAllowance() const { return allowance_; }

  // For a reading that must not inflate anything: the toolkit's request for
  // an inflater (a deflated data set) is refused, so that its reading fails
  // there, and compressionRefused() then says so.
  void refuseCompression() { refuseCompression_ = true; }
  bool compressionRefused() const { return compressionRefused_; }
  OFCondition installCompressionFilter(E_StreamCompression filterType) override;
  OFBool good() const override;
  OFCondition status() const override;
  offile_off_t read(void* buf, offile_off_t buflen) override;
  offile_off_t skip(offile_off_t skiplen) override;

 private:
  class Producer final : public DcmProducer {
   public:
    Producer(std::string_view bytes, offile_off_t offset);
    OFBool good() const override;
    OFCondition status() const override;
    OFBool eos() override;
    offile_off_t avail() override;
    offile_off_t read(void* buf, offile_off_t buflen) override;
    offile_off_t skip(offile_off_t skiplen) override;
    void putback(offile_off_t num) override;
    std::string_view bytes() const;
    offile_off_t position() const;

   private:
    std::string_view bytes_;
    offile_off_t position_;
  };

  Producer producer_;
  std::uintptr_t base_;
  std::size_t allowance_;
  mutable bool tooDeep_ = false;
  bool refuseCompression_ = false;
  bool compressionRefused_ = false;
};

}  // namespace input
