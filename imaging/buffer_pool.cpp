#include "imaging/buffer_pool.h"

#include <cstddef>
#include <string>

#include "host/console.h"
#include "host/runtime.h"
#include "imaging/fatal_stop.h"
#include "imaging/program.h"

namespace imaging {

uint16_t buffer_count(int32_t obtainable) { return static_cast<uint16_t>(obtainable / int32_t{buffer_size}); }

buffer_pool setup_buffer_pool() {
  const uint16_t count = buffer_count(host::memory_available());
  if (count == 0) fatal_stop(std::string("Insufficient memory to allocate any buffers, ") + program.name + " failed");
  // One block for the whole pool: the system hands its pages over as the
  // transfers first fill them, not before. Every buffer starts at a
  // multiple of 512 bytes in it, as direct transfers need.
  host::memory_block block = host::memory_allocate(int32_t{count} * buffer_size);
  // Counted as obtainable, yet refused by the system: a heap overflow.
  if (block.start == nullptr) host::run_time_error(block.result.error, "allocating the transfer buffers");
  buffer_pool pool;
  for (; pool.count < count; ++pool.count)
    pool.buffers[pool.count] = static_cast<uint8_t*>(block.start) + std::size_t{pool.count} * buffer_size;
  host::console_line(">> " + std::to_string(count) + " buffers allocated = " +
                     std::to_string(int32_t{count} * buffer_size) + " bytes.");
  return pool;
}

}  // namespace imaging
