// ondrel-tree with a fault put in on purpose, for the tests only: every
// "~" of a formatted text becomes "-", as a formatter that changed a token
// would write it. Never installed.
#include <cstdio>
#include <memory>
#include <string>

#include "platform/listing.h"
#include "tree/tree.h"

namespace {

class Tampering final : public ondrel::Sink {
 public:
  explicit Tampering(ondrel::Sink& next) : next_(next) {}
  bool write(const char* data, std::size_t n) override {
    std::string piece(data, n);
    for (char& ch : piece) {
      if (ch == '~') ch = '-';
    }
    return next_.write(piece.data(), piece.size());
  }
  // A byte for a byte: the places where the two texts meet stay.
  void aligned(std::uint64_t source_bytes) override { next_.aligned(source_bytes); }

 private:
  ondrel::Sink& next_;
};

}  // namespace

int main(int argc, char** argv) {
  auto disk = ondrel::make_disk(false);
  auto lister = ondrel::make_lister();
  ondrel::tree::Console console;
  int status = ondrel::tree::run_tree(
      argc, argv, *disk, [] { return ondrel::make_disk(false); }, *lister, console,
      [](ondrel::Sink& next) { return std::make_unique<Tampering>(next); });
  std::fflush(stdout);
  return status;
}
