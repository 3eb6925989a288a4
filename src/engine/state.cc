// The state operations that several handlers share: if snapshots, else, and
// pending single-statement indents.
#include "engine/formatter.h"

namespace ondrel {

void Formatter::gotif() {
  if (c_level >= static_cast<int>(snaps.size())) snaps.resize(c_level + 16);
  auto& row = snaps[c_level];
  if (if_lev >= static_cast<int>(row.size())) row.resize(if_lev + 16);
  row[if_lev] = {tabs, at(p_flg, level), at(ind, level)};
  ++if_lev;
  if_flg = 1;
}

// An else takes the level and pending indents that its if had.
void Formatter::gotelse() {
  Snapshot s;
  if (c_level < static_cast<int>(snaps.size()) && if_lev < static_cast<int>(snaps[c_level].size()))
    s = snaps[c_level][if_lev];
  tabs = s.tabs;
  at(p_flg, level) = s.p_flg;
  at(ind, level) = s.ind;
  if_flg = 1;
}

void Formatter::add_pending() {
  ++at(p_flg, level);
  ++tabs;
}

}  // namespace ondrel
