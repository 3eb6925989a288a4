// The state operations that several handlers share: if snapshots, else, and
// pending single-statement indents; and the whole state as one value.
#include <algorithm>

#include "engine/formatter.h"

namespace ondrel {

void Formatter::gotif() {
  if (c_level >= static_cast<int>(snaps.size())) snaps.resize(c_level + 16);
  auto& row = snaps[c_level];
  if (if_lev >= static_cast<int>(row.size()))
    row.resize(if_lev + 16, c_level >= holes ? kHole : Snapshot{});
  row[if_lev] = {tabs, at(p_flg, level), at(ind, level)};
  ++if_lev;
  if_flg = 1;
}

// An else takes the level and pending indents that its if had.
void Formatter::gotelse() {
  Snapshot s;
  bool kept =
      c_level < static_cast<int>(snaps.size()) && if_lev < static_cast<int>(snaps[c_level].size());
  if (kept) s = snaps[c_level][if_lev];
  // A run from a guessed state knows nothing of the ifs deeper than where
  // it began until it meets them.
  if (c_level >= holes && (!kept || s.tabs == kHole.tabs)) guessed_wrong = true;
  tabs = s.tabs;
  at(p_flg, level) = s.p_flg;
  at(ind, level) = s.ind;
  if_flg = 1;
}

void Formatter::add_pending() {
  ++at(p_flg, level);
  ++tabs;
}

namespace {

// A table behind its length, without the zeros at its end.
void put_table(std::vector<int>& v, const int* t, std::size_t n) {
  while (n > 0 && t[n - 1] == 0) --n;
  v.push_back(static_cast<int>(n));
  v.insert(v.end(), t, t + n);
}

std::size_t get_table(const std::vector<int>& v, std::size_t at, std::vector<int>& t) {
  std::size_t n = static_cast<std::size_t>(v[at++]);
  std::fill(t.begin(), t.end(), 0);
  if (t.size() < n) t.resize(n + 16, 0);
  std::copy(v.begin() + at, v.begin() + at + n, t.begin());
  return at + n;
}

}  // namespace

// Every member the layout reads at a line start. Left out are those that
// are set before they are read, wherever the main loop goes from there: `c`
// (the main loop's character), `cc` and `ct` (the scratch of the collecting
// loops) and `e_flg` (set by every line end); `string` beyond `j`, which is
// only ever overwritten; and `lead_`, which is 0 with the piece.
void Formatter::save(LineState& s) const {
  std::vector<int>& v = s.v;
  v.clear();
  // `l_char` is read at a line end only, and a name that begins the line
  // sets it before any line end: there it says nothing either.
  const unsigned char* p = pos_;
  while (p && p != end_ && (*p == ' ' || *p == '\t')) ++p;
  int last_ordinary = p && p != end_ && word_char(*p) ? 0 : l_char;
  // `if_flg` is only ever asked whether it is 1, here and where a brace
  // saved it: its -1 before the first if is the 0 of no if. And only
  // end_if() asks, where `if_lev` is above 0: where it is 0, the flag
  // says nothing until an if sets it. A brace saves both, and its close
  // gives them back with `if_lev` one less (at least 0): a flag saved with
  // an `if_lev` of 1 or less comes back where it says nothing, and nothing
  // else reads the saved ones.
  // `top`, `bot` and `base` are set where an SQL statement begins, before
  // its layout reads them: between statements they say nothing.
  // `p_char` is set from `last_char`, a line end here, by the next read of
  // the main loop (getchr(), take() or take_blanks()), before anything
  // reads it; only the reads that a character in `peek` would feed leave
  // it as it is.
  const int before_last = fresh() && last_char == '\n' ? 0 : p_char;
  v.insert(v.end(), {q_flg, paren, c_level, level, if_lev, if_lev > 0 && if_flg == 1, last_ordinary,
                     0, sql_declare, 0, 0, 0, tabs, s_flg, a_flg, peek, last_char, before_last});
  // A brace saves the if state at its depth and a held indent's depth at
  // the new level before any close reads them: entries from `c_level` and
  // above `level` on are written before they are read.
  auto upto = [](const std::vector<int>& t, int n) {
    return std::min(t.size(), static_cast<std::size_t>(std::max(n, 0)));
  };
  put_table(v, p_flg.data(), p_flg.size());
  put_table(v, ind.data(), ind.size());
  put_table(v, s_level.data(), upto(s_level, level + 1));
  put_table(v, s_if_lev.data(), upto(s_if_lev, c_level));
  std::vector<int> saved_if(s_if_flg.begin(), s_if_flg.begin() + upto(s_if_flg, c_level));
  for (std::size_t d = 0; d < saved_if.size(); ++d)
    saved_if[d] = saved_if[d] == 1 && get(s_if_lev, static_cast<int>(d)) > 1;
  put_table(v, saved_if.data(), saved_if.size());
  put_table(v, cols.data(), cols.size());
  // A row of snapshots without what reads as nothing at its end: zeros, or
  // the holes of a guessing run.
  s.holes = holes;
  auto used = [this](std::size_t r) {
    std::size_t n = snaps[r].size();
    for (; n > 0; --n) {
      const Snapshot& x = snaps[r][n - 1];
      bool nothing = static_cast<int>(r) >= holes ? x.tabs == kHole.tabs
                                                  : x.tabs == 0 && x.p_flg == 0 && x.ind == 0;
      if (!nothing) break;
    }
    return n;
  };
  std::size_t rows = snaps.size();
  while (rows > 0 && used(rows - 1) == 0) --rows;
  v.push_back(static_cast<int>(rows));
  for (std::size_t r = 0; r < rows; ++r) {
    std::size_t n = used(r);
    v.push_back(static_cast<int>(3 * n));
    for (std::size_t k = 0; k < n; ++k) {
      const Snapshot& x = snaps[r][k];
      v.insert(v.end(), {x.tabs, x.p_flg, x.ind});
    }
  }
}

namespace {

// The if snapshots of a saved state, row by row, three numbers each.
std::vector<std::vector<int>> snap_rows(const std::vector<int>& v, std::size_t at) {
  std::vector<std::vector<int>> rows(static_cast<std::size_t>(v[at++]));
  for (std::vector<int>& row : rows) {
    std::size_t n = static_cast<std::size_t>(v[at++]);
    row.assign(v.begin() + at, v.begin() + at + n);
    row.resize((n + 2) / 3 * 3, 0);
    at += n;
  }
  return rows;
}

// Where the if snapshots begin in a saved state.
std::size_t snaps_at(const std::vector<int>& v) {
  std::size_t at = LineState::kScalars;
  for (int t = 0; t < 6; ++t) at += 1 + static_cast<std::size_t>(v[at]);
  return at;
}

}  // namespace

bool LineState::matches(const LineState& known) const {
  std::size_t a = snaps_at(v);
  if (a != snaps_at(known.v) || !std::equal(v.begin() + 1, v.begin() + a, known.v.begin() + 1))
    return false;
  if (v[0] != kUnknown && v[0] != known.v[0]) return false;  // q_flg
  if (holes == kNoHoles)
    return std::equal(v.begin() + a, v.end(), known.v.begin() + a, known.v.end());
  const auto mine = snap_rows(v, a), theirs = snap_rows(known.v, a);
  for (std::size_t r = 0; r < std::max(mine.size(), theirs.size()); ++r) {
    static const std::vector<int> none;
    const std::vector<int>& x = r < mine.size() ? mine[r] : none;
    const std::vector<int>& y = r < theirs.size() ? theirs[r] : none;
    for (std::size_t k = 0; k < std::max(x.size(), y.size()); k += 3) {
      bool hole = static_cast<int>(r) >= holes && (k >= x.size() || x[k] == -(1 << 30));
      if (hole) continue;
      for (std::size_t i = k; i < k + 3; ++i) {
        if ((i < x.size() ? x[i] : 0) != (i < y.size() ? y[i] : 0)) return false;
      }
    }
  }
  return true;
}

void Formatter::load(const LineState& s, bool guess, bool question_known) {
  const std::vector<int>& v = s.v;
  int no_flag = 0;  // a place kept in the state's layout
  int* scalars[LineState::kScalars] = {
      &q_flg, &paren, &c_level, &level, &if_lev, &if_flg, &l_char, &no_flag,   &sql_declare,
      &top,   &bot,   &base,    &tabs,  &s_flg,  &a_flg,  &peek,   &last_char, &p_char};
  const int own_q = q_flg;
  std::size_t at = 0;
  for (int* m : scalars) *m = v[at++];
  if (q_flg == LineState::kUnknown) q_flg = own_q;
  for (std::vector<int>* t : {&p_flg, &ind, &s_level, &s_if_lev, &s_if_flg, &cols})
    at = get_table(v, at, *t);
  // At the holes of `s`, this run's own snapshots stay: the run that saved
  // `s` never wrote them.
  std::vector<std::vector<Snapshot>> own;
  own.swap(snaps);
  const auto rows = snap_rows(v, at);
  snaps.resize(std::max(rows.size(), s.holes == LineState::kNoHoles ? 0 : own.size()));
  for (std::size_t r = 0; r < snaps.size(); ++r) {
    bool deep = static_cast<int>(r) >= s.holes;
    std::vector<Snapshot>& row = snaps[r];
    if (deep && r < own.size()) row = own[r];
    const std::vector<int> none;
    const std::vector<int>& x = r < rows.size() ? rows[r] : none;
    for (std::size_t k = 0; k < x.size(); k += 3) {
      if (deep && x[k] == kHole.tabs) continue;
      if (row.size() <= k / 3) row.resize(k / 3 + 1);
      row[k / 3] = {x[k], x[k + 1], x[k + 2]};
    }
  }
  holes = LineState::kNoHoles;
  if (guess) {
    if (!question_known) q_flg = LineState::kUnknown;
    holes = 0;
    snaps.clear();
    guessed_wrong = false;
  }
}

}  // namespace ondrel
