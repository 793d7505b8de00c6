#include "media/image.h"

#include <cerrno>

#include "host/dos_errors.h"
#include "media/container.h"
#include "media/ewf.h"
#include "support/transfer_report.h"

namespace media {

std::string image_kind(const unsigned char* head, size_t count) {
  return is_ewf(head, count) ? std::string(ewf_kind) : container_kind(head, count);
}

image_opening open_image(image& img, const std::string& name, int64_t memory_bytes, bool hold_raw) {
  img.name = name;
  const host::outcome opened = host::file_open(img.file, name, host::open_mode::read_only);
  if (opened.code == host::dos_file_not_found) return {image_refusal::missing, opened.code, {}, std::nullopt};
  if (opened.code == host::dos_access_denied && opened.error == EISDIR)
    return {image_refusal::folder, opened.code, {}, std::nullopt};
  if (opened.code != 0) return {image_refusal::not_opened, opened.code, {}, std::nullopt};

  if (hold_raw) (void)host::file_load(img.file, memory_bytes);
  unsigned char head[image_head_bytes];
  const host::counted<uint16_t> got = host::file_read(img.file, head, sizeof head);
  if (got.count == 0 && got.result.code == 0) return {image_refusal::empty, 0, {}, std::nullopt};
  img.container = image_kind(head, got.count);
  if (img.container.empty()) return {};

  container_contents c = img.container == ewf_kind ? read_ewf(name, memory_bytes)
                                                   : read_container_file(img.file, name, img.container);
  if (!c.failure.empty()) return {image_refusal::decoder_failed, 0, c.failure, std::nullopt};
  if (!c.refusal.empty()) return {image_refusal::container, 0, c.refusal, std::nullopt};
  if (const host::outcome served = host::file_serve(img.file, c.bytes.data(), static_cast<int64_t>(c.bytes.size()));
      served.code != 0)
    return {image_refusal::failed, 0, {}, image_failure{{}, served.error, "decoding a container"}};
  img.recorded = std::move(c.status);
  img.stored_md5 = std::move(c.stored_md5);
  img.read_md5 = std::move(c.read_md5);
  return {};
}

container_contents decode_container_bytes(const std::string& name, const unsigned char* bytes, size_t count,
                                          int64_t memory_bytes) {
  container_contents c;
  c.kind = image_kind(bytes, count);
  if (c.kind.empty()) {
    c.refusal = "it is a raw image";
    return c;
  }
  host::memory_file copy;
  if (host::sealed_copy_of_bytes(copy, bytes, count).code != 0) {
    c.refusal = "it cannot be copied for its decoder";
    return c;
  }
  if (c.kind != ewf_kind) return read_container(copy, name, c.kind);
  std::vector<ewf_segment> segments(1);
  segments[0].name = name;
  segments[0].copy = std::move(copy);
  return read_ewf_segments(segments, memory_bytes);
}

bool hold_sectors(image& img, const std::string& name, const unsigned char* bytes, size_t count) {
  if (host::file_serve(img.file, bytes, static_cast<int64_t>(count)).code != 0) return false;
  img.name = name;
  return true;
}

void hold_front(image& img, int64_t bytes) { (void)host::file_load_front(img.file, bytes); }

std::string md5_mismatch_line(const image& img) {
  if (img.stored_md5 == img.read_md5) return {};
  return "**** The sectors read do not match the MD5 stored in the image: stored " + img.stored_md5 + ", read " +
         img.read_md5;
}

image_size image_bytes(image& img) {
  const host::counted<int64_t> size = host::file_bytes(img.file);
  if (size.result.code != 0) return {0, image_failure{{}, size.result.error, "sizing a file"}};
  return {size.count, std::nullopt};
}

std::optional<image_failure> read_image(image& img, int64_t offset, void* buf, size_t count) {
  const host::outcome placed = host::file_seek(img.file, offset);
  if (placed.code != 0) return image_failure{{}, placed.error, "positioning a file"};
  const host::file_area whole{buf, count};
  const host::counted<size_t> got = host::file_read_parts(img.file, &whole, 1);
  if (got.result.code == 0 && got.count == count) return std::nullopt;
  return image_failure{support::read_report(got.result.code, count, got.count), 0, {}};
}

std::optional<image_failure> close_image(image& img) {
  const host::outcome closed = host::file_close(img.file);
  if (closed.code != 0) return image_failure{{}, closed.error, "closing a file"};
  return std::nullopt;
}

}  // namespace media
