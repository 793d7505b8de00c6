#include "imaging/buffer_pool.h"

#include <string>

#include "host/console.h"
#include "host/memory.h"
#include "host/runtime.h"
#include "imaging/fatal_stop.h"
#include "imaging/program.h"

namespace imaging {

bufptr_type buf[max_buffers + 1] = {};
uint16_t nbuf = 0;
uint16_t bufptr = 1;
uint16_t secptr = 0;

uint16_t buffer_count(int32_t obtainable) { return static_cast<uint16_t>(obtainable / int32_t{buffer_size}); }

void setup_buffer_pool() {
  const std::string name = program.name;
  nbuf = buffer_count(host::memory_available());
  if (nbuf == 0) abort("Insufficient memory to allocate any buffers, " + name + " failed");
  if (nbuf > max_buffers) abort("Program error, number of buffers insufficient, " + name + " failed");
  for (uint16_t i = 1; i <= nbuf; ++i) {
    host::memory_block block = host::memory_allocate(buffer_size);
    // Counted as obtainable, yet refused by the system: a heap overflow.
    if (block.start == nullptr) host::run_time_error(block.error, "allocating the transfer buffers");
    buf[i] = static_cast<bufptr_type>(block.start);
  }
  host::console_line(">> " + std::to_string(nbuf) + " buffers allocated = " +
                     std::to_string(int32_t{nbuf} * buffer_size) + " bytes.");
}

}  // namespace imaging
