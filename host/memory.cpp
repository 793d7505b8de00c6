#include "host/memory.h"

#include <cstdlib>

#include "host/disks.h"

namespace host {
namespace {

int32_t handed_out = 0;  // bytes of all blocks allocated so far

}  // namespace

int32_t memory_available() { return memory_bound - handed_out; }

void* memory_allocate(int32_t size) {
  if (size <= 0 || size > memory_available()) return nullptr;
  void* block = nullptr;
  if (::posix_memalign(&block, disk_buffer_alignment, static_cast<size_t>(size)) != 0) return nullptr;
  handed_out += size;
  return block;
}

}  // namespace host
