// The first line end of the input, and the output's line ends after it.
#include "io/line_ends.h"

#include <cstring>

namespace ondrel {

bool FirstLineEnd::next(const unsigned char*& data, std::size_t& size) {
  bool ok = src_.next(data, size);
  if (kind_ != Kind::unknown) return ok;
  // The input ended or failed before any line feed, so the kind settles as none and OwnLineEnds
  // falls back to the platform's line ends.
  if (!ok || size == 0) {
    kind_ = Kind::none;
    return ok;
  }
  const void* nl = std::memchr(data, '\n', size);
  if (!nl) {
    cr_last_ = data[size - 1] == '\r';
    return ok;
  }
  const unsigned char* p = static_cast<const unsigned char*>(nl);
  // A line feed that opens the block has its carriage return, if any, in the block before: "a\r"
  // then "\nb" is crlf.
  bool cr = p == data ? cr_last_ : p[-1] == '\r';
  kind_ = cr ? Kind::crlf : Kind::lf;
  return ok;
}

bool OwnLineEnds::decided() {
  if (crlf_ >= 0) return true;
  switch (first_.kind()) {
    case FirstLineEnd::Kind::unknown:
      return false;
    case FirstLineEnd::Kind::lf:
      crlf_ = 0;
      break;
    case FirstLineEnd::Kind::crlf:
      crlf_ = 1;
      break;
    case FirstLineEnd::Kind::none:
      crlf_ = platform_crlf_ ? 1 : 0;
      break;
  }
  return true;
}

bool OwnLineEnds::write(const char* data, std::size_t n) {
  if (!decided()) {
    held_.append(data, n);
    return true;
  }
  // Held output goes out ahead of the new bytes; the swap empties held_ first, so finish() cannot
  // write it again.
  if (!held_.empty()) {
    std::string held;
    held.swap(held_);
    if (!pass(held.data(), held.size())) return false;
  }
  return pass(data, n);
}

bool OwnLineEnds::finish() {
  if (held_.empty()) return true;
  // Output can end while the kind is still unknown; the platform then decides.
  if (!decided()) crlf_ = platform_crlf_ ? 1 : 0;
  std::string held;
  held.swap(held_);
  return pass(held.data(), held.size());
}

bool OwnLineEnds::pass(const char* data, std::size_t n) {
  if (n == 0) return true;
  if (crlf_ == 0) return next_.write(data, n);
  out_.clear();
  const char* end = data + n;
  bool cr = cr_last_;
  while (data != end) {
    const char* nl = static_cast<const char*>(std::memchr(data, '\n', end - data));
    if (!nl) {
      out_.append(data, end);
      cr = end[-1] == '\r';
      break;
    }
    // At the start of the search, cr stands for the byte before: after "a\r", a write of "\nb"
    // gains no second carriage return, while the second feed of "\n\n" gets its own.
    if (nl == data ? !cr : nl[-1] != '\r') {
      out_.append(data, nl);
      out_ += "\r\n";
    } else {
      out_.append(data, nl + 1);
    }
    cr = false;
    data = nl + 1;
  }
  cr_last_ = cr;
  return next_.write(out_.data(), out_.size());
}

}  // namespace ondrel
