// The words the program gives a chain's damage and a deleted entry's fate:
// the lines the extraction and the test show, the one-word marks of the
// listing, and which damage the extraction asks about.
#pragma once

#include <string>
#include <string_view>

#include "fat/entry.h"

namespace extraction {

// The line damage of entry of is shown with, "**** " first; one that asks
// (damage_asks) is followed by "Continue? (Y/N)".
std::string damage_line(const fat::entry& of, const fat::damage& d);

// The line that follows a cross-link's: "     cluster {met} belongs to
// {path}"; "" where the entry that took the cluster before is not known.
std::string owner_line(const fat::damage& d);

// The damage in one word, as a listing marks its entry: "free", "bad",
// "unrecognised", "cross-linked", "loop", "short" (the chain ends before
// the recorded size), "long" (it goes on after the size, or after a
// directory's last entry), "bad-start".
std::string_view damage_mark(const fat::damage& d);

// True for the damage that the extraction asks about: all but a bad
// cluster and a bad start cluster.
bool damage_asks(fat::damage_kind kind);

// Why a deleted entry is not recovered, as the line that says so; "" for
// one that is.
std::string recovery_line(const fat::entry& e);

// The fate of a deleted entry in one word, as a listing marks it:
// "recoverable" or "unrecoverable".
std::string_view recovery_mark(const fat::entry& e);

}  // namespace extraction
