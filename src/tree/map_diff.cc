// Hunks from groups: context lines wait in a ring until a change opens a
// hunk; a hunk closes once more context follows its last change than two
// hunks' worth, keeping the first lines of it.
#include "tree/map_diff.h"

namespace ondrel::tree {

DiffWriter::DiffWriter(std::string name, bool colour, int context, Ranges* ranges, std::string& out)
    : name_(std::move(name)),
      colour_(colour),
      context_(context),
      ranges_(ranges),
      out_(out),
      before_(static_cast<std::size_t>(context)) {}

bool DiffWriter::group(const Group& g) {
  const bool formatted =
      g.lines > 0 && (!ranges_ || ranges_->touches(g.first, g.first + g.lines - 1));
  std::size_t in_from = 0, out_from = 0;
  for (long k = 0; k < g.lines; ++k) {
    std::string_view in = g.input.substr(in_from, g.in_ends[k] - in_from);
    std::string_view out = g.output.substr(out_from, g.out_ends[k] - out_from);
    in_from = g.in_ends[k];
    out_from = g.out_ends[k];
    if (!formatted || in == out) {
      context_line(in);
    } else {
      change(in, out);
    }
  }
  return true;
}

void DiffWriter::line(char mark, const char* paint, std::string_view text) {
  body_ += paint;
  body_ += mark;
  bool ends = !text.empty() && text.back() == '\n';
  body_.append(text.data(), text.size() - (ends ? 1 : 0));
  if (*paint) body_ += "\x1b[m";
  body_ += '\n';
  if (!ends) body_ += "\\ No newline at end of file\n";
}

void DiffWriter::context_line(std::string_view text) {
  ++old_line_;
  ++new_line_;
  if (open_) {
    end_run();
    trailing_.push_back(body_.size());
    line(' ', "", text);
    ++old_n_;
    ++new_n_;
    if (static_cast<long>(trailing_.size()) <= 2 * context_) return;
    // Too far from the next change to join it: the hunk keeps the first
    // lines of this context, the ring the last ones.
    const std::size_t keep = static_cast<std::size_t>(context_);
    before_n_ = 0;
    before_at_ = 0;
    for (std::size_t k = keep + 1; k < trailing_.size(); ++k) {
      std::size_t from = trailing_[k] + 1;
      std::size_t to = k + 1 < trailing_.size() ? trailing_[k + 1] : body_.size();
      std::string& slot = before_[static_cast<std::size_t>(before_at_)];
      slot.assign(body_, from, to - from - 1);
      slot += '\n';
      before_at_ = (before_at_ + 1) % context_;
      ++before_n_;
    }
    const long dropped = static_cast<long>(trailing_.size() - keep);
    body_.resize(trailing_[keep]);
    old_n_ -= dropped;
    new_n_ -= dropped;
    trailing_.clear();
    close_hunk();
    return;
  }
  if (context_ == 0) return;
  before_[static_cast<std::size_t>(before_at_)].assign(text.data(), text.size());
  before_at_ = (before_at_ + 1) % context_;
  if (before_n_ < context_) ++before_n_;
}

void DiffWriter::change(std::string_view removed, std::string_view added) {
  const char* red = colour_ ? "\x1b[31m" : "";
  const char* green = colour_ ? "\x1b[32m" : "";
  if (!open_) {
    open_ = true;
    body_.clear();
    old_start_ = old_line_ - before_n_;
    new_start_ = new_line_ - before_n_;
    old_n_ = new_n_ = before_n_;
    for (long k = 0; k < before_n_; ++k) {
      const std::string& text = before_[static_cast<std::size_t>(
          (before_at_ - before_n_ + k + 2 * context_) % (context_ ? context_ : 1))];
      line(' ', "", text);
    }
    before_n_ = 0;
  }
  trailing_.clear();
  ++old_line_;
  ++old_n_;
  line('-', red, removed);
  // The added lines wait until the run of changes ends, so that a run reads
  // as diff -u writes it: its removed lines, then its added ones.
  body_.swap(added_);
  std::size_t from = 0;
  while (from < added.size()) {
    std::size_t nl = added.find('\n', from);
    std::size_t to = nl == std::string_view::npos ? added.size() : nl + 1;
    line('+', green, added.substr(from, to - from));
    ++new_line_;
    ++new_n_;
    from = to;
  }
  body_.swap(added_);
}

void DiffWriter::end_run() {
  body_ += added_;
  added_.clear();
}

void DiffWriter::close_hunk() {
  if (!open_) return;
  open_ = false;
  const char* cyan = colour_ ? "\x1b[36m" : "";
  const char* bold = colour_ ? "\x1b[1m" : "";
  const char* reset = colour_ ? "\x1b[m" : "";
  if (!headed_) {
    headed_ = true;
    out_ += bold;
    out_ += "--- a/" + name_ + reset + "\n";
    out_ += bold;
    out_ += "+++ b/" + name_ + reset + "\n";
  }
  out_ += cyan;
  out_ += "@@ -" + std::to_string(old_n_ ? old_start_ + 1 : old_start_) + "," +
          std::to_string(old_n_) + " +" + std::to_string(new_n_ ? new_start_ + 1 : new_start_) +
          "," + std::to_string(new_n_) + " @@";
  out_ += reset;
  out_ += '\n';
  out_ += body_;
  body_.clear();
}

void DiffWriter::finish() {
  if (!open_) return;
  end_run();
  // Context after the last change: only the first lines of it.
  const std::size_t keep = static_cast<std::size_t>(context_);
  if (trailing_.size() > keep) {
    const long dropped = static_cast<long>(trailing_.size() - keep);
    body_.resize(trailing_[keep]);
    old_n_ -= dropped;
    new_n_ -= dropped;
  }
  trailing_.clear();
  close_hunk();
}

}  // namespace ondrel::tree
