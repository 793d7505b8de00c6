#include "host/memory.h"

#include <cerrno>
#include <cstdlib>

#include "host/disks.h"

namespace host {
namespace {

// Bytes of all blocks allocated so far: the process's share of the bound,
// which is one for the process as its memory is.
int32_t handed_out = 0;

}  // namespace

int32_t memory_available() { return memory_bound - handed_out; }

memory_block memory_allocate(int32_t size) {
  if (size <= 0 || size > memory_available()) return {nullptr, {dos_insufficient_memory, ENOMEM}};
  void* block = nullptr;
  if (int err = ::posix_memalign(&block, disk_buffer_alignment, static_cast<size_t>(size)))
    return {nullptr, {dos_insufficient_memory, err}};
  handed_out += size;
  return {block, {}};
}

}  // namespace host
