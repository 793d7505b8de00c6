#include "host/memory.h"

#include <cerrno>
#include <cstdlib>

#include "host/disks.h"

namespace host {
namespace {

int32_t handed_out = 0;  // bytes of all blocks allocated so far
int last_error = 0;      // see memory_error

}  // namespace

int32_t memory_available() { return memory_bound - handed_out; }

void* memory_allocate(int32_t size) {
  if (size <= 0 || size > memory_available()) return last_error = ENOMEM, nullptr;
  void* block = nullptr;
  if (int err = ::posix_memalign(&block, disk_buffer_alignment, static_cast<size_t>(size))) {
    last_error = err;
    return nullptr;
  }
  handed_out += size;
  return block;
}

int memory_error() { return last_error; }

}  // namespace host
