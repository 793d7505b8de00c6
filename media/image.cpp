#include "media/image.h"

#include <cerrno>

#include "host/dos_errors.h"
#include "support/checked_io.h"

namespace media {

image_opening open_image(image& img, const std::string& name, int64_t memory_bytes) {
  img.name = name;
  const host::outcome opened = host::file_open(img.file, name, host::open_mode::read_only);
  if (opened.code == host::dos_file_not_found) return {image_refusal::missing, opened.code};
  if (opened.code == host::dos_access_denied && opened.error == EISDIR) return {image_refusal::folder, opened.code};
  if (opened.code != 0) return {image_refusal::not_opened, opened.code};

  (void)host::file_load(img.file, memory_bytes);
  unsigned char first;
  const host::counted<uint16_t> got = host::file_read(img.file, &first, 1);
  if (got.count == 0 && got.result.code == 0) return {image_refusal::empty, 0};
  return {};
}

void read_image(image& img, int32_t offset, void* buf, uint16_t count) {
  support::seek(img.file, offset);
  support::fread(img.file, buf, count);
}

void close_image(image& img) { support::close_file(img.file); }

}  // namespace media
