// Writes one of the benchmark's inputs to a file, grown to a given size:
//   ondrel_corpus c|java|proc BYTES FILE
#include <cstdio>
#include <cstdlib>
#include <string>

#include "corpus.h"

int main(int argc, char** argv) {
  using namespace ondrel::bench;
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s c|java|proc BYTES FILE\n", argv[0]);
    return 2;
  }
  std::string kind = argv[1];
  std::size_t size = std::strtoull(argv[2], nullptr, 10);
  std::string text;
  if (kind == "c")
    text = c_corpus(64u << 20);
  else if (kind == "java")
    text = java_corpus(64u << 20);
  else if (kind == "proc")
    text = proc_corpus(ONDREL_SOURCE_DIR "/examples", 4u << 20);
  if (text.empty()) {
    std::fprintf(stderr, "no %s input on this machine\n", kind.c_str());
    return 1;
  }
  // Whole copies, then a cut at a line end, so that the file ends as a file does.
  text = grow_to(text, size);
  std::size_t cut = text.rfind('\n', size > 0 ? size - 1 : 0);
  text.resize(cut == std::string::npos ? size : cut + 1);
  std::FILE* f = std::fopen(argv[3], "wb");
  if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
    std::perror(argv[3]);
    return 1;
  }
  return 0;
}
