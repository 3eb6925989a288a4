// Proof that a formatted text holds the program of its source: both are
// fed as they are read and made, lexed apart from the formatter, and their
// tokens compared as they come. Memory is bounded by how far one side runs
// ahead of the other; neither text is read twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "verify/feed.h"
#include "verify/lexer.h"

namespace ondrel::verify {

// Where a token stands, and the token as the comparison saw it.
struct Place {
  std::uint64_t line = 0, column = 0;  // from 1; the column counts bytes
  std::string token;                   // printable, shortened when long
};

struct Difference {
  Place source, output;
};

class Comparison final : public Feed {
 public:
  Comparison() = default;
  Comparison(const Comparison&) = delete;
  Comparison& operator=(const Comparison&) = delete;

  // The bytes are copied, and lexed when the other side wants them.
  void feed_source(const char* data, std::size_t n);
  void feed_output(const char* data, std::size_t n) override;
  // The source's bytes without a copy: they must stay as they are until the
  // next call (a reader's block while the formatter works on it).
  void lend_source(const char* data, std::size_t n) override;
  // After the last bytes of both: true when the two hold the same tokens.
  bool finish();
  // After the last bytes of a part of both texts, cut where the caller
  // took both to end at the same line start, as they did at the part's
  // start. `same`: the part's tokens are the same on both sides and both
  // rest at a line start, in the state of a text's start, so that what
  // follows compares as a text of its own. `differ`: a token differs, as it
  // would in the whole texts, and is shown whole. `unsure`: neither can be
  // told from the part.
  enum class Part { same, differ, unsure };
  Part finish_part();
  // Lexes all that waits, as at a part's end, with more to come: true
  // when the two are then as finish_part() says `same` of.
  bool at_rest();
  // The line ends each side has passed.
  std::uint64_t source_lines() const { return source_lexer_.line() - 1; }
  std::uint64_t output_lines() const { return output_lexer_.line() - 1; }
  bool failed() const { return failed_; }
  // Whether bytes of the last lent block wait to be lexed: lending the
  // next one would copy them.
  bool lent_waiting() const { return lent_n_ > 0 && !described_; }
  // The first difference, after finish().
  const Difference& difference() const { return difference_; }

 private:
  void compare();
  bool lex(bool source);
  std::string_view waiting(bool source) const;
  void take(bool source, std::size_t n);
  bool skip_lines();
  bool skip_code();
  void pump(bool all);
  void settle_source();
  void describe_difference();

  std::string source_raw_, output_raw_;  // bytes not lexed yet, from *_at_ on
  std::size_t source_at_ = 0, output_at_ = 0;
  const char* lent_ = nullptr;  // source bytes lent, not lexed yet
  std::size_t lent_n_ = 0;
  const char* out_lent_ = nullptr;  // the output being fed, not lexed yet
  std::size_t out_lent_n_ = 0;
  Tokens source_, output_;
  Lexer source_lexer_{source_}, output_lexer_{output_};
  bool failed_ = false, described_ = false;
  std::size_t at_source_ = 0, at_output_ = 0;  // where the streams first differ
  Difference difference_;
};

// "line 12, column 5, `a`" for each side, on one line.
std::string describe(const Difference& d);

}  // namespace ondrel::verify
