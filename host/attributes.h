// DOS's attribute bits of a file, as a directory entry stores them and as
// the file stamps set them.
#pragma once

#include <cstdint>

namespace host {

constexpr uint8_t attr_read_only = 0x01;
constexpr uint8_t attr_hidden = 0x02;
constexpr uint8_t attr_system = 0x04;
constexpr uint8_t attr_volume = 0x08;     // the volume label, no file
constexpr uint8_t attr_directory = 0x10;
constexpr uint8_t attr_archive = 0x20;

}  // namespace host
