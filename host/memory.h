// Memory for large buffers, in place of DOS's free memory.
//
// The memory a program can still obtain is bounded at 655360 bytes, less
// every block this module has handed out; blocks are never given back. Every
// block is aligned to disk_buffer_alignment (disks.h), so that direct I/O to
// a device works without a copy.
#pragma once

#include <cstdint>

#include "host/dos_errors.h"

namespace host {

constexpr int32_t memory_bound = 655360;

// The size in bytes of the largest block that can still be obtained.
int32_t memory_available();

// A block of memory, or why there is none.
struct memory_block {
  void* start = nullptr;  // nullptr: no block
  outcome result;         // without a block, DOS's "insufficient memory" (8) and the system's error number
};

// A block of size bytes, aligned for direct disk I/O; none when size
// exceeds memory_available() (error ENOMEM, the system not asked) or the
// system has no room.
memory_block memory_allocate(int32_t size);

}  // namespace host
