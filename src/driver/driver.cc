// The start-up checks and the run over one file.
#include "driver/driver.h"

#include <vector>

#include "driver/messages.h"
#include "driver/options.h"
#include "engine/format.h"
#include "io/background_sink.h"

namespace ondrel {
namespace {

constexpr const char* kTemp = "QZ.$$$";
constexpr std::size_t kBlock = 64 * 1024;

class FileSource final : public Source {
 public:
  FileSource(Disk& disk, Disk::Handle h) : disk_(disk), h_(h), buf_(kBlock) {}
  bool next(const unsigned char*& data, std::size_t& size) override {
    long n = disk_.read(h_, buf_.data(), buf_.size());
    data = reinterpret_cast<const unsigned char*>(buf_.data());
    size = n > 0 ? static_cast<std::size_t>(n) : 0;
    return n >= 0;
  }

 private:
  Disk& disk_;
  Disk::Handle h_;
  std::vector<char> buf_;
};

class FileSink final : public Sink {
 public:
  FileSink(Disk& disk, Disk::Handle h) : disk_(disk), h_(h) {}
  bool write(const char* data, std::size_t n) override {
    if (disk_.write(h_, data, n)) return true;
    error_ = disk_.last_error();  // on the thread that wrote
    return false;
  }
  // The text of the failed write, once the writing has ended.
  const std::string& error() const { return error_; }

 private:
  Disk& disk_;
  Disk::Handle h_;
  std::string error_;
};

// Closes what the run still holds open, on every way out.
struct Held {
  Disk& disk;
  Disk::Handle lock = Disk::kBad, source = Disk::kBad, temp = Disk::kBad;
  ~Held() {
    if (temp != Disk::kBad) disk.close(temp);
    if (source != Disk::kBad) disk.close(source);
    if (lock != Disk::kBad) disk.unlock_dir(lock);
  }
};

// True when the name spells "QZ.$$$" in the current directory, whatever
// the file system can tell about it.
bool names_temp(const std::string& name, const char* separators) {
  auto sep = name.find_last_of(separators);
  std::string dir = sep == std::string::npos ? "" : name.substr(0, sep);
  std::string file = sep == std::string::npos ? name : name.substr(sep + 1);
  return file == kTemp && (dir.empty() || dir == ".");
}

}  // namespace

Status run(int argc, const char* const* argv, Disk& disk, std::string& out) {
  out += banner();
  if (argc < 2 || argc > 4) {
    out += usage(argc > 0 ? argv[0] : "");
    return Status::usage;
  }
  const std::string name = argv[1];
  auto dot = first_dot(name, disk.separators());
  if (dot != std::string::npos && (name.compare(dot, std::string::npos, ".bak") == 0 ||
                                   name.compare(dot, std::string::npos, ".BAK") == 0)) {
    out += msg_bak_input();
    return Status::bak_input;
  }

  Held held{disk};
  // Runs in one directory take turns, since they share "QZ.$$$".
  if (!disk.lock_dir(".", held.lock)) {
    out += msg_no_lock(disk.last_error());
    return Status::no_lock;
  }
  if (!disk.open_read(name, held.source)) {
    out += msg_not_found(name);
    return Status::not_found;
  }
  if (names_temp(name, disk.separators()) || disk.same_file(name, kTemp)) {
    out += msg_temp_input();
    return Status::temp_input;
  }
  // Where names differ only in case ("hello.Bak") or a link joins them, the
  // backup name is the source itself: clearing it for the backup would take
  // the source away.
  if (disk.same_file(name, backup_name(name, disk.separators()))) {
    out += msg_bak_input();
    return Status::bak_input;
  }
  disk.remove(kTemp);  // usually there is none
  if (!disk.create(kTemp, held.temp)) {
    out += msg_no_temp();
    return Status::no_temp;
  }
  Settings settings;
  settings.indent = indent_option(argc, argv);
  if (settings.indent == 0) {
    out += msg_indent_range();
    return Status::indent_range;
  }
  settings.use_tabs = tab_option(argc, argv);
  settings.crlf = disk.crlf();

  FileSource in(disk, held.source);
  FileSink file(disk, held.temp);
  BackgroundSink sink(file);
  std::string report;
  bool read_failed = false;
  Status status = format_stream(in, sink, settings, report, &read_failed);
  if (!sink.finish() && status == Status::ok) status = Status::write_failed;
  if (status == Status::too_long) {
    out += report;
    return status;
  }
  if (status == Status::write_failed) {
    out += msg_write_failed(file.error());
    return status;
  }
  if (read_failed) {
    out += msg_read_failed(name, disk.last_error());
    return Status::read_failed;
  }
  Disk::Handle source = held.source, temp = held.temp;
  held.source = held.temp = Disk::kBad;
  return replace_source(disk, name, source, temp, out);
}

}  // namespace ondrel
