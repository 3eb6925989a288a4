// One large input formatted on several threads, with the output of one pass.
// The input is cut into chunks at line starts. The run in order, on the
// caller's thread, formats the first chunk; meanwhile workers format the
// later ones, each from a state guessed for its first line. When the run in
// order reaches a chunk, it compares its own state with the worker's at the
// line starts the worker marked: from the first equal one on, the worker's
// output counts, and the run jumps to the worker's last mark. Until then it
// formats by itself, so a wrong guess costs time, never a byte of output.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <iterator>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/formatter.h"

namespace ondrel {
namespace {

// A worker marks its first line starts, then one every so many bytes: the
// run in order compares states there only.
constexpr std::size_t kFirstMarks = 8;
constexpr std::size_t kMarkEvery = 4 * 1024;
// The run in order keeps a state for the guesses at most this often.
constexpr std::size_t kLearnEvery = 16 * 1024;
// Widths of indentation told apart in a line's kind.
constexpr int kWidths = 64;
constexpr int kKinds = 3 * kWidths;
// Depths of braces for which a state is kept at each kind of line.
constexpr int kDepths = 8;

// Braces and parentheses opened less those closed over a text.
struct Change {
  int braces = 0, parens = 0;
  int question = -1;  // whether a "?" is open at the end; -1: as at the start
};

struct Mark {
  std::size_t at = 0;   // in the chunk's text
  std::size_t out = 0;  // bytes of the worker's output before it
  LineState state;
};

// A run's marks. Their states' storage is kept for the next run of the
// chunk rather than given back: the run in order did that, on memory that
// the workers' threads had taken, for a tenth of its time.
class Marks {
 public:
  std::size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }
  const Mark& operator[](std::size_t k) const { return all_[k]; }
  const Mark& back() const { return all_[n_ - 1]; }
  void clear() { n_ = 0; }
  // As new, the storage given back too.
  void release() {
    std::vector<Mark>().swap(all_);
    n_ = 0;
  }
  // The place after the last mark, to be filled, then kept by add().
  Mark& next() {
    if (n_ == all_.size()) all_.emplace_back();
    return all_[n_];
  }
  void add() { ++n_; }
  // The open "?" where the marks so far knew nothing of it.
  void take_question(int q) {
    for (std::size_t k = 0; k < n_; ++k) {
      if (all_[k].state.v[0] == LineState::kUnknown) all_[k].state.v[0] = q;
    }
  }

 private:
  std::vector<Mark> all_;
  std::size_t n_ = 0;
};

// A chunk formatted from one guess.
struct Guessed {
  enum class Phase { cut, running, done, alone } phase = Phase::cut;
  bool redo = false;     // run again, from a better guess, once the run ends
  bool chained = false;  // from `from`, the state at the end of the chunk before
  // Cut again for a better guess, with the marks and output of the run
  // before still kept: they hold whatever the guess was, and a fresh guess
  // equal to the old one needs no run.
  bool stale = false;
  // The guess it was run from: `from` unless from the start state.
  bool from_start = false, question_known = false;
  LineState from;
  std::atomic<bool> stop{false};  // the run in order needs it no more
  Marks marks;                    // in order of the text
  std::string out;
  // Whether the run in order may compare with its marks.
  bool usable() const { return phase == Phase::done || (phase == Phase::cut && stale); }
};

// Each chunk is formatted from two guesses where they differ: the latest
// state seen at its kind of line, and the shallowest of the recent ones.
constexpr int kGuesses = 2;

struct Chunk {
  // Begins at a line start, and ends at one but for the last: in `own`, or
  // where the input lies, where its blocks last.
  std::string_view text;
  std::string own;
  int kind = -1;  // of its first line, for the guess: line_kind()
  Change change;  // brace_change() of the text, once `scanned`
  bool scanned = false;
  Guessed runs[kGuesses];
  bool running() const {
    for (const Guessed& g : runs) {
      if (g.phase == Guessed::Phase::running) return true;
    }
    return false;
  }
  // As new, keeping the buffers up to `most` bytes of text: a fresh chunk's
  // pages are faulted in, and given back to the system, on every chunk.
  void reset(std::size_t most) {
    if (own.capacity() > most) std::string().swap(own);
    own.clear();
    text = {};
    kind = -1;
    change = {};
    scanned = false;
    for (Guessed& g : runs) {
      g.phase = Guessed::Phase::cut;
      g.redo = g.chained = g.stale = false;
      g.stop = false;
      g.marks.clear();
      g.out.clear();
    }
    // Few chunks have a second run: the pages of one, and its marks, stay
    // with it no longer.
    std::string().swap(runs[kGuesses - 1].out);
    runs[kGuesses - 1].marks.release();
  }
};

// The kind of the line that begins at `at` of `text`, from the line before
// it and its own indentation: lines of one kind tend to be in one state.
// -1 for a line whose state is a poor guess: one that does not follow a
// ";", a "}" or an empty line, or does not begin with a name.
int line_kind(std::string_view text, std::size_t at) {
  if (at == 0 || at >= text.size() || text[at - 1] != '\n') return -1;
  std::size_t k = at - 1;
  while (k > 0 && (text[k - 1] == ' ' || text[k - 1] == '\t' || text[k - 1] == '\r')) --k;
  int before;
  if (k == 0 || text[k - 1] == '\n') {
    before = 2;
  } else if (text[k - 1] == ';') {
    before = 0;
  } else if (text[k - 1] == '}') {
    before = 1;
  } else {
    return -1;
  }
  int width = 0;
  std::size_t p = at;
  for (; p < text.size() && (text[p] == ' ' || text[p] == '\t'); ++p)
    width = text[p] == '\t' ? (width / 8 + 1) * 8 : width + 1;
  if (p == text.size() || !word_char(static_cast<unsigned char>(text[p])) ||
      (text[p] >= '0' && text[p] <= '9'))
    return -1;
  return before * kWidths + std::min(width, kWidths - 1);
}

// Whether the "(" at `q` opens a for header: the word "for" is right
// before it, blanks apart.
bool after_for(std::string_view t, std::size_t q) {
  std::size_t k = q;
  while (k > 0 && (t[k - 1] == ' ' || t[k - 1] == '\t')) --k;
  if (k < 3 || t.compare(k - 3, 3, "for") != 0) return false;
  return k == 3 || !word_char(static_cast<unsigned char>(t[k - 4]));
}

// Whether the quote at `q` opens a raw literal: an R, or uR, UR, LR or u8R,
// begins a token before it.
bool raw_prefix(std::string_view t, std::size_t q) {
  auto word = [&t](std::size_t k) { return word_char(static_cast<unsigned char>(t[k])); };
  if (q < 1 || t[q - 1] != 'R') return false;
  std::size_t p = q - 1;
  if (p >= 1 && (t[p - 1] == 'u' || t[p - 1] == 'U' || t[p - 1] == 'L')) {
    --p;
  } else if (p >= 2 && t[p - 1] == '8' && t[p - 2] == 'u') {
    p -= 2;
  }
  return p == 0 || !word(p - 1);
}

// Whether the "'" at `q` separates digits: it follows a letter or digit of a
// token that begins with a digit.
bool digit_separator(std::string_view t, std::size_t q) {
  auto word = [&t](std::size_t k) { return word_char(static_cast<unsigned char>(t[k])); };
  if (q < 1 || !word(q - 1) || t[q - 1] == '_') return false;
  std::size_t k = q - 1;
  while (k > 0 && (word(k - 1) || t[k - 1] == '.' || t[k - 1] == '\'')) --k;
  if (t[k] == '.' && k + 1 < q) ++k;
  return t[k] >= '0' && t[k] <= '9';
}

// How the depth of braces and parentheses and the open "?" change over
// `t`, as the formatter counts them: not in comments, literals or
// preprocessor lines (a directive is taken whole, over continued lines and
// the block comments opened in it), in every branch of an #if alike, and
// with no "?" or ":" of a for header. A chunk may begin inside a comment or
// literal: the figures are only a guess, checked by the run in order like
// the rest.
//
// The bytes it looks at are found sixty-four at a time, as a mask, and
// taken from it one by one: a search for the next one afresh after each
// took half as long again, and most of them are only counted.
constexpr Stops kInDirective("\n/\"'\\");
constexpr Stops kInString("\"\\");
constexpr Stops kInChar("'\\");

// What a byte the scan stops at adds to the depths, and whether that is all
// it does outside a for header: "(" may open one.
struct StepTables {
  signed char brace[256] = {}, paren[256] = {};
  bool counted_only[256] = {};
  constexpr StepTables() {
    brace[static_cast<unsigned char>('{')] = 1;
    brace[static_cast<unsigned char>('}')] = -1;
    paren[static_cast<unsigned char>('(')] = 1;
    paren[static_cast<unsigned char>(')')] = -1;
    for (char c : {'{', '}', ')', ';'}) counted_only[static_cast<unsigned char>(c)] = true;
  }
};
constexpr StepTables kSteps;
constexpr const signed char (&kBraceStep)[256] = kSteps.brace;
constexpr const signed char (&kParenStep)[256] = kSteps.paren;
constexpr const bool (&kCountedOnly)[256] = kSteps.counted_only;

// Where the "*/" at or after `p` begins, or `n`: sixteen places at a time,
// since a comment's lines mostly begin with a "*" of their own.
inline std::size_t comment_end(const unsigned char* base, std::size_t p, std::size_t n) {
#if defined(__SSE2__)
  while (p + 17 <= n) {
    __m128i star = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(base + p)),
                                  _mm_set1_epi8('*'));
    __m128i slash = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(base + p + 1)),
                                   _mm_set1_epi8('/'));
    unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(star, slash)));
    if (m != 0) return p + static_cast<std::size_t>(__builtin_ctz(m));
    p += 16;
  }
#endif
  for (; p + 1 < n; ++p) {
    if (base[p] == '*' && base[p + 1] == '/') return p;
  }
  return n;
}

// Bit k set where byte k of the 64 at `p` is one of "{}();?:/#\"'".
inline std::uint64_t counted_mask(const unsigned char* p) {
  std::uint64_t mask = 0;
#if defined(__SSE2__)
  for (int k = 0; k < 4; ++k) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    __m128i odd = _mm_or_si128(v, _mm_set1_epi8(1));
    auto eq = [](__m128i x, char c) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(c)); };
    __m128i hit = _mm_or_si128(_mm_or_si128(eq(v, '{'), eq(v, '}')),
                               _mm_or_si128(eq(odd, ')'), eq(odd, ';')));  // ( ) : ;
    hit = _mm_or_si128(
        hit, _mm_or_si128(_mm_or_si128(eq(v, '?'), eq(v, '/')),
                          _mm_or_si128(eq(v, '#'), _mm_or_si128(eq(v, '"'), eq(v, '\'')))));
    mask |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hit))) << (16 * k);
  }
#else
  for (int k = 0; k < 64; ++k) {
    switch (p[k]) {
      case '{':
      case '}':
      case '(':
      case ')':
      case ';':
      case '?':
      case ':':
      case '/':
      case '#':
      case '"':
      case '\'':
        mask |= std::uint64_t{1} << k;
    }
  }
#endif
  return mask;
}

Change brace_change(std::string_view t) {
  Change net;
  int for_header = 0;  // 1 before its first ";", 2 after it
  int for_depth = 0;   // parentheses open inside it
  const std::size_t n = t.size();
  const auto* base = reinterpret_cast<const unsigned char*>(t.data());
  auto block_end = [&](std::size_t p) {  // past the "*/" of a comment from p
    std::size_t e = comment_end(base, p, n);
    return e == n ? n : e + 2;
  };
  auto line_end = [&](std::size_t p) {  // at the line end, over continuations
    for (;;) {
      std::size_t e = t.find('\n', p);
      if (e == std::string_view::npos) return n;
      std::size_t b = e;
      while (b > p && (t[b - 1] == ' ' || t[b - 1] == '\t' || t[b - 1] == '\r')) --b;
      if (b == p || t[b - 1] != '\\') return e;
      p = e + 1;
    }
  };
  auto next = [&](std::size_t p, const Stops& stops) {  // at the first of `stops` from p
    return p >= n ? n : static_cast<std::size_t>(first_stop(base + p, base + n, stops) - base);
  };
  auto literal_end = [&](std::size_t p, char q) {  // past the closing quote
    const Stops& stops = q == '"' ? kInString : kInChar;
    for (p = next(p, stops); p < n; p = next(p, stops)) {
      if (t[p] == '\\') {
        p += 2;
      } else if (t[p] == q) {
        return p + 1;
      } else {
        ++p;
      }
    }
    return n;
  };
  // Past what begins with the "/", "#" or quote at p.
  auto skip = [&](std::size_t p) -> std::size_t {
    switch (t[p]) {
      case '/':
        if (p + 1 < n && t[p + 1] == '/') return line_end(p + 2);
        if (p + 1 < n && t[p + 1] == '*') return block_end(p + 2);
        return p + 1;
      case '#':  // to the end of the directive
        for (p = next(p + 1, kInDirective); p < n && t[p] != '\n'; p = next(p, kInDirective)) {
          if (t[p] == '/' && p + 1 < n && t[p + 1] == '*') {
            p = block_end(p + 2);
          } else if (t[p] == '/' && p + 1 < n && t[p + 1] == '/') {
            p = line_end(p + 2);
          } else if (t[p] == '"' || t[p] == '\'') {
            p = literal_end(p + 1, t[p]);
          } else if (t[p] == '\\') {
            p += 2;
          } else {
            ++p;
          }
        }
        return p;
      case '"':
        if (p + 2 < n && t[p + 1] == '"' && t[p + 2] == '"') {  // a text block
          std::size_t e = t.find("\"\"\"", p + 3);
          return e == std::string_view::npos ? n : e + 3;
        }
        if (raw_prefix(t, p)) {
          // A raw literal, with at most 16 characters of delimiter before
          // its "(", none of them a blank, ")", "\\" or quote.
          std::size_t open = p + 1;
          while (open < n && open - p - 1 <= 16 && t[open] != '(' &&
                 std::string_view(" \t\n\v\f)\\\"").find(t[open]) == std::string_view::npos)
            ++open;
          if (open < n && t[open] == '(' && open - p - 1 <= 16) {
            std::string_view delim = t.substr(p + 1, open - p - 1);
            std::size_t e = t.find(')', open + 1);
            while (e != std::string_view::npos &&
                   (t.compare(e + 1, delim.size(), delim) != 0 || e + 1 + delim.size() >= n ||
                    t[e + 1 + delim.size()] != '"'))
              e = t.find(')', e + 1);
            return e == std::string_view::npos ? n : e + delim.size() + 2;
          }
        }
        return literal_end(p + 1, '"');
      default:  // '\''
        return digit_separator(t, p) ? p + 1 : literal_end(p + 1, '\'');
    }
  };
  // The last block is read from a copy, padded with bytes that are no stop.
  alignas(16) unsigned char tail[64];
  std::size_t p = 0;
  while (p < n) {
    std::uint64_t mask;
    if (n - p >= 64) {
      mask = counted_mask(base + p);
    } else {
      std::fill(std::begin(tail), std::end(tail), 0);
      std::copy(base + p, base + n, tail);
      mask = counted_mask(tail);
    }
    std::size_t next_block = p + 64;
    while (mask != 0) {
      const std::size_t q = p + static_cast<std::size_t>(__builtin_ctzll(mask));
      mask &= mask - 1;
      const unsigned char ch = base[q];
      // Braces, and outside a for header the parentheses and semicolons,
      // are only counted: no branch on which of them it is.
      net.braces += kBraceStep[ch];
      net.parens += kParenStep[ch];
      if (kCountedOnly[ch] && for_header == 0) continue;
      switch (ch) {
        case '(':
          // A for header is read whole: its "?" and ":" are not looked at.
          if (for_header == 0 && after_for(t, q)) {
            for_header = 1;
            for_depth = 0;
          } else if (for_header > 0) {
            ++for_depth;
          }
          break;
        case ')':
          if (for_depth-- == 0) for_header = 0;
          break;
        case ';':
          if (for_header == 1) {
            for_header = 2;
            for_depth = 0;
          }
          break;
        case '?':
          if (for_header == 0) net.question = 1;
          break;
        case ':':
          if (q + 1 < n && t[q + 1] == ':') {
            mask &= mask - 1;  // the scope operator: its second colon is the next stop
            if (q + 1 == p + 64) next_block = q + 2;
            break;
          }
          if (for_header == 0) net.question = 0;
          break;
        case '{':
        case '}':
          break;
        default: {  // a comment, directive or literal, or a lone "/"
          std::size_t e = skip(q);
          if (e >= p + 64) {
            next_block = e;
            mask = 0;
          } else {
            mask &= ~std::uint64_t{0} << (e - p);
          }
        }
      }
    }
    p = next_block;
  }
  return net;
}

// A worker's output, up to a cap: a chunk whose output reaches it stops.
class CappedSink final : public Sink {
 public:
  CappedSink(std::string& out, std::size_t cap) : out_(out), cap_(cap) {}
  bool write(const char* data, std::size_t n) override {
    if (out_.size() + n > cap_) return false;
    out_.append(data, n);
    return true;
  }

 private:
  std::string& out_;
  std::size_t cap_;
};

// A worker's run has reached the end of its chunk.
struct ChunkEnd {};

// A worker's watch: marks line starts of its chunk with the state there.
class Marker final : public LineWatch {
 public:
  Marker(std::string_view text, Guessed& run) : text_(text), run_(run) {}
  void line_start(Formatter& f) override {
    const auto* base = reinterpret_cast<const unsigned char*>(text_.data());
    std::size_t at = f.next_at() ? static_cast<std::size_t>(f.next_at() - base) : 0;
    if (f.q_taken) {
      // The run took a guess for the open "?" at a ":" since the last
      // line start: from its first line on, it is right only where that
      // was so.
      run_.marks.take_question(f.q_guess);
      f.q_taken = false;
    }
    if (f.guessed_wrong || run_.stop.load(std::memory_order_relaxed))
      throw ChunkEnd{};  // the marks before hold
    bool end = at == text_.size();
    if (!end && run_.marks.size() >= kFirstMarks && at < next_) return;
    // Blanks held back for what follows are not in the marked output.
    if (!f.settled()) {
      if (end) throw ChunkEnd{};
      return;
    }
    f.flush_out();  // stops the run where the cap is reached
    Mark& m = run_.marks.next();
    m.at = at;
    m.out = run_.out.size();
    f.save(m.state);
    run_.marks.add();
    next_ = at + kMarkEvery;
    if (end) throw ChunkEnd{};
  }

 private:
  std::string_view text_;
  Guessed& run_;
  std::size_t next_ = 0;
};

// The run in order reads its input from here, a chunk at a time, and is
// watched here at its line starts.
class Splitter final : public Source, public LineWatch {
 public:
  Splitter(Source& in, Sink& out, const Settings& settings, const Parallel& parallel,
           ParallelCount* count)
      : in_(in),
        out_(out),
        settings_(settings),
        chunk_(std::max<std::size_t>(parallel.chunk, 64)),
        cap_(2 * chunk_ + 64 * 1024),
        lasting_(in.lasting()),
        threads_(parallel.threads),
        // Chunks held besides the run in order's: with threads of its own,
        // a quarter as many again as there are workers, so that a chunk
        // slow to format keeps the others from running ahead only after a
        // while (a tenth less time on eight threads, for 2 MiB more memory;
        // half as many again took 5 % less, but came within 0.5 MiB of the
        // bound of memory); a tree's helpers keep to one each, within its
        // memory.
        ahead_(parallel.helpers ? parallel.threads : parallel.threads + parallel.threads / 4),
        helpers_(parallel.helpers),
        count_(count),
        learned_(kKinds) {}

  ~Splitter() override {
    std::unique_lock<std::mutex> lock(mu_);
    quit_ = true;
    work_cv_.notify_all();
    scan_cv_.notify_all();
    // A lent one may not have begun, and one of its own may still be
    // starting others.
    gone_cv_.wait(lock,
                  [this] { return lent_ == 0 && spawned_ == static_cast<int>(workers_.size()); });
    lock.unlock();
    for (std::thread& t : workers_) {
      if (t.joinable()) t.join();
    }
  }

  bool next(const unsigned char*& data, std::size_t& size) override {
    std::unique_lock<std::mutex> lock(mu_);
    if (cur_) {
      tally();
      base_ += cur_->text.size();
      spare_.push_back(std::move(window_.front()));
      window_.pop_front();  // the chunk just read: the reader holds it no more
      cur_ = nullptr;
      front_depth_ = end_depth_;
      front_known_ = end_known_;
      end_known_ = false;
      scan_cv_.notify_all();
    }
    lock.unlock();
    top_up();
    lock.lock();
    data = nullptr;
    size = 0;
    if (window_.empty()) return !failed_;
    Chunk& c = *window_.front();
    bool any_done = false;
    for (Guessed& g : c.runs) {
      if (g.phase == Guessed::Phase::cut)
        g.phase = g.stale ? Guessed::Phase::done : Guessed::Phase::alone;
      g.stale = false;
      any_done = any_done || (g.phase == Guessed::Phase::done && !g.marks.empty());
    }
    // A run still going where another is done is needed no more than up to
    // where it has got: it stops at its next line start.
    if (any_done) {
      for (Guessed& g : c.runs) {
        if (g.phase == Guessed::Phase::running) g.stop = true;
      }
    }
    done_cv_.wait(lock, [&c] { return !c.running(); });
    cur_ = &c;
    ++index_;
    for (std::size_t& m : mark_) m = 0;
    compared_ = 0;
    taken_ = clean_ = false;
    learn_at_ = 0;
    data = reinterpret_cast<const unsigned char*>(c.text.data());
    size = c.text.size();
    return true;
  }

  void line_start(Formatter& f) override {
    Chunk* c = cur_;
    if (!c || !f.next_at()) return;
    const auto* base = reinterpret_cast<const unsigned char*>(c->text.data());
    std::size_t at = static_cast<std::size_t>(f.next_at() - base);
    bool compared = false, matched = false;
    for (int r = 0; r < kGuesses && !taken_; ++r) {
      const Marks& marks = c->runs[r].marks;
      std::size_t& m = mark_[r];
      while (m < marks.size() && marks[m].at < at) ++m;
      if (m == marks.size() || marks[m].at != at) continue;
      if (!compared && !f.settled()) break;  // as the workers mark none there
      if (!compared) f.save(state_);
      compared = true;
      if (!marks[m].state.matches(state_)) {
        ++m;
        continue;
      }
      matched = taken_ = true;
      clean_ = compared_ == 0;
      const Mark& from = marks[m];
      own_ = from.at;
      const Mark& to = marks.back();
      if (to.at > from.at) {
        f.flush_out();
        const std::string& out = c->runs[r].out;
        if (!out_.write(out.data() + from.out, to.out - from.out))
          throw Abort{Status::write_failed};
        f.load(to.state);
        f.resume_at(base + to.at, base + c->text.size());
        at = to.at;
        out_.aligned(base_ + to.at);
      }
    }
    if (compared && ++compared_ == 1 && !matched) refresh(line_kind(c->text, at));
    // The state at the end of the chunk is the next chunk's first line's;
    // elsewhere the kind of line decides whether it is kept for guesses.
    if (at == c->text.size()) {
      // The run in order formatted the chunk itself: the texts meet here too.
      if (!taken_ && f.settled()) {
        f.flush_out();
        out_.aligned(base_ + at);
      }
      std::lock_guard<std::mutex> lock(mu_);
      f.save(latest_);
      end_depth_ = {latest_.v[2], latest_.v[1], latest_.v[0]};
      end_known_ = true;
      if (window_.size() > 1 && window_[1]->kind >= 0) learn(window_[1]->kind, latest_);
    } else if (at >= learn_at_ && !taken_) {
      int kind = line_kind(c->text, at);
      if (kind >= 0) {
        learn_at_ = at + kLearnEvery;
        f.save(state_);
        std::lock_guard<std::mutex> lock(mu_);
        learn(kind, state_);
        latest_ = state_;
      }
    }
  }

 private:
  // Appends input to `text` until it holds `want` bytes or the input ends.
  void fill(std::string& text, std::size_t want) {
    while (text.size() < want) {
      if (blk_at_ == blk_n_ && !more()) return;
      std::size_t k = std::min(want - text.size(), blk_n_ - blk_at_);
      text.append(reinterpret_cast<const char*>(blk_ + blk_at_), k);
      blk_at_ += k;
    }
  }

  // Takes the next block of the input once the last is read: false at its end.
  bool more() {
    if (ended_) return false;
    const unsigned char* d = nullptr;
    std::size_t n = 0;
    if (!in_.next(d, n)) failed_ = true;
    if (failed_ || n == 0) {
      ended_ = true;
      return false;
    }
    blk_ = d;
    blk_n_ = n;
    blk_at_ = 0;
    return true;
  }

  // Where to cut `t`, the input from a chunk's start: at a line start after
  // `chunk_` bytes that makes a good guess, one without indentation where
  // there is one close by; npos where no line starts there.
  std::size_t cut_at(std::string_view t) const {
    std::size_t best = std::string::npos, any = std::string::npos;
    for (std::size_t p = t.find('\n', chunk_ - 1); p != std::string::npos && p + 1 < t.size();
         p = t.find('\n', p + 1)) {
      std::size_t at = p + 1;
      if (any == std::string::npos) any = at;
      int kind = line_kind(t, at);
      if (kind < 0) continue;
      if (best == std::string::npos) best = at;
      if (kind % kWidths == 0) return at;
    }
    return best != std::string::npos ? best : any;
  }

  // The next chunk of the input, null at its end: at least `chunk_` bytes
  // where the input has them, cut at a line start that makes a good guess,
  // one without indentation where there is one close by.
  std::unique_ptr<Chunk> cut() {
    const std::size_t look = chunk_ / 4;
    std::unique_ptr<Chunk> c;
    if (spare_.empty()) {
      c = std::make_unique<Chunk>();
    } else {
      c = std::move(spare_.back());
      spare_.pop_back();
      c->reset(2 * (chunk_ + look));
    }
    c->kind = next_kind_;
    next_kind_ = -1;
    // A chunk that lies within a lasting block is read there: copying the
    // input took a quarter of the run in order's time.
    if (lasting_ && carry_.empty() && (blk_at_ < blk_n_ || more())) {
      std::string_view b(reinterpret_cast<const char*>(blk_ + blk_at_), blk_n_ - blk_at_);
      std::size_t at =
          b.size() < chunk_ + look ? std::string::npos : cut_at(b.substr(0, chunk_ + look));
      if (at != std::string::npos) {
        c->text = b.substr(0, at);
        next_kind_ = line_kind(b, at);
        blk_at_ += at;
        return c;
      }
    }
    std::string& t = c->own;
    t.swap(carry_);
    carry_.clear();
    t.reserve(chunk_ + look);
    fill(t, chunk_ + look);
    c->text = t;
    if (t.empty()) return nullptr;
    if (t.size() < chunk_ + look) return c;  // the rest of the input
    std::size_t at = cut_at(t);
    while (at == std::string::npos) {  // a long line: read on to its end
      std::size_t from = t.size();
      fill(t, from + chunk_);
      std::size_t p = t.find('\n', from);
      if (p != std::string::npos && p + 1 < t.size()) {
        at = p + 1;
      } else if (t.size() == from || ended_) {
        c->text = t;
        return c;
      }
    }
    next_kind_ = line_kind(t, at);
    carry_.assign(t, at, std::string::npos);
    t.resize(at);
    c->text = t;
    return c;
  }

  // Cuts chunks until the window is full, and starts the workers once there
  // is a chunk for them: an input of one chunk starts no thread.
  void top_up() {
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mu_);
        if (window_.size() > static_cast<std::size_t>(ahead_)) return;
      }
      std::unique_ptr<Chunk> c = cut();
      if (!c) return;
      bool own = false;
      {
        std::lock_guard<std::mutex> lock(mu_);
        window_.push_back(std::move(c));
        if (window_.size() > 1) own = start();
        work_cv_.notify_one();
      }
      if (own) spawn(1);
    }
  }

  // Starts the workers once there is a chunk for them, under mu_: threads
  // of its own all at once, or the helpers that are idle, as they become so.
  // Returns whether threads of its own are to be spawned, by the caller
  // once it has let go of mu_.
  bool start() {
    if (!helpers_) {
      if (started_) return false;
      started_ = true;
      workers_.resize(static_cast<std::size_t>(threads_ - 1));
      return true;
    }
    while (lent_ < threads_ - 1) {
      ++lent_;
      bool taken = false;
      try {
        taken = helpers_->lend([this] {
          work();
          std::lock_guard<std::mutex> lock(mu_);
          --lent_;
          gone_cv_.notify_all();
        });
      } catch (const std::exception&) {
      }
      if (!taken) {
        --lent_;
        return false;
      }
    }
    return false;
  }

  // Starts worker `k` (from 1) and, from its own thread, those under it in
  // a tree: a thread takes long to start here (tens of microseconds), and
  // started one after another the last would begin its first chunk late.
  void spawn(int k) {
    if (k >= threads_) return;
    bool quit;
    {
      std::lock_guard<std::mutex> lock(mu_);
      quit = quit_;
    }
    int done = 1;
    if (quit) {
      done = under(k);
    } else {
      try {
        workers_[static_cast<std::size_t>(k - 1)] = std::thread([this, k] {
          spawn(2 * k);
          spawn(2 * k + 1);
          work();
        });
      } catch (const std::exception&) {
        // Fewer threads than asked (none left, or no memory for one): the
        // run in order does the rest.
        done = under(k);
      }
    }
    std::lock_guard<std::mutex> lock(mu_);
    spawned_ += done;
    gone_cv_.notify_all();
  }
  // Worker `k` and those under it.
  int under(int k) const { return k >= threads_ ? 0 : 1 + under(2 * k) + under(2 * k + 1); }

  // A worker: the next chunk not yet taken, from a guessed state.
  void work() {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      Chunk* c = nullptr;
      int r = 0;
      work_cv_.wait(lock, [this, &c, &r] {
        if (quit_) return true;
        // A run from the chunk before comes first: the run in order meets
        // the chunks in order.
        for (std::size_t k = 1; k < window_.size(); ++k) {
          for (int which = 0; which < kGuesses; ++which) {
            const Guessed& g = window_[k]->runs[which];
            if (g.phase == Guessed::Phase::cut && g.chained) {
              c = window_[k].get();
              r = which;
              return true;
            }
          }
        }
        for (int which = 0; which < kGuesses; ++which) {
          for (std::size_t k = 1; k < window_.size(); ++k) {
            if (window_[k]->runs[which].phase == Guessed::Phase::cut) {
              c = window_[k].get();
              r = which;
              return true;
            }
          }
        }
        return false;
      });
      if (quit_) return;
      Guessed& run = c->runs[r];
      run.phase = Guessed::Phase::running;
      if (!c->scanned) {
        lock.unlock();
        Change change = brace_change(c->text);
        lock.lock();
        c->change = change;
        c->scanned = true;
        scan_cv_.notify_all();
      }
      const LineState* guess = nullptr;
      LineState copy;
      bool question_known = false;
      const bool stale = run.stale;
      run.stale = false;
      if (run.chained) {
        copy = run.from;
        guess = &copy;
        question_known = copy.v[0] != LineState::kUnknown;
      } else if (!learned_guess(lock, c, r, copy, guess, question_known)) {
        // No second guess to make: a stale run keeps what it had.
        if (!stale) {
          run.marks.clear();
          run.out.clear();
        }
        run.phase = Guessed::Phase::done;
        if (stale) link(c);
        done_cv_.notify_one();
        continue;
      }
      if (stale && !run.chained && run.from_start == !guess &&
          run.question_known == question_known && (!guess || run.from == *guess)) {
        run.phase = Guessed::Phase::done;  // the run it had
        link(c);
        done_cv_.notify_one();
        continue;
      }
      run.marks.clear();
      run.out.clear();
      run.from_start = !guess;
      run.question_known = question_known;
      if (guess && !run.chained) run.from = *guess;
      // The open "?" where the guess knows nothing of it: as the run in
      // order last had it.
      int q_guess = latest_.v.empty() ? 0 : latest_.v[0];
      if (q_guess == LineState::kUnknown) q_guess = 0;
      lock.unlock();
      // The second run's output is capped lower, at twice the chunk: few
      // chunks need one, and so the memory of all of them stays within
      // bounds (see the README).
      run_chunk(c->text, run, guess, question_known, q_guess, r == 0 ? cap_ : 2 * chunk_);
      lock.lock();
      run.phase = Guessed::Phase::done;
      if (run.redo) {
        make_stale(run);
      } else {
        link(c);
      }
      done_cv_.notify_one();
      if (run.phase == Guessed::Phase::cut) work_cv_.notify_one();
    }
  }

  // The guess for run `r` of `c` from the states the run in order has
  // seen, under mu_: into `copy`, with `guess` pointing at it, or null for
  // a chunk to run from the start state; false where a second guess would
  // be the first again.
  bool learned_guess(std::unique_lock<std::mutex>& lock, const Chunk* c, int r, LineState& copy,
                     const LineState*& guess, bool& question_known) {
    const Change expected = expected_depth(lock, c);
    const int depth = expected.braces;
    bool deep = false;  // a guess at the expected depth, with its own tables
    if (r == 0 && depth >= 0 && c->kind >= 0 && !latest_.v.empty()) {
      int width = c->kind % kWidths;
      for (int kind : {c->kind, width, kWidths + width, 2 * kWidths + width}) {
        const Learned& l = learned_[kind];
        if (depth >= kDepths || !l.known || l.at_depth[depth].v.empty()) continue;
        copy = l.at_depth[depth];
        guess = &copy;
        deep = true;
        break;
      }
      // None seen at that depth (or none kept, so deep): the latest at
      // this kind of line, moved to it, a level of indentation a brace.
      const Learned& l = learned_[c->kind];
      if (!deep && l.known && l.state.v[12] + depth - l.state.v[2] >= 0) {
        copy = l.state;
        copy.v[12] += depth - copy.v[2];
        copy.v[2] = depth;
        guess = &copy;
        deep = true;
      }
    }
    // The state last seen at a line of the same kind, else at one as
    // deeply indented after something else; for the second guess, the
    // shallowest of the recent ones, where that is shallower.
    if (c->kind >= 0 && !deep) {
      int width = c->kind % kWidths;
      for (int kind : {c->kind, width, kWidths + width, 2 * kWidths + width}) {
        const Learned& l = learned_[kind];
        if (!l.known) continue;
        if (r == 0) {
          copy = l.state;
          guess = &copy;
        } else if (l.shallow_depth < l.state.v[2] && l.shallow_depth != depth) {
          copy = l.shallow;
          guess = &copy;
        }
        break;
      }
    }
    if (r > 0 && !guess) return false;
    // The tables change little and mostly deep down, where a line's kind
    // says nothing, and so do the flags that outlive a statement (an open
    // "?", the SQL declare section and column table): they come from the
    // latest state seen.
    if (!guess && !latest_.v.empty()) {
      copy = latest_;  // a poor line to guess at: the latest state is the best
      guess = &copy;
    }
    if (deep) {
      for (std::size_t k : {0, 1, 8, 9, 10, 11}) copy.v[k] = latest_.v[k];
      copy.v[1] = expected.parens;
      copy.v[0] = expected.question;
    } else if (guess && latest_.v.size() > LineState::kScalars) {
      copy.v.resize(LineState::kScalars);
      for (std::size_t k : {0, 1, 8, 9, 10, 11}) copy.v[k] = latest_.v[k];
      copy.v.insert(copy.v.end(), latest_.v.begin() + LineState::kScalars, latest_.v.end());
    }
    question_known = deep;
    return true;
  }

  // What is open at the start of `c`, under mu_: what was at the start of
  // the run in order's chunk, changed over the chunks between as their
  // workers scan them (waiting for those under way); braces -1 where one of
  // them is not scanned and will not be.
  Change expected_depth(std::unique_lock<std::mutex>& lock, const Chunk* c) {
    const Change none{-1, 0};
    for (;;) {
      if (!front_known_ || quit_) return none;
      Change depth = front_depth_;
      bool wait = false;
      for (const auto& w : window_) {
        if (w.get() == c) {
          depth.braces = std::max(depth.braces, 0);
          return depth;
        }
        if (!w->scanned) {
          if (!w->running()) return none;
          wait = true;
          break;
        }
        depth.braces += w->change.braces;
        depth.parens += w->change.parens;
        if (w->change.question >= 0) depth.question = w->change.question;
      }
      if (!wait) return none;
      scan_cv_.wait(lock);
    }
  }

  // With `question_known`, the guess's open "?" is taken as it stands.
  void run_chunk(std::string_view text, Guessed& run, const LineState* guess, bool question_known,
                 int q_guess, std::size_t cap) {
    try {
      MemorySource src(text);
      run.out.reserve(cap);  // no doubling past the cap
      CappedSink sink(run.out, cap);
      Formatter g(src, sink, settings_);
      if (guess) {
        g.load(*guess, true, question_known);
      } else {
        // A line start at the outermost level, with the if snapshots of
        // the code before unknown, as for any guess.
        g.last_char = '\n';
        LineState start;
        g.save(start);
        g.load(start, true, true);
      }
      Marker marker(text, run);
      g.watch(&marker);
      g.q_guess = q_guess;
      g.run();
    } catch (const ChunkEnd&) {
    } catch (const Abort&) {
      // A literal too long, or the cap: the marks before it hold.
    } catch (const std::exception&) {
      // Out of memory, say: so do the marks made so far.
    }
  }

  // After a run of `c` has ended, under mu_: where the run of the chunk
  // before it and those of `c`, or those of `c` and of the chunk after,
  // do not meet (the state at the end of the one is not that at the start
  // of the other), the later chunk is run again from the state at the end
  // of the earlier, ahead of the run in order. Where that meets the earlier
  // chunk, it then meets the later one too.
  void link(const Chunk* c) {
    for (std::size_t k = 1; k < window_.size(); ++k) {
      if (window_[k].get() != c) continue;
      if (k > 1) link(*window_[k - 1], *window_[k]);
      if (k + 1 < window_.size()) link(*window_[k], *window_[k + 1]);
      return;
    }
  }
  void link(const Chunk& a, Chunk& b) {
    const Mark* end = nullptr;
    for (const Guessed& g : a.runs) {
      if (g.usable() && !g.marks.empty() && g.marks.back().at == a.text.size()) {
        end = &g.marks.back();
        break;
      }
    }
    if (!end) return;
    // Where a name begins the later chunk, the last character before it
    // says nothing (see save()): the end of the earlier one could not look
    // past its text to see that.
    // Nor could the start of the later one, before its first block.
    std::size_t p = 0;
    while (p < b.text.size() && (b.text[p] == ' ' || b.text[p] == '\t')) ++p;
    const bool name = p < b.text.size() && word_char(static_cast<unsigned char>(b.text[p]));
    // And where the earlier one never met a "?" or ":", it says nothing
    // of them.
    const bool question = end->state.v[0] != LineState::kUnknown;
    auto at_start = [name, question](const LineState& s) {
      LineState t = s;
      if (name) t.v[6] = 0;
      if (!question) t.v[0] = LineState::kUnknown;
      return t;
    };
    LineState known = at_start(end->state);
    Guessed* redo = nullptr;
    for (Guessed& g : b.runs) {
      if (g.phase == Guessed::Phase::running) return;  // it links when it ends
      if (g.chained && g.from == known) return;        // tried already
      if (g.usable() && !g.marks.empty() && g.marks[0].at == 0 &&
          at_start(g.marks[0].state).matches(known))
        return;
      // A run not yet begun, else one that stopped early, else the second
      // (a stale run's marks hold: it counts as done).
      auto unrun = [](const Guessed& x) { return x.phase == Guessed::Phase::cut && !x.stale; };
      if (unrun(g)) {
        redo = &g;
      } else if (g.usable() && (!redo || !unrun(*redo)) &&
                 (g.marks.empty() || g.marks.back().at != b.text.size())) {
        redo = &g;
      }
    }
    if (!redo) redo = &b.runs[kGuesses - 1];
    if (redo->phase != Guessed::Phase::cut && redo->phase != Guessed::Phase::done) return;
    again(*redo);
    redo->chained = true;
    redo->from = std::move(known);
    work_cv_.notify_one();
  }

  // Keeps a state for the guesses at lines of a kind: the latest, since
  // the depth of braces at a kind of line drifts (a brace left open by a
  // file, an extern "C" or namespace around a file).
  void learn(int kind, const LineState& s) {
    Learned& l = learned_[kind];
    l.state = s;
    int depth = s.v[2];  // c_level
    if (depth >= 0 && depth < kDepths) l.at_depth[depth] = s;
    if (!l.known || depth <= l.shallow_depth || ++l.age > 64) {
      l.shallow = s;
      l.shallow_depth = depth;
      l.age = 0;
    }
    l.known = true;
  }

  // The run in order found a chunk's guess wrong at its start: the chunks
  // after it were guessed from states as old, and are run again from this
  // one while the run in order formats this chunk itself.
  void refresh(int kind) {
    std::lock_guard<std::mutex> lock(mu_);
    latest_ = state_;
    if (kind >= 0) learn(kind, state_);
    for (std::size_t k = 1; k < window_.size(); ++k) {
      for (Guessed& g : window_[k]->runs) {
        if (g.phase == Guessed::Phase::done) make_stale(g);
        if (g.phase == Guessed::Phase::running) g.redo = true;
      }
    }
    work_cv_.notify_all();
  }
  // To be guessed again, its marks and output kept until then.
  static void make_stale(Guessed& g) {
    g.phase = Guessed::Phase::cut;
    g.stale = true;
    g.redo = g.chained = false;
  }
  static void again(Guessed& g) {
    g.phase = Guessed::Phase::cut;
    g.redo = g.chained = g.stale = false;
    g.marks.clear();
    g.out.clear();
  }

  // Counts the chunk of the run in order as it leaves.
  void tally() {
    if (!count_ || index_ < 2) return;
    ++count_->chunks;
    if (!clean_) ++count_->again;
    count_->bytes += cur_->text.size();
    count_->own += taken_ ? own_ : cur_->text.size();
  }

  Source& in_;
  Sink& out_;
  const Settings settings_;
  const std::size_t chunk_, cap_;
  const bool lasting_;
  const int threads_, ahead_;
  Helpers* const helpers_;
  ParallelCount* count_;

  // The input, on the caller's thread only.
  const unsigned char* blk_ = nullptr;
  std::size_t blk_n_ = 0, blk_at_ = 0;
  bool ended_ = false, failed_ = false;
  std::string carry_;                          // read and not yet in a chunk
  std::vector<std::unique_ptr<Chunk>> spare_;  // read, to be used again
  int next_kind_ = -1;

  // Shared with the workers, under mu_.
  std::mutex mu_;
  std::condition_variable work_cv_;  // a chunk to run, or the end
  std::condition_variable done_cv_;  // a run has ended
  std::condition_variable gone_cv_;  // a lent worker has ended
  std::condition_variable scan_cv_;  // a chunk's braces are counted
  // Braces and parentheses open, and the open "?", at the start of the run
  // in order's chunk.
  Change front_depth_{0, 0, 0};
  bool front_known_ = true;                    // the first chunk's is 0
  Change end_depth_;                           // at the end of the run in order's chunk, once
  bool end_known_ = false;                     // it got there
  std::deque<std::unique_ptr<Chunk>> window_;  // the front is the run in order's
  struct Learned {
    LineState state;              // the latest
    LineState shallow;            // the shallowest of the recent ones
    LineState at_depth[kDepths];  // the latest at each depth of braces
    int shallow_depth = 0;
    int age = 0;
    bool known = false;
  };
  std::vector<Learned> learned_;  // a state seen at a line, by kind
  LineState latest_;              // the latest of them
  bool started_ = false;
  int spawned_ = 0;  // threads of its own started, or given up
  int lent_ = 0;     // helpers lent and not yet ended
  bool quit_ = false;
  std::vector<std::thread> workers_;

  // The run in order's, on its thread only.
  Chunk* cur_ = nullptr;
  std::uint64_t base_ = 0;  // the input's bytes before cur_'s
  std::size_t index_ = 0;
  std::size_t mark_[kGuesses] = {};  // the next of each run's marks to compare with
  int compared_ = 0;
  bool taken_ = false;   // cur_'s output counts from a mark on
  bool clean_ = false;   // from the first mark compared
  std::size_t own_ = 0;  // bytes before it, formatted by the run in order
  std::size_t learn_at_ = 0;
  LineState state_;
};

}  // namespace

// The tree's output settings need nothing of the chunks beyond that: the
// file's own line ends are two stages around the whole run, which sees the
// input and writes the output in order; blanks held back at a line end tie
// it to what follows, so no chunk is marked or taken there (see settled());
// and a literal left open fails the run in order, at its own offset, while
// a worker that meets it only stops.
Status format_stream(Source& in_, Sink& out_, const Settings& settings, std::string& report,
                     bool* read_failed, const Parallel& parallel, ParallelCount* count,
                     std::uint64_t* literal_at) {
  if (parallel.threads <= 1) {
    return format_stream(in_, out_, settings, report, read_failed, literal_at);
  }
  return with_own_line_ends(in_, out_, settings, [&](Source& in, Sink& out) {
    Splitter split(in, out, settings, parallel, count);
    Formatter f(split, out, settings);
    f.watch(&split);
    return finish_run(f, report, read_failed, literal_at);
  });
}

}  // namespace ondrel
