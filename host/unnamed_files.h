// Inside host/: the error numbers with which a file system refuses a file
// without a name, for the two places that make one (files, confined).
#pragma once

namespace host {

// True for the error numbers with which a file system refuses a file
// without a name (O_TMPFILE; EISDIR from kernels that do not know it):
// the caller makes one under a temporary name instead.
bool no_unnamed_files(int error);

}  // namespace host
