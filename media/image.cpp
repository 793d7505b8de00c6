#include "media/image.h"

#include <cerrno>

#include "host/dos_errors.h"
#include "support/checked_io.h"

namespace media {

image_opening open_image(image& img, const std::string& name, int64_t memory_bytes) {
  img.name = name;
  support::clear_pending();
  host::file_open(img.file, name, host::open_mode::read_only);
  int16_t result = static_cast<int16_t>(host::io_result());
  if (result == host::dos_file_not_found) return {image_refusal::missing, result};
  if (result == host::dos_access_denied && host::last_system_error() == EISDIR) return {image_refusal::folder, result};
  if (result != 0) return {image_refusal::not_opened, result};

  (void)host::file_load(img.file, memory_bytes);
  support::clear_pending();
  unsigned char first;
  bool nothing = host::file_read(img.file, &first, 1) == 0 && host::io_result() == 0;
  support::clear_pending();
  if (nothing) return {image_refusal::empty, 0};
  return {};
}

void read_image(image& img, int32_t offset, void* buf, uint16_t count) {
  support::seek(img.file, offset);
  support::fread(img.file, buf, count);
}

void close_image(image& img) { support::close_file(img.file); }

}  // namespace media
