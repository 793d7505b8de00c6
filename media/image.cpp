/*
 * Opens an image file and turns img.file, step by step, into a plain run of sectors: compression
 * is undone first, then a container is decoded, and after each step img.file reads the result
 * instead of the stored bytes. open_image comes first and fills the partition table; choose_volume
 * then narrows img.file to one partition, so later offsets count from its start. close_image ends
 * the work and also closes the user's own file where a temporary one took its place.
 */
#include "media/image.h"

#include <cerrno>

#include "host/dos_errors.h"
#include "media/compressed.h"
#include "media/container.h"
#include "media/described.h"
#include "media/ewf.h"
#include "support/transfer_report.h"

namespace media {
namespace {

// The largest image a compressed file holds that is decompressed into
// memory; a larger one goes to a temporary file.
constexpr int64_t decompressed_memory_bytes = int64_t{64} << 20;

// The bytes libmagic is given to tell what an image holds.
constexpr size_t described_bytes = size_t{1} << 20;

constexpr uint16_t sector_bytes = 512;

// Reads into buf from byte offset of f, as partition_table reads.
size_t read_at(host::dos_file& f, int64_t offset, unsigned char* buf, size_t count) {
  const host::counted<size_t> got = host::file_read_at(f, offset, buf, count);
  // A failed read counts as no bytes, even if some arrived, so callers need to test only the
  // count.
  return got.result.code == 0 ? got.count : 0;
}

}  // namespace

std::string image_kind(const unsigned char* head, size_t count) {
  return is_ewf(head, count) ? std::string(ewf_kind) : container_kind(head, count);
}

image_opening open_image(image& img, const std::string& name, int64_t memory_bytes, bool hold_raw,
                         bool beyond_floppies) {
  img.name = name;
  const host::outcome opened = host::file_open(img.file, name, host::open_mode::read_only);
  if (opened.code == host::dos_file_not_found) return {image_refusal::missing, opened.code, {}, std::nullopt};
  if (opened.code == host::dos_access_denied && opened.error == EISDIR)
    return {image_refusal::folder, opened.code, {}, std::nullopt};
  if (opened.code != 0) return {image_refusal::not_opened, opened.code, {}, std::nullopt};

  // A file kept compressed is never held: what it holds may be. Beyond
  // floppies the head is read first to tell.
  if (hold_raw && !beyond_floppies) (void)host::file_load(img.file, memory_bytes);
  // The marks of every container; beyond floppies, the whole first sector,
  // which a partition table is read from, in the same read.
  unsigned char head[sector_bytes] = {};
  const host::counted<uint16_t> got =
      host::file_read(img.file, head, beyond_floppies ? uint16_t{sector_bytes} : image_head_bytes);
  // Only a read that succeeds with nothing means an empty file. One that fails goes on, so a
  // damaged first sector does not refuse the image here.
  if (got.count == 0 && got.result.code == 0) return {image_refusal::empty, 0, {}, std::nullopt};
  uint16_t head_bytes = got.count;
  if (beyond_floppies) img.compression = compression_of(head, head_bytes);
  // The outcome of holding is dropped, here as elsewhere: a failure to hold does not refuse the
  // image.
  if (hold_raw && beyond_floppies && img.compression.empty()) (void)host::file_load(img.file, memory_bytes);
  std::vector<unsigned char> held;  // what a compressed file holds, decompressed into memory
  if (!img.compression.empty()) {
    decompressed d = decompress(img.file, img.compression, decompressed_memory_bytes);
    if (!d.failure.empty()) return {image_refusal::decoder_failed, 0, d.failure, std::nullopt};
    if (!d.refusal.empty()) return {image_refusal::compressed, 0, d.refusal, std::nullopt};
    if (d.in_file) {
      // The user's file moves to img.given, where users_file and close_image find it, and img.file
      // is made fresh before it takes over the temporary file.
      img.given = std::move(img.file);
      img.file = host::dos_file{};
      host::file_take(img.file, d.file);
      if (hold_raw) (void)host::file_load(img.file, memory_bytes);
    } else {
      held = std::move(d.bytes);
      if (const host::outcome served = host::file_serve(img.file, held.data(), static_cast<int64_t>(held.size()));
          served.code != 0)
        return {image_refusal::failed, 0, {}, image_failure{{}, served.error, "decompressing an image"}};
    }
    // The first head was of the compressed bytes; the container and partition checks below need
    // that of the decompressed ones.
    head_bytes = static_cast<uint16_t>(read_at(img.file, 0, head, sector_bytes));
    if (head_bytes == 0) return {image_refusal::empty, 0, {}, std::nullopt};
  }
  img.container = image_kind(head, head_bytes);
  const bool ewf = img.container == ewf_kind;
  // A floppy's boot sector is never a table: nothing more is asked of the
  // file for it.
  if (img.container.empty() && beyond_floppies && head_bytes == sector_bytes && !fat_boot_sector(head)) {
    const int64_t bytes = host::file_bytes(img.file).count;
    img.table = read_partition_table(head, bytes, [&img](int64_t offset, unsigned char* buf, size_t count) {
      return read_at(img.file, offset, buf, count);
    });
  }
  if (img.container.empty()) return {};

  // Bytes decompressed into memory are decoded from there, an EnCase image is opened by name
  // because its later segments are found from that name, and other containers are read through
  // img.file.
  container_contents c = !img.compression.empty() && !held.empty()
                             ? decode_container_bytes(name, held.data(), held.size(), memory_bytes)
                         : ewf ? read_ewf(name, memory_bytes)
                               : read_container_file(img.file, name, img.container);
  if (!c.failure.empty()) return {image_refusal::decoder_failed, 0, c.failure, std::nullopt};
  if (!c.refusal.empty()) return {image_refusal::container, 0, c.refusal, std::nullopt};
  if (const host::outcome served = host::file_serve(img.file, c.bytes.data(), static_cast<int64_t>(c.bytes.size()));
      served.code != 0)
    return {image_refusal::failed, 0, {}, image_failure{{}, served.error, "decoding a container"}};
  img.recorded = std::move(c.status);
  img.data_errors = std::move(c.data_errors);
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
  // Bytes in memory have no neighbouring files to search, so the image is given as one segment,
  // which takes over the sealed copy.
  std::vector<ewf_segment> segments(1);
  segments[0].name = name;
  segments[0].copy = std::move(copy);
  return read_ewf_segments(segments, memory_bytes);
}

// Number 0 picks the only FAT partition; when there is none, the whole image stays in view and
// img.partition is left alone. With FAT partitions 1 and 3, number 0 gives several, while number 3
// picks the latter. A partition asked for by number is taken whether or not it is FAT.
volume_choice choose_volume(image& img, uint32_t number, int64_t memory_bytes, bool hold_raw) {
  const std::vector<partition>& all = img.table.partitions;
  const partition* chosen = nullptr;
  if (number != 0) {
    if (img.table.kind == table_kind::none) return {volume_refusal::no_table, std::nullopt};
    for (const partition& p : all)
      if (p.number == number) chosen = &p;
    if (chosen == nullptr) return {volume_refusal::no_such, std::nullopt};
  } else {
    for (const partition& p : all) {
      if (!p.fat) continue;
      if (chosen != nullptr) return {volume_refusal::several, std::nullopt};
      chosen = &p;
    }
    if (chosen == nullptr) return {};
  }
  // The window is set before loading, so that the load is asked of the chosen partition and not of
  // the whole disk.
  if (const host::outcome windowed = host::file_window(img.file, chosen->start, chosen->bytes); windowed.code != 0)
    return {volume_refusal::failed, image_failure{{}, windowed.error, "reading a partition"}};
  if (hold_raw) (void)host::file_load(img.file, memory_bytes);
  img.partition = chosen->number;
  img.volume_start = chosen->start;
  return {};
}

// An unreadable boot sector cannot rule FAT out, so it counts as FAT. With a table but no
// partition chosen, sector 0 belongs to the table and the answer is no. Otherwise the first byte
// decides: EBh and E9h are the x86 jumps a FAT boot sector starts with.
bool looks_like_fat(image& img, bool boot_unreadable) {
  if (boot_unreadable) return true;
  if (img.table.kind != table_kind::none && img.partition == 0) return false;
  unsigned char jump = 0;
  return read_at(img.file, 0, &jump, 1) == 1 && (jump == 0xEB || jump == 0xE9);
}

std::string what_it_holds(image& img) {
  std::vector<unsigned char> front(described_bytes);
  // Cut to what was read, so that a short image is not described with trailing zeros; a failed
  // read leaves front empty.
  front.resize(read_at(img.file, 0, front.data(), front.size()));
  return describe_bytes(front.data(), front.size());
}

bool hold_sectors(image& img, const std::string& name, const unsigned char* bytes, size_t count) {
  if (host::file_serve(img.file, bytes, static_cast<int64_t>(count)).code != 0) return false;
  img.name = name;
  return true;
}

void hold_front(image& img, int64_t bytes) { (void)host::file_load_front(img.file, bytes); }

std::string md5_mismatch_line(const image& img) {
  // Equal sums give no line, and so do two empty ones.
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
  // A short read is a failure even when its code is 0: 512 bytes asked for with 100 left gives a
  // report, not success.
  if (got.result.code == 0 && got.count == count) return std::nullopt;
  return image_failure{support::read_report(got.result.code, count, got.count), 0, {}};
}

std::optional<image_failure> close_image(image& img) {
  // Both files are closed even when the first close fails, and the first error is the one
  // reported.
  host::outcome closed = host::file_close(img.file);
  if (img.given.fd >= 0) {
    const host::outcome given = host::file_close(img.given);
    if (closed.code == 0) closed = given;
  }
  if (closed.code != 0) return image_failure{{}, closed.error, "closing a file"};
  return std::nullopt;
}

const host::dos_file& users_file(const image& img) { return img.given.fd >= 0 ? img.given : img.file; }

}  // namespace media
