// The pool of transfer buffers of both floppy programs. A buffer holds 127
// consecutive logical sectors, sector k of the buffer at byte 512 × k; the
// buffers are used in order, first to last, and each cycle starts again at
// the first, so the order of sectors on the floppy, in the pool and in the
// image file is the same.
#pragma once

#include <array>
#include <cstdint>

#include "host/memory.h"

namespace imaging {

constexpr uint16_t sectors_per_buffer = 127;  // also the largest absolute transfer
constexpr uint16_t buffer_size = 65024;       // bytes: 127 × 512, one file block

// As many buffers as the memory a program can obtain holds at most.
constexpr uint16_t max_buffers = host::memory_bound / buffer_size;

struct buffer_pool {
  std::array<uint8_t*, max_buffers> buffers{};  // buffers[0] .. buffers[count - 1], blocks never given back
  uint16_t count = 0;                           // at least 1 once set up
};

// Whole buffers in obtainable bytes (32-bit division, kept in 16 bits).
uint16_t buffer_count(int32_t obtainable);

// Takes the pool from the memory the program can still obtain, once, and
// writes ">> {count} buffers allocated = {bytes} bytes."; stops when no
// buffer fits.
buffer_pool setup_buffer_pool();

}  // namespace imaging
