// SPDX-License-Identifier: Apache-2.0
#include "request.h"

#include <cstdint>
#include <cstring>

#include "method.h"

namespace measure {

namespace {

// Every field of a request, once, for both directions: a field added to the
// request is a line here.
template <typename Run, typename Visit>
void eachField(Run& run, Visit&& field) {
  // The order of these lines is the layout of the bytes: Writer and Reader both go through them
  // here, and nothing in the bytes names a field. With a const run, as in encodeRequest, the
  // references are const too. The method is not here, as a pointer means nothing as bytes; both
  // callers handle its name first.
  auto& request = run.request;
  auto& outputs = run.outputs;
  field(request.inputs);
  field(request.inputsPI);
  field(request.series);
  field(request.frames.echo);
  field(request.frames.bValue);
  field(request.frames.imageType);
  field(request.R);
  field(request.scaleBar);
  field(request.scaleMin);
  field(request.scaleStep);
  field(request.rois);
  field(request.autoRoi);
  field(request.strict);
  field(outputs.outDir);
  field(outputs.knownAs);
  field(outputs.gzip);
  field(outputs.float32);
  field(outputs.json);
  field(outputs.report);
  field(outputs.dicom);
  field(outputs.uidRoot);
  field(outputs.logPath);
  field(outputs.judgedAgainst);
  field(outputs.language);
  field(outputs.supersedes);
}

// Appends values to a byte string with no tags: numbers as they lie in memory, so only a process
// with the same type sizes and byte order can read them. Strings and vectors carry a 64-bit count
// in front: "abc" takes 8 + 3 = 11 bytes.
class Writer {
 public:
  void operator()(const std::string& text) {
    (*this)(static_cast<std::uint64_t>(text.size()));
    bytes_ += text;
  }
  void operator()(std::uint64_t value) { put(&value, sizeof value); }
  void operator()(int value) { put(&value, sizeof value); }
  void operator()(double value) { put(&value, sizeof value); }
  void operator()(bool value) { (*this)(static_cast<std::uint64_t>(value ? 1 : 0)); }
  void operator()(const snr::NamedRoi& named) {
    (*this)(named.name);
    for (const int bound : {named.roi.firstRow, named.roi.firstColumn, named.roi.lastRow, named.roi.lastColumn}) {
      (*this)(bound);
    }
  }
  template <typename T>
  void operator()(const std::vector<T>& items) {
    (*this)(static_cast<std::uint64_t>(items.size()));
    for (const T& item : items) (*this)(item);
  }
  template <typename T>
  void operator()(const std::optional<T>& value) {
    (*this)(value.has_value());
    if (value) (*this)(*value);
  }
  void operator()(long value) { put(&value, sizeof value); }
  std::string take() { return std::move(bytes_); }

 private:
  void put(const void* value, std::size_t size) { bytes_.append(static_cast<const char*>(value), size); }
  std::string bytes_;
};

// Reads what Writer wrote, overload for overload. It keeps a view only, so the bytes must outlive
// it. The first failure sticks: every later read fails too, so a caller can read all fields and
// ask done() once at the end.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  void operator()(std::string& text) {
    std::uint64_t size = 0;
    (*this)(size);
    // at_ never passes the end, so the subtraction cannot wrap; at_ + size > bytes_.size() could,
    // with a huge size.
    if (!ok_ || size > bytes_.size() - at_) return fail();
    text.assign(bytes_.substr(at_, size));
    at_ += size;
  }
  void operator()(std::uint64_t& value) { take(&value, sizeof value); }
  void operator()(int& value) { take(&value, sizeof value); }
  void operator()(double& value) { take(&value, sizeof value); }
  void operator()(bool& value) {
    std::uint64_t word = 0;
    (*this)(word);
    value = word != 0;
  }
  void operator()(snr::NamedRoi& named) {
    (*this)(named.name);
    for (int* bound : {&named.roi.firstRow, &named.roi.firstColumn, &named.roi.lastRow, &named.roi.lastColumn}) {
      (*this)(*bound);
    }
  }
  template <typename T>
  void operator()(std::vector<T>& items) {
    std::uint64_t count = 0;
    (*this)(count);
    // Each item takes a byte at least: a count beyond the bytes is no count.
    if (!ok_ || count > bytes_.size() - at_) return fail();
    items.resize(count);
    for (T& item : items) (*this)(item);
  }
  template <typename T>
  void operator()(std::optional<T>& value) {
    bool given = false;
    (*this)(given);
    // An absent value must clear what the field held before, or the result would depend on the
    // field's default.
    value.reset();
    if (!given) return;
    T item{};
    (*this)(item);
    value = item;
  }
  void operator()(long& value) { take(&value, sizeof value); }
  // Bytes left over are a failure as well as bytes missing: either means that the two sides
  // disagree about the fields.
  bool done() const { return ok_ && at_ == bytes_.size(); }

 private:
  void take(void* value, std::size_t size) {
    if (!ok_ || size > bytes_.size() - at_) return fail();
    std::memcpy(value, bytes_.data() + at_, size);
    at_ += size;
  }
  void fail() { ok_ = false; }
  std::string_view bytes_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

}  // namespace

std::string encodeRequest(const RunRequest& run) {
  Writer writer;
  // The method must be set, as its name is read through the pointer.
  writer(std::string(run.method->name));
  eachField(run, writer);
  return writer.take();
}

std::optional<RunRequest> decodeRequest(std::string_view bytes) {
  Reader reader(bytes);
  std::string method;
  reader(method);
  RunRequest run;
  run.method = findMethod(method);
  eachField(run, reader);
  // Checked only now, after all fields: an unknown name gives a null method, and a failed read
  // leaves run partly filled, so neither is handed out.
  if (run.method == nullptr || !reader.done()) return std::nullopt;
  return run;
}

}  // namespace measure
