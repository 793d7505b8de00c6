// The pool of transfer buffers of both floppy programs. A buffer holds 127
// consecutive logical sectors, sector k of the buffer at byte 512 × k; the
// buffers are used in index order 1, 2, ..., nbuf, and each cycle starts
// again at 1, so the order of sectors on the floppy, in the pool and in the
// image file is the same.
#pragma once

#include <cstdint>

namespace imaging {

constexpr uint16_t sectors_per_buffer = 127;  // also the largest absolute transfer
constexpr uint16_t buffer_size = 65024;       // bytes: 127 × 512, one file block
constexpr uint16_t max_buffers = 20;

using bufptr_type = uint8_t*;  // a block of buffer_size bytes

extern bufptr_type buf[max_buffers + 1];  // 1-based: buf[1] .. buf[nbuf]
extern uint16_t nbuf;                     // buffers in the pool, 1 to 20
extern uint16_t bufptr;                   // 1-based index of the buffer in use
extern uint16_t secptr;                   // the floppy's next logical sector to transfer

// Whole buffers in obtainable bytes (32-bit division, kept in 16 bits).
uint16_t buffer_count(int32_t obtainable);

// Takes the pool from the memory the program can still obtain, once, and
// writes ">> {nbuf} buffers allocated = {bytes} bytes."; stops when no
// buffer fits or more than 20 would.
void setup_buffer_pool();

}  // namespace imaging
