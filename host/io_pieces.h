// The pieces of memory of a vectored transfer (readv, writev, preadv,
// pwritev) inside host/: how the buffers of a joined transfer become them,
// and how they are used up as the system moves their bytes.
#pragma once

#include <cstddef>
#include <sys/uio.h>

namespace host {

// Adds the bytes bytes at data after the count pieces: onto the last one
// when they follow it in memory, so that the system takes both as one;
// otherwise as a piece of their own, count then growing by one.
inline void add_piece(iovec* pieces, int& count, void* data, size_t bytes) {
  iovec* last = count > 0 ? &pieces[count - 1] : nullptr;
  if (last != nullptr && static_cast<char*>(last->iov_base) + last->iov_len == static_cast<char*>(data))
    last->iov_len += bytes;
  else
    pieces[count++] = {data, bytes};
}

// After a transfer from piece on that moved moved bytes: piece becomes the
// first piece with bytes still to move, begun past those that moved.
inline void pass_moved(iovec*& piece, size_t moved) {
  while (moved > 0) {
    const size_t step = moved < piece->iov_len ? moved : piece->iov_len;
    piece->iov_base = static_cast<char*>(piece->iov_base) + step;
    piece->iov_len -= step;
    moved -= step;
    if (piece->iov_len == 0) ++piece;
  }
}

}  // namespace host
