// The formatted text, compared on the fly with the file it comes from.
// While the two agree nothing is written; from the first difference on,
// the text goes to a temporary file of the run's own beside the source,
// starting with the agreeing part copied from the source. So a file that
// is already formatted costs reads only, and memory stays at two blocks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "io/stream.h"
#include "platform/disk.h"

namespace ondrel::tree {

class ChangeSink final : public Sink {
 public:
  // With `write_temp` false the difference is only noted.
  ChangeSink(Disk& disk, std::string source, std::string dir, bool write_temp);
  ~ChangeSink() override;

  bool write(const char* data, std::size_t n) override;
  // After the last write: compares the ends. False on a failure.
  bool finish();
  // Removes the temporary file, after a failure.
  void discard();
  // The temporary file's handle is closed by the caller from now on.
  void release_temp() { temp_ = Disk::kBad; }

  bool differs() const { return differs_; }
  const std::string& why() const { return why_; }
  const std::string& temp() const { return temp_name_; }
  Disk::Handle temp_handle() const { return temp_; }
  std::uint64_t written() const { return written_; }

 private:
  bool fill();
  bool start_temp();
  bool put(const char* data, std::size_t n);
  bool fail(std::string why);

  Disk& disk_;
  std::string source_, dir_;
  bool write_temp_;
  Disk::Handle original_ = Disk::kBad;
  static constexpr std::size_t kBlock = 64 * 1024;
  std::unique_ptr<char[]> buf_;  // not zeroed: every byte used is read first
  std::size_t pos_ = 0, end_ = 0;
  bool original_ended_ = false;
  std::uint64_t matched_ = 0;  // bytes that agree from the start
  bool differs_ = false, failed_ = false;
  std::string why_;
  Disk::Handle temp_ = Disk::kBad;
  std::string temp_name_;
  std::uint64_t written_ = 0;
};

}  // namespace ondrel::tree
