/*
 * Builds a FAT12 floppy image in a single in-memory string. The constructor derives the offset of
 * each region from the boot fields and starts the FAT; the chainable calls then write links,
 * cluster data and directory entries straight into the string at those offsets. The boot sector is
 * laid over a copy only when bytes() or write() is called, so it shows `boot` as it stands then,
 * while the offsets stay as constructed. Helpers outside the class build the entries, long-name
 * slots and packed dates that put() and put_raw() store.
 */
#include "fat_image.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "media/fat_layout.h"

namespace {

// Low byte first, as FAT stores its numbers, whatever the byte order of the host.
void put16(std::string& s, size_t at, uint16_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>(v >> 8);
}

void put32(std::string& s, size_t at, uint32_t v) {
  put16(s, at, static_cast<uint16_t>(v & 0xFFFF));
  put16(s, at + 2, static_cast<uint16_t>(v >> 16));
}

std::string field(std::string text, size_t width) {
  // Cuts as well as pads: text longer than width loses its tail, so a name can't spill into the
  // next field.
  text.resize(width, ' ');
  return text;
}

}  // namespace

entry raw_entry(const std::string& name8, const std::string& ext3, uint8_t attr, uint16_t first_clus,
                uint32_t size) {
  entry e;
  e.name = name8;
  e.ext = ext3;
  e.attr = attr;
  e.first_clus = first_clus;
  e.file_size = size;
  return e;
}

entry file_entry(const std::string& name83, uint16_t first_clus, uint32_t size, uint8_t attr) {
  entry e;
  // Splits at the first dot: "A.B.C" gives "A" and "B.C". Without a dot, substr(0, npos) takes the
  // whole name and the extension stays empty.
  auto dot = name83.find('.');
  e.name = name83.substr(0, dot);
  e.ext = dot == std::string::npos ? "" : name83.substr(dot + 1);
  e.attr = attr;
  e.first_clus = first_clus;
  e.file_size = size;
  return e;
}

std::vector<std::string> long_name_slots(const std::u16string& name, const std::string& short11) {
  uint8_t sum = 0;
  // The checksum that ties a slot to its short entry: rotate the 8-bit sum right by one, then add
  // the next name byte.
  for (char c : field(short11, 11)) sum = static_cast<uint8_t>((sum >> 1) + ((sum & 1) << 7) + static_cast<uint8_t>(c));
  // Rounds up: 13 units fit one slot, 14 need two. An empty name gives 0 and is refused.
  const size_t count = (name.size() + 12) / 13;
  if (count == 0 || count > 20) throw std::invalid_argument("a long name of 1 to 20 slots");
  // The name, its 0000h terminator where it does not fill the last slot,
  // then FFFFh.
  std::u16string chars = name;
  if (chars.size() < count * 13) chars += u'\0';
  chars.resize(count * 13, u'\xFFFF');
  // Where the 13 UTF-16 units of a slot go. The gaps hold the attribute, checksum and other fixed
  // bytes.
  const size_t places[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  std::vector<std::string> slots;
  for (size_t ordinal = count; ordinal >= 1; --ordinal) {
    std::string raw(32, '\0');
    raw[0] = static_cast<char>(ordinal | (ordinal == count ? 0x40 : 0));
    raw[11] = 0x0F;
    raw[13] = static_cast<char>(sum);
    for (size_t i = 0; i < 13; ++i) put16(raw, places[i], chars[(ordinal - 1) * 13 + i]);
    slots.push_back(raw);
  }
  return slots;
}

entry dir_entry(const std::string& name83, uint16_t first_clus) {
  return file_entry(name83, first_clus, 0, 0x10);
}

entry label_entry(const std::string& label11) {
  entry e;
  e.name = label11.substr(0, 8);
  // substr(8) would throw on a label shorter than 8 characters.
  e.ext = label11.size() > 8 ? label11.substr(8) : "";
  e.attr = 0x08;
  return e;
}

uint16_t dos_date(int year, int month, int day) {
  // 31 December 1999 packs as 19 << 9 | 12 << 5 | 31 = 279Fh. Nothing is range-checked, so month 0
  // or day 0 is stored as given.
  return static_cast<uint16_t>((year - 1980) << 9 | month << 5 | day);
}

uint16_t dos_time(int hour, int minute, int second) {
  // Seconds are kept in steps of two: 5 is stored as 2 and reads back as 4.
  return static_cast<uint16_t>(hour << 11 | minute << 5 | second / 2);
}

fat_image::fat_image(boot_fields fields) : boot(fields) {
  // Sectors count as 512 bytes here whatever bytes_per_sector states. The default fields give the
  // FAT at 512, the root directory at 1536 and the data at 3584.
  cluster_size = boot.sectors_per_cluster * 512;
  offset_fat = boot.reserved_sectors * 512;
  fat_size = boot.sectors_per_fat * 512;
  offset_dir = offset_fat + boot.num_fats * fat_size;
  offset_data = offset_dir + 32 * boot.root_entries + boot.hidden_sectors * 512;
  disk_size = boot.total_sectors * 512;
  // Room for the layout's first clusters even when the stated disk is
  // smaller than its data offset.
  image.assign(static_cast<size_t>(std::max(disk_size, offset_data + 16 * cluster_size)), '\0');
  // The FAT's first two entries: the media byte and the filler.
  if (fat_size > 0) link(0, 0xF00 | boot.media).link(1, 0xFFF);
}

fat_image& fat_image::link(uint16_t clus, uint16_t value) {
  // Every FAT copy holds the same table.
  for (int copy = 0; copy < boot.num_fats; ++copy) {
    const size_t fat_at = static_cast<size_t>(offset_fat + copy * fat_size);
    const size_t in_fat = media::fat12_entry_offset(clus);
    // A 12-bit entry reaches into a second byte, so that one must fit too: in a 512-byte FAT
    // cluster 340 is the last that does.
    if (fat_at + in_fat + 1 >= image.size() || static_cast<int32_t>(in_fat + 1) >= fat_size)
      throw std::out_of_range("FAT entry beyond the FAT");
    media::put_fat12_entry(reinterpret_cast<uint8_t*>(image.data()) + fat_at, clus, value);
  }
  return *this;
}

fat_image& fat_image::chain(std::initializer_list<uint16_t> clusters) {
  const uint16_t* c = clusters.begin();
  for (size_t i = 0; i < clusters.size(); ++i)
    link(c[i], i + 1 < clusters.size() ? c[i + 1] : 0xFFF);
  return *this;
}

fat_image& fat_image::data(uint16_t clus, const std::string& bytes) {
  size_t at = static_cast<size_t>(cluster_offset(clus));
  // Without this check replace() would lengthen the image instead of failing.
  if (at + bytes.size() > image.size()) throw std::out_of_range("data beyond the image");
  image.replace(at, bytes.size(), bytes);
  return *this;
}

fat_image& fat_image::put(uint16_t where, int index, const entry& e) {
  std::string raw(media::dir_entry_bytes, '\0');
  raw.replace(media::de_name, 8, field(e.name, 8));
  raw.replace(media::de_ext, 3, field(e.ext, 3));
  raw[media::de_attr] = static_cast<char>(e.attr);
  raw[12] = static_cast<char>(e.case_flags);
  put16(raw, media::de_upd_time, e.upd_time);
  put16(raw, media::de_upd_date, e.upd_date);
  put16(raw, media::de_first_clus, e.first_clus);
  put32(raw, media::de_file_size, e.file_size);
  return put_raw(where, index, raw);
}

fat_image& fat_image::put_raw(uint16_t where, int index, const std::string& raw) {
  if (raw.size() != media::dir_entry_bytes) throw std::invalid_argument("an entry is 32 bytes");
  // Cluster number 0 stands for the root directory. The index is checked only against the end of
  // the image: with 64 root entries, index 64 falls on the first data cluster.
  int32_t base = where == root ? offset_dir : cluster_offset(where);
  size_t at = static_cast<size_t>(base) + static_cast<size_t>(index) * media::dir_entry_bytes;
  if (at + media::dir_entry_bytes > image.size()) throw std::out_of_range("entry beyond the image");
  image.replace(at, media::dir_entry_bytes, raw);
  return *this;
}

fat_image& fat_image::dots(uint16_t clus, uint16_t parent_clus) {
  // raw_entry, because file_entry would split these names at their dot.
  put(clus, 0, raw_entry(".", "", 0x10, clus, 0));
  return put(clus, 1, raw_entry("..", "", 0x10, parent_clus, 0));
}

fat_image& fat_image::file(uint16_t where, int index, const std::string& name83,
                           const std::string& contents, std::initializer_list<uint16_t> clusters,
                           uint8_t attr) {
  size_t done = 0;
  // 1800 bytes over 512-byte clusters go in as 512, 512, 512 and 264. Clusters left over get no
  // data but are still chained; contents beyond the last cluster are not written, though the entry
  // records the full size.
  for (uint16_t c : clusters) {
    if (done >= contents.size()) break;
    data(c, contents.substr(done, static_cast<size_t>(cluster_size)));
    done += static_cast<size_t>(cluster_size);
  }
  if (clusters.size() > 0) chain(clusters);
  uint16_t first = clusters.size() > 0 ? *clusters.begin() : 0;
  return put(where, index, file_entry(name83, first, static_cast<uint32_t>(contents.size()), attr));
}

fat_image& fat_image::poke(int32_t offset, uint8_t value) {
  // at() throws outside the image, also for a negative offset, which converts to a huge index.
  // Bytes that bytes() fills in the boot sector are overwritten there.
  image.at(static_cast<size_t>(offset)) = static_cast<char>(value);
  return *this;
}

std::string fat_image::bytes() const { return bytes(image.size()); }

std::string fat_image::bytes(size_t length) const {
  std::string out = image;
  out[0] = static_cast<char>(0xEB);
  out[1] = 0x3C;
  out[2] = static_cast<char>(0x90);
  out.replace(3, 8, "TESTFAT ");
  put16(out, media::bs_bytes_per_sector, boot.bytes_per_sector);
  out[media::bs_sectors_per_cluster] = static_cast<char>(boot.sectors_per_cluster);
  put16(out, media::bs_reserved_sectors, boot.reserved_sectors);
  out[media::bs_num_fats] = static_cast<char>(boot.num_fats);
  put16(out, media::bs_root_entries, boot.root_entries);
  put16(out, media::bs_total_sectors, boot.total_sectors);
  out[media::bs_media] = static_cast<char>(boot.media);
  put16(out, media::bs_sectors_per_fat, boot.sectors_per_fat);
  put16(out, media::bs_sectors_per_track, 9);
  put16(out, media::bs_heads, 2);
  put16(out, media::bs_hidden_sectors, boot.hidden_sectors);
  put16(out, media::bs_signature, 0xAA55);
  // Resized last, so that the boot fields are written at full size even when length cuts into
  // them; a greater length adds zeros.
  out.resize(length, '\0');
  return out;
}

void fat_image::write(const std::string& path) const { write(path, image.size()); }

void fat_image::write(const std::string& path, size_t length) const {
  std::ofstream o(path, std::ios::binary | std::ios::trunc);
  std::string b = bytes(length);
  o.write(b.data(), static_cast<std::streamsize>(b.size()));
  // Catches a failed open too, since the stream then stays in its failed state through write().
  if (!o) throw std::runtime_error("cannot write " + path);
}
