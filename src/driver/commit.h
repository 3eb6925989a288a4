// The end of a run that changes a file, shared by every program that
// formats files in place: the formatted text is written and synced into a
// file of the run's own beside the source, outside any lock; then, under the
// lock that guards the source's name and backup, the run checks that the
// source is still the file it read, makes the backup and lets the formatted
// text take the source's name in one rename.
//
// The order of the calls:
//   resolve_source      the file that a name (perhaps a link) finally names
//   open, identify      what the run read (FileId), before reading it
//   create_own_temp     beside the resolved file; write, copy_mode, sync
//   lock_source         the resolved file's directory
//   remove_dead_temps   (optional) leftovers of runs that were killed
//   close_own_temp      gives the run's file its name, closes it
//   commit_formatted    Commit::changed: remove the temp, unlock, start over
//   unlock_source
// On a failure before close_own_temp, Disk::close on the handle and
// remove_own_temp(name) leave nothing behind.
#pragma once

#include <cstdint>
#include <string>

#include "platform/disk.h"

namespace ondrel {

enum class Commit { ok, changed, backup_failed, replace_failed };

// Gives the formatted text in `temp` (a complete, synced file in the
// source's own directory, already with the source's permission bits, closed)
// the name `source`, keeping the original under `backup` unless `backup` is
// empty. The caller holds the lock that guards the source's name and backup
// (lock_source). First checks that `source` still names the file `read`
// describes (identity, size, modification time); if not, returns
// Commit::changed and touches nothing. On a failure `why` holds the system's
// text, `temp` is left for the caller, and the source's name holds the
// complete original. Where a rename cannot replace its target (DOS), the
// source's name is free for a moment; if the formatted text cannot take it
// then and the original cannot be given back under it, `lost` (when given)
// is set: the original is complete under `backup`.
Commit commit_formatted(Disk& disk, const std::string& source, const FileId& read,
                        const std::string& temp, const std::string& backup, std::string& why,
                        bool* lost = nullptr);

// True where `backup` is a second hard link of `source` under a name of its
// own, as a run killed between its backup and its rename leaves it: only a
// name, which the next backup may replace, since the source still holds
// the original. Not where the two names differ only in case (on a system
// that ignores case they are one entry) or `backup` is a symbolic link.
bool backup_is_second_link(Disk& disk, const std::string& source, const std::string& backup);

// A file of this run's own in `dir` (empty or "." for the current
// directory), for formatted text on its way to a source in that directory.
// Where the system allows, it has no name until close_own_temp gives it
// `name`, so that a run killed before then leaves nothing; elsewhere it has
// `name` at once, a name that a later run recognises as left behind by a
// dead run (remove_dead_temps removes those, never a live run's). On a
// failure the system's text is in disk.last_error().
bool create_own_temp(Disk& disk, const std::string& dir, Disk::Handle& h, std::string& name);
void remove_dead_temps(Disk& disk, const std::string& dir);
// Gives the run's file its name where it has none yet, and closes it; under
// lock_source, so that the name exists only for the short end of the run.
// On a failure the file is closed and gone, and `why` holds the system's text.
bool close_own_temp(Disk& disk, Disk::Handle h, const std::string& name, std::string& why);
// Removes the run's file once it has a name and is no longer wanted.
void remove_own_temp(Disk& disk, const std::string& name);

// The lock that guards a source's name and backup, on the directory `dir`
// that holds the (resolved) source: runs on one source from different
// current directories take turns here. A run holds it only for the short end
// of the run and never together with another directory's lock.
bool lock_source(Disk& disk, const std::string& dir, Disk::Handle& lock);
void unlock_source(Disk& disk, Disk::Handle lock);

// Resolves a source that is a symbolic link (or a chain of them) to the file
// it finally names; false for a dangling link or a loop. The backup and the
// temp go beside the resolved file, named from its own name. A name that is
// no link resolves to itself.
bool resolve_source(Disk& disk, const std::string& name, std::string& resolved);

// A synced copy of a file under another name, with its permission bits; a
// copy that fails half-way is removed.
bool copy_synced(Disk& disk, const std::string& from, const std::string& to, std::string& why);

// The directory part of a path ("" for a bare name), as the platform spells
// its separators.
std::string dir_of(const Disk& disk, const std::string& path);

}  // namespace ondrel
