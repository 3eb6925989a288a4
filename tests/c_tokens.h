// A C-family lexer for tests: the token sequence a C, C++ or Java compiler
// sees in a text, to show that formatting changed nothing but white space.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ondrel::test {

struct Token {
  std::string text;  // byte for byte; kDirectiveEnd for the end of a directive
  int line = 0;      // line of the source on which it begins, from 1
};

// Stands for the end of a preprocessor directive's logical line; no token
// of the text can be a bare line feed.
inline const std::string kDirectiveEnd = "\n";

namespace lex_detail {

inline bool ident_start(unsigned char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_' || ch == '$' ||
         ch >= 0x80;
}
inline bool digit(unsigned char ch) { return ch >= '0' && ch <= '9'; }
inline bool ident_char(unsigned char ch) { return ident_start(ch) || digit(ch); }
inline bool blank(unsigned char ch) {
  return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\f' || ch == '\v';
}

// Longest first, so that the first match is the longest one.
inline constexpr std::string_view kPunctuators[] = {
    ">>>=", "...", "<<=", ">>=", "->*", "<=>", ">>>", "##", "::", ".*",
    "->",   "++",  "--",  "<<",  ">>",  "<=",  ">=",  "==", "!=", "&&",
    "||",   "*=",  "/=",  "%=",  "+=",  "-=",  "&=",  "|=", "^=",
};

class Lexer {
 public:
  explicit Lexer(std::string_view input) {
    // A DOS end-of-file mark and its padding are not part of the text, and
    // a carriage return before a line feed is part of the line end.
    while (!input.empty() && input.back() == '\x1a') input.remove_suffix(1);
    src_.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
      if (input[i] == '\r' && i + 1 < input.size() && input[i + 1] == '\n') continue;
      src_ += input[i];
    }
    // Splice each backslash that ends a line (blanks after it allowed, as
    // compilers allow them) with the next line, remembering where each byte
    // came from: raw string literals are taken from the unspliced text.
    text_.reserve(src_.size());
    origin_.reserve(src_.size());
    line_starts_.push_back(0);
    for (std::size_t i = 0; i < src_.size(); ++i) {
      if (src_[i] == '\n') line_starts_.push_back(i + 1);
      if (src_[i] == '\\') {
        std::size_t k = i + 1;
        while (k < src_.size() && (src_[k] == ' ' || src_[k] == '\t')) ++k;
        if (k < src_.size() && src_[k] == '\n') {
          line_starts_.push_back(k + 1);
          i = k;
          continue;
        }
      }
      text_ += src_[i];
      origin_.push_back(static_cast<std::uint32_t>(i));
    }
  }

  // True after run() when a "#" stood outside a directive, where no C, C++
  // or Java compiler takes one: the text is of some other language.
  bool stray_hash() const { return stray_hash_; }

  std::vector<Token> run() {
    std::vector<Token> out;
    const std::string& t = text_;
    const std::size_t n = t.size();
    bool line_start = true;
    bool directive = false;
    std::size_t p = 0;
    auto emit = [&](std::size_t from, std::string text) {
      out.push_back({std::move(text), line_of(from)});
    };
    while (p < n) {
      const unsigned char c = t[p];
      if (c == '\n') {
        if (directive) emit(p, kDirectiveEnd);
        directive = false;
        line_start = true;
        ++p;
        continue;
      }
      if (blank(c)) {
        ++p;
        continue;
      }
      if (c == '/' && p + 1 < n && t[p + 1] == '/') {
        while (p < n && t[p] != '\n') ++p;
        continue;
      }
      if (c == '/' && p + 1 < n && t[p + 1] == '*') {
        std::size_t end = t.find("*/", p + 2);
        p = end == std::string::npos ? n : end + 2;
        continue;
      }
      const bool first = line_start;
      line_start = false;
      if (ident_start(c)) {
        std::size_t q = p;
        while (q < n && ident_char(t[q])) ++q;
        std::string_view word(t.data() + p, q - p);
        if (q < n && t[q] == '"' &&
            (word == "R" || word == "u8R" || word == "uR" || word == "UR" || word == "LR")) {
          std::size_t after = raw_string(p, q, out);
          if (after) {
            p = after;
            continue;
          }
        }
        if (q < n && (t[q] == '"' || t[q] == '\'') &&
            (word == "u8" || word == "u" || word == "U" || word == "L" || word == "R" ||
             word == "u8R" || word == "uR" || word == "UR" || word == "LR")) {
          std::size_t end = literal_end(q);
          if (end) {
            emit(p, t.substr(p, end - p));
            p = end;
            continue;
          }
        }
        emit(p, std::string(word));
        p = q;
        continue;
      }
      if (digit(c) || (c == '.' && p + 1 < n && digit(t[p + 1]))) {
        std::size_t q = p + 1;
        while (q < n) {
          const unsigned char d = t[q];
          if ((d == 'e' || d == 'E' || d == 'p' || d == 'P') && q + 1 < n &&
              (t[q + 1] == '+' || t[q + 1] == '-')) {
            q += 2;
          } else if (ident_char(d) || d == '.') {
            ++q;
          } else if (d == '\'' && q + 1 < n && ident_char(t[q + 1])) {
            q += 2;  // a digit separator
          } else {
            break;
          }
        }
        emit(p, t.substr(p, q - p));
        p = q;
        continue;
      }
      if (c == '"' && t.compare(p, 3, "\"\"\"") == 0) {
        std::size_t end = text_block_end(p);
        if (end) {
          emit(p, text_block_value(std::string_view(t).substr(p, end - p)));
          p = end;
          continue;
        }
      }
      if (c == '"' || c == '\'') {
        // A quote with no partner on its line is a token by itself, as a
        // compiler's preprocessor takes it (an apostrophe in a #error text).
        std::size_t end = literal_end(p);
        if (!end) end = p + 1;
        emit(p, t.substr(p, end - p));
        p = end;
        continue;
      }
      if (c == '#' && first) directive = true;
      if (c == '#' && !first && !directive) stray_hash_ = true;
      std::size_t len = 1;
      for (std::string_view punct : kPunctuators) {
        if (t.compare(p, punct.size(), punct) == 0) {
          len = punct.size();
          break;
        }
      }
      emit(p, t.substr(p, len));
      p += len;
    }
    if (directive) emit(n, kDirectiveEnd);
    return out;
  }

 private:
  // The end of the string or character literal whose quote is at `q`, or 0
  // when its line ends first.
  std::size_t literal_end(std::size_t q) const {
    const std::string& t = text_;
    const char quote = t[q];
    for (std::size_t k = q + 1; k < t.size() && t[k] != '\n'; ++k) {
      if (t[k] == quote) return k + 1;
      if (t[k] == '\\' && k + 1 < t.size() && t[k + 1] != '\n') ++k;
    }
    return 0;
  }

  // A Java text block: three quotes, the rest of the line blank, and text up
  // to the next three quotes that no backslash escapes. 0 when it is none
  // or is never closed.
  std::size_t text_block_end(std::size_t p) const {
    const std::string& t = text_;
    std::size_t k = p + 3;
    while (k < t.size() && blank(t[k])) ++k;
    if (k >= t.size() || t[k] != '\n') return 0;
    for (; k < t.size(); ++k) {
      if (t[k] == '\\') {
        ++k;
      } else if (t.compare(k, 3, "\"\"\"") == 0) {
        return k + 3;
      }
    }
    return 0;
  }

  // A text block as the Java compiler reads it: the indentation its lines
  // and its closing quotes have in common is not part of its value, nor are
  // blanks at the ends of its lines.
  static std::string text_block_value(std::string_view block) {
    std::string_view body = block.substr(3, block.size() - 6);
    body.remove_prefix(body.find('\n') + 1);
    std::vector<std::string_view> lines;
    for (std::size_t from = 0;;) {
      std::size_t nl = body.find('\n', from);
      lines.push_back(body.substr(from, nl == std::string_view::npos ? nl : nl - from));
      if (nl == std::string_view::npos) break;
      from = nl + 1;
    }
    auto lead = [](std::string_view l) {
      std::size_t k = 0;
      while (k < l.size() && blank(l[k])) ++k;
      return k;
    };
    std::size_t common = std::string_view::npos;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lead(lines[i]) < lines[i].size() || i + 1 == lines.size())
        common = std::min(common, lead(lines[i]));
    }
    std::string value = "\"\"\"\n";
    for (std::size_t i = 0; i < lines.size(); ++i) {
      std::string_view l = lines[i];
      l.remove_prefix(std::min(common, lead(l)));
      while (!l.empty() && blank(l.back())) l.remove_suffix(1);
      value += l;
      value += i + 1 == lines.size() ? "\"\"\"" : "\n";
    }
    return value;
  }

  // A raw string literal whose prefix starts at `p` and whose quote is at
  // `q`, taken byte for byte from the unspliced text up to its `)d"`.
  // Returns where the text goes on after it, or 0 when no valid delimiter
  // and "(" follow.
  std::size_t raw_string(std::size_t p, std::size_t q, std::vector<Token>& out) const {
    const std::string& t = text_;
    std::size_t k = q + 1;
    while (k < t.size() && k - (q + 1) <= 16 && t[k] != '(') {
      const char d = t[k];
      if (d == ' ' || d == '\t' || d == '\n' || d == '\v' || d == '\f' || d == ')' || d == '\\' ||
          d == '"')
        return 0;
      ++k;
    }
    if (k >= t.size() || t[k] != '(' || k - (q + 1) > 16) return 0;
    const std::string close = ")" + t.substr(q + 1, k - (q + 1)) + "\"";
    const std::size_t begin = origin_[p];
    std::size_t end = src_.find(close, origin_[k] + 1);
    end = end == std::string::npos ? src_.size() : end + close.size();
    out.push_back({src_.substr(begin, end - begin), line_of(p)});
    auto next = std::lower_bound(origin_.begin(), origin_.end(), end);
    return static_cast<std::size_t>(next - origin_.begin());
  }

  int line_of(std::size_t p) const {
    std::size_t at = p < origin_.size() ? origin_[p] : src_.size();
    auto it = std::upper_bound(line_starts_.begin(), line_starts_.end(), at);
    return static_cast<int>(it - line_starts_.begin());
  }

  std::string src_;                       // the input, CR LF as LF
  std::string text_;                      // the input with its lines spliced
  std::vector<std::uint32_t> origin_;     // where each byte of text_ stands in src_
  std::vector<std::size_t> line_starts_;  // where each line of src_ begins
  bool stray_hash_ = false;
};

}  // namespace lex_detail

// The tokens of a C, C++ or Java text, comments and white space dropped.
inline std::vector<Token> c_tokens(std::string_view text) { return lex_detail::Lexer(text).run(); }

// False for a text with a "#" outside a directive: a file of another
// language (a build script, a TableGen file) that lies among C headers.
inline bool c_family_text(std::string_view text) {
  lex_detail::Lexer lexer(text);
  lexer.run();
  return !lexer.stray_hash();
}

inline std::string show(const Token& t) {
  return t.text == kDirectiveEnd ? "(end of directive)" : "`" + t.text + "`";
}

// Empty when both texts have the same tokens; otherwise where they first
// differ, with a few tokens on either side.
inline std::string first_token_difference(std::string_view before, std::string_view after) {
  const std::vector<Token> a = c_tokens(before);
  const std::vector<Token> b = c_tokens(after);
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i].text == b[i].text) ++i;
  if (i == a.size() && i == b.size()) return "";
  auto around = [i](const std::vector<Token>& v) {
    std::string s;
    const std::size_t from = i >= 3 ? i - 3 : 0;
    for (std::size_t k = from; k < v.size() && k < i + 4; ++k) {
      if (k == i) s += ">>";
      s += show(v[k]);
      if (k == i) s += "<<";
      s += ' ';
    }
    if (i >= v.size()) s += ">>(end of text)<<";
    return s;
  };
  auto line = [i](const std::vector<Token>& v) {
    return std::to_string(i < v.size() ? v[i].line : (v.empty() ? 0 : v.back().line));
  };
  return "token " + std::to_string(i + 1) + ", source line " + line(a) + ": " + around(a) +
         "\n    formatted line " + line(b) + ": " + around(b);
}

}  // namespace ondrel::test
