#include "media/container.h"

#include <libdsk.h>

#include <cstring>
#include <vector>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "host/confined.h"
#include "host/files.h"
#include "media/decoding.h"

#include "media/floppy_types.h"
#include "media/imagedisk.h"
#include "media/libraries.h"
#include "media/ddrescue_map.h"

namespace media {
namespace {

struct container_signature {
  std::string_view magic;
  const char* driver;  // LibDsk's name of the driver that reads it
  const char* kind;
};

// The first bytes of each container LibDsk reads that starts with a mark of
// its own. CFI files start with a track's length and have none: they are
// not told from raw images.
constexpr container_signature signatures[] = {
    {"IMD ", "imd", imagedisk_kind},
    {"TD", "tele", "TeleDisk image"},
    {"td", "tele", "TeleDisk image"},  // advanced compression
    {"CQ\x14", "qm", "CopyQM image"},
    {"ACT Apricot disk image\x1a\x04", "apridisk", "APRIDISK image"},
    {"MV - CPC", "dsk", "CPCEMU image"},
    {"EXTENDED CPC DSK", "edsk", "extended CPCEMU image"},
    {"LBS\x01", "ldbs", "LibDsk image"},
};

const container_signature* signature_of(const unsigned char* head, size_t count) {
  for (const container_signature& s : signatures)
    if (count >= s.magic.size() && std::memcmp(head, s.magic.data(), s.magic.size()) == 0) return &s;
  return nullptr;
}

// LibDsk reports progress through a callback: the programs show none of it.
void quiet_report(const char*) {}
void quiet_end() {}

std::string geometry_text(size_t sector_bytes, int32_t cylinders, int32_t heads, int32_t sectors) {
  return std::to_string(sector_bytes) + "-byte sectors, " + std::to_string(cylinders) + " tracks, " +
         std::to_string(heads) + " sides, " + std::to_string(sectors) + " sectors a track";
}

// More cylinders than any floppy of the table has, and room for the few
// a drive steps beyond.
constexpr int32_t most_cylinders = 86;

struct track_shape {
  int32_t sectors = 0;      // headers on the track; 0 when it is not in the container
  size_t sector_bytes = 0;  // of its first header
  dsk_psect_t lowest_sector = 1;
};

track_shape shape_of(const libdsk_calls& lib, DSK_PDRIVER drive, const DSK_GEOMETRY& g, int32_t cyl, int32_t head) {
  dsk_psect_t count = 0;
  DSK_FORMAT* ids = nullptr;
  track_shape t;
  if (lib.dsk_ptrackids(drive, &g, static_cast<dsk_pcyl_t>(cyl), static_cast<dsk_phead_t>(head), &count, &ids) ==
          DSK_ERR_OK &&
      ids != nullptr && count > 0) {
    t.sectors = static_cast<int32_t>(count);
    t.sector_bytes = ids[0].fmt_secsize;
    t.lowest_sector = ids[0].fmt_sector;
    for (dsk_psect_t k = 1; k < count; ++k)
      if (ids[k].fmt_sector < t.lowest_sector) t.lowest_sector = ids[k].fmt_sector;
  }
  dsk_free(ids);
  return t;
}

// Whether the data blocks of the uncompressed TeleDisk file bytes decode
// within their sectors, as the format's published description lays them
// out: a 12-byte header (bit 7 of byte 7: a comment block follows, its
// length at bytes 2-3 of its 10-byte header), tracks of a 4-byte header
// (sector count, cylinder, head, check; 255 ends) and sectors of a 6-byte
// header (cylinder, head, number, size code, flags, check), each but those
// flagged 10h or 20h with a data block: length (2 bytes, the encoding byte
// included), encoding (0 raw; 1 a count, 2 bytes, of a 2-byte pattern; 2
// runs: 0 and a count of literal bytes, or n and a repeat count of a
// pattern of 2 to the power n bytes), data. LibDsk copies a block that decodes past its
// sector, or has another encoding, beyond its buffer: such a file is never
// handed to it. A file that ends early is LibDsk's to refuse.
bool teledisk_blocks_fit(const std::vector<unsigned char>& d) {
  size_t at = 12;
  if (d.size() < at) return true;
  if ((d[7] & 0x80) != 0) {
    if (d.size() < at + 10) return true;
    at += 10 + (d[at + 2] | d[at + 3] << 8);
  }
  while (at + 4 <= d.size() && d[at] != 0xff) {
    const unsigned sectors = d[at];
    at += 4;
    for (unsigned k = 0; k < sectors; ++k) {
      if (at + 6 > d.size()) return true;
      const unsigned size_code = d[at + 3], flags = d[at + 4];
      at += 6;
      if ((flags & 0x30) != 0) continue;
      if (size_code > 6 || at + 3 > d.size()) return size_code <= 6;
      const size_t length = d[at] | d[at + 1] << 8, sector_bytes = size_t{128} << size_code;
      if (length == 0 || at + 2 + length > d.size()) return true;
      const unsigned char* body = d.data() + at + 3;
      const size_t body_bytes = length - 1;
      size_t decoded = 0;
      switch (d[at + 2]) {
        case 0: decoded = body_bytes; break;
        case 1:
          if (body_bytes < 4) return false;
          decoded = size_t{static_cast<size_t>(body[0] | body[1] << 8)} * 2;
          break;
        case 2:
          for (size_t j = 0; j < body_bytes && decoded <= sector_bytes;) {
            if (j + 2 > body_bytes) return false;
            const size_t type = body[j], count = body[j + 1];
            if (type > 13) return false;  // a pattern longer than any sector
            const size_t step = type == 0 ? count : size_t{1} << type;
            if (j + 2 + step > body_bytes) return false;
            decoded += type == 0 ? count : count * step;
            j += 2 + step;
          }
          break;
        default: return false;
      }
      if (decoded > sector_bytes) return false;
      at += 2 + length;
    }
  }
  return true;
}

// The most sector bytes a container may declare: those of the largest
// floppy of the table over most_cylinders tracks, and room to spare.
constexpr uint64_t most_declared_bytes = 4 * 1024 * 1024;

std::string declares(const std::string& what) { return "it declares " + what + ", more than a floppy has"; }

uint16_t le16(std::string_view d, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(d[at]) | static_cast<unsigned char>(d[at + 1]) << 8);
}

std::string tracks_refusal(unsigned cylinders) {
  return declares(std::to_string(cylinders) + " tracks (" + std::to_string(most_cylinders) + " at most)");
}

std::string bytes_refusal(uint64_t bytes) { return declares(std::to_string(bytes) + " bytes of sectors"); }

// The geometry a CopyQM header declares (sector size at 3, sectors a track
// at 10h, sides at 12h, tracks at 5Bh, of a 133-byte header): LibDsk
// allocates all of it before it decodes a byte.
std::string copyqm_refusal(std::string_view d) {
  if (d.size() < 133) return {};
  const unsigned sector_bytes = le16(d, 3), sectors = le16(d, 0x10), heads = le16(d, 0x12);
  const unsigned tracks = static_cast<unsigned char>(d[0x5b]);
  if (tracks > most_cylinders) return tracks_refusal(tracks);
  if (heads > 2) return declares(std::to_string(heads) + " sides");
  const uint64_t bytes = uint64_t{tracks} * heads * sectors * sector_bytes;
  return bytes > most_declared_bytes ? bytes_refusal(bytes) : std::string();
}

// The tracks of a CPCEMU or extended CPCEMU file (a 256-byte disc header:
// tracks at 30h, sides at 31h, the track size at 32h, or for the extended
// form a table of each track's size in 256-byte units at 34h), each a
// 256-byte track header (sector size code at 14h, sector count at 15h, an
// 8-byte entry a sector from 18h, its data length at 6 in the extended
// form) and its sectors, which must fit in the track.
std::string cpcemu_refusal(std::string_view d, bool extended) {
  if (d.size() < 256) return {};
  const unsigned tracks = static_cast<unsigned char>(d[0x30]), sides = static_cast<unsigned char>(d[0x31]);
  if (tracks > most_cylinders) return tracks_refusal(tracks);
  if (sides > 2) return declares(std::to_string(sides) + " sides");
  size_t at = 256;
  uint64_t total = 0;
  for (unsigned t = 0; t < tracks * sides; ++t) {
    const size_t track_bytes =
        extended ? size_t{static_cast<unsigned char>(d[0x34 + t])} * 256 : size_t{le16(d, 0x32)};
    if (track_bytes == 0) continue;
    if (track_bytes < 256 || at + 256 > d.size()) break;  // truncated: LibDsk's to refuse
    const unsigned sectors = static_cast<unsigned char>(d[at + 0x15]);
    if (sectors > (256 - 0x18) / 8) return declares(std::to_string(sectors) + " sectors on a track");
    uint64_t data = 0;
    for (unsigned s = 0; s < sectors; ++s) {
      const size_t entry = at + 0x18 + 8 * s;
      const unsigned code = static_cast<unsigned char>(extended ? d[entry + 3] : d[at + 0x14]);
      data += extended ? le16(d, entry + 6) : (code > 6 ? uint64_t{1} << 20 : uint64_t{128} << code);
    }
    if (data > track_bytes - 256)
      return "its sectors on track " + std::to_string(t) + " overrun the track: it is damaged";
    total += data;
    at += track_bytes;
  }
  return total > most_declared_bytes ? bytes_refusal(total) : std::string();
}

// The tracks of an ImageDisk file (imagedisk.h), walked without decoding:
// cylinder, side (its low bits) and size code of each, within a floppy.
std::string imagedisk_refusal(std::string_view d) {
  size_t at = d.find('\x1a');
  if (at == std::string::npos) return {};
  ++at;
  uint64_t total = 0;
  while (at + 5 <= d.size()) {
    const unsigned cylinder = static_cast<unsigned char>(d[at + 1]), head = static_cast<unsigned char>(d[at + 2]);
    const unsigned sectors = static_cast<unsigned char>(d[at + 3]), code = static_cast<unsigned char>(d[at + 4]);
    if (cylinder >= most_cylinders) return tracks_refusal(cylinder + 1);
    if ((head & 0x0f) > 1) return declares(std::to_string((head & 0x0f) + 1) + " sides");
    if (code > 6) return {};  // a variable or unknown size: LibDsk's to refuse
    const uint64_t sector_bytes = uint64_t{128} << code;
    total += sectors * sector_bytes;
    if (total > most_declared_bytes) return bytes_refusal(total);
    at += 5 + sectors * (1 + ((head & 0x80) ? 1 : 0) + ((head & 0x40) ? 1 : 0));
    for (unsigned s = 0; s < sectors && at < d.size(); ++s) {
      const unsigned type = static_cast<unsigned char>(d[at]);
      if (type > 8) return {};
      at += 1 + (type == 0 ? 0 : (type % 2 == 1 ? sector_bytes : 1));
    }
  }
  return {};
}

// The sectors an uncompressed TeleDisk file declares (teledisk_blocks_fit
// walks the same layout): their cylinders, sides and decoded size. The
// advanced compression ("td") is unpacked inside LibDsk, where nothing here
// can look at it first: it is bounded by the decoder's limits alone.
std::string teledisk_refusal(std::string_view d) {
  if (d.size() >= 2 && d[0] == 't' && d[1] == 'd') return {};
  const std::vector<unsigned char> bytes(d.begin(), d.end());
  if (!teledisk_blocks_fit(bytes)) return "it cannot be decoded: damaged or truncated";
  size_t at = 12;
  if (d.size() < at) return {};
  if ((bytes[7] & 0x80) != 0) {
    if (d.size() < at + 10) return {};
    at += 10 + (bytes[at + 2] | bytes[at + 3] << 8);
  }
  uint64_t total = 0;
  while (at + 4 <= bytes.size() && bytes[at] != 0xff) {
    const unsigned sectors = bytes[at], cylinder = bytes[at + 1], head = bytes[at + 2] & 0x7f;
    if (cylinder >= most_cylinders) return tracks_refusal(cylinder + 1);
    if (head > 1) return declares(std::to_string(head + 1) + " sides");
    at += 4;
    for (unsigned k = 0; k < sectors && at + 6 <= bytes.size(); ++k) {
      const unsigned size_code = bytes[at + 3], flags = bytes[at + 4];
      at += 6;
      total += size_t{128} << std::min(size_code, 6u);
      if (total > most_declared_bytes) return bytes_refusal(total);
      if ((flags & 0x30) == 0 && at + 2 <= bytes.size()) at += 2 + (bytes[at] | bytes[at + 1] << 8);
    }
  }
  return {};
}

// What the container d, of LibDsk's driver, declares beyond a floppy, as
// a refusal; "" when nothing is found (what is not checked here is bounded
// by the decoder's limits).
std::string declared_refusal(std::string_view d, const char* driver) {
  if (std::strcmp(driver, "qm") == 0) return copyqm_refusal(d);
  if (std::strcmp(driver, "dsk") == 0) return cpcemu_refusal(d, false);
  if (std::strcmp(driver, "edsk") == 0) return cpcemu_refusal(d, true);
  if (std::strcmp(driver, "imd") == 0) return imagedisk_refusal(d);
  if (std::strcmp(driver, "tele") == 0) return teledisk_refusal(d);
  return {};
}

// The largest container file copied for its decoder: far above any floppy's.
constexpr int64_t largest_container = 16 * 1024 * 1024;

// Runs in the decoder's child: the container name decoded through LibDsk
// and sent, its sectors a cylinder at a time as they are read.
void decode_libdsk(host::confined_channel& ch, const std::string& name, const char* driver) {
  decoded_medium c;
  const libdsk_library& loaded = libdsk();
  if (!loaded.refusal.empty()) {
    c.refusal = loaded.refusal;
    send_decoded(ch, c);
    return;
  }
  const libdsk_calls& lib = loaded.calls;
  lib.dsk_reportfunc_set(quiet_report, quiet_end);
  DSK_PDRIVER drive = nullptr;
  dsk_err_t e = lib.dsk_open(&drive, name.c_str(), driver, nullptr);
  if (e != DSK_ERR_OK) {
    // The library's own text of a failed open names a system error even
    // for a damaged file: not shown.
    c.refusal = "it cannot be decoded: damaged or truncated";
    send_decoded(ch, c);
    return;
  }
  // The drive is never closed: LibDsk writes some containers back when it
  // closes them, and this child may write nothing but its result.
  //
  // Not dsk_getgeom: it probes the sectors with a geometry taken from the
  // boot sector, and a hostile one (an ImageDisk track of 1024-byte
  // sectors under a parameter block of 512) ends it in a division by
  // zero. The geometry is the container's own headers' (below); this one
  // only serves to ask for them.
  DSK_GEOMETRY g{};
  lib.dg_stdformat(&g, FMT_360K, nullptr, nullptr);
  const track_shape first = shape_of(lib, drive, g, 0, 0);
  if (first.sectors == 0) {
    c.refusal = "it holds no readable first track";
    send_decoded(ch, c);
    return;
  }
  // The container's own sector headers give the geometry; what a boot
  // sector states is not taken. Tracks missing at the end are read as
  // missing (unreadable), within the smallest floppy type the tracks found
  // fit.
  const int32_t heads = shape_of(lib, drive, g, 0, 1).sectors > 0 ? 2 : 1;
  int32_t found_cylinders = 1;
  for (int32_t cyl = 1; cyl < 256; ++cyl)
    for (int32_t head = 0; head < heads; ++head)
      if (shape_of(lib, drive, g, cyl, head).sectors > 0) found_cylinders = cyl + 1;
  const int32_t sectors = first.sectors;
  int32_t cylinders = found_cylinders;
  for (const floppy_type& t : floppy_types) {
    const int32_t type_cylinders = t.nominal / (t.heads * t.sectors_per_track);
    if (t.heads == heads && t.sectors_per_track == sectors && type_cylinders >= found_cylinders) {
      cylinders = type_cylinders;
      break;
    }
  }
  if (first.sector_bytes != map_sector_bytes || type_of_geometry(cylinders, heads, sectors) == nullptr) {
    c.refusal = "it holds " + geometry_text(first.sector_bytes, found_cylinders, heads, sectors) +
                ": no floppy type read here";
    send_decoded(ch, c);
    return;
  }
  g.dg_cylinders = static_cast<dsk_pcyl_t>(cylinders);
  g.dg_heads = static_cast<dsk_phead_t>(heads);
  g.dg_sectors = static_cast<dsk_psect_t>(sectors);
  g.dg_secsize = first.sector_bytes;
  g.dg_secbase = first.lowest_sector;
  // LibDsk reads a sector only at the data rate it was recorded at: the
  // rate under which most sectors of the first track read is taken.
  std::vector<unsigned char> probe(map_sector_bytes);
  int best = -1;
  dsk_rate_t chosen = RATE_SD;
  for (dsk_rate_t rate : {RATE_SD, RATE_DD, RATE_HD, RATE_ED}) {
    g.dg_datarate = rate;
    int read = 0;
    for (int32_t s = 0; s < sectors; ++s) {
      const dsk_err_t r = lib.dsk_pread(drive, &g, probe.data(), 0, 0, static_cast<dsk_psect_t>(g.dg_secbase + s));
      if (r == DSK_ERR_OK || r == DSK_ERR_DATAERR) ++read;
    }
    if (read > best) {
      best = read;
      chosen = rate;
    }
  }
  g.dg_datarate = chosen;
  const size_t total = static_cast<size_t>(cylinders) * heads * sectors;
  c.cylinders = static_cast<uint32_t>(cylinders);
  c.heads = static_cast<uint32_t>(heads);
  c.sectors = static_cast<uint32_t>(sectors);
  if (!send_head(ch, c, total * map_sector_bytes, total)) return;
  std::vector<decoded_status> status(total, decoded_status::read);
  std::vector<unsigned char> cylinder(static_cast<size_t>(heads) * sectors * map_sector_bytes);
  size_t k = 0;
  for (int32_t cyl = 0; cyl < cylinders; ++cyl) {
    unsigned char* at = cylinder.data();
    for (int32_t head = 0; head < heads; ++head)
      for (int32_t s = 0; s < sectors; ++s, ++k, at += map_sector_bytes) {
        e = lib.dsk_pread(drive, &g, at, static_cast<dsk_pcyl_t>(cyl), static_cast<dsk_phead_t>(head),
                          static_cast<dsk_psect_t>(g.dg_secbase + s));
        if (e == DSK_ERR_OK) continue;
        // A data error delivers the bytes as they were read; any other
        // failure leaves none worth keeping.
        status[k] = e == DSK_ERR_DATAERR ? decoded_status::data_error
                    : e == DSK_ERR_NOADDR || e == DSK_ERR_NODATA || e == DSK_ERR_SEEKFAIL ? decoded_status::missing
                                                                                          : decoded_status::unreadable;
        if (e != DSK_ERR_DATAERR) std::memset(at, 0, map_sector_bytes);
      }
    if (host::confined_send(ch, cylinder.data(), cylinder.size()).code != 0) return;
  }
  (void)send_tail(ch, status);
}

// Loads LibDsk in the decoder's child, before its filter.
void load_libdsk() { (void)libdsk(); }

// Runs in the encoder's child: the TeleDisk file name written through LibDsk.
std::string encode_teledisk(const std::string& name, const unsigned char* sectors, const floppy_type& t) {
  const libdsk_library& loaded = libdsk();
  if (!loaded.refusal.empty()) return loaded.refusal;
  const libdsk_calls& lib = loaded.calls;
  lib.dsk_reportfunc_set(quiet_report, quiet_end);
  DSK_PDRIVER drive = nullptr;
  dsk_err_t e = lib.dsk_creat(&drive, name.c_str(), "tele", nullptr);
  if (e != DSK_ERR_OK) return lib.dsk_strerror(e);
  DSK_GEOMETRY g{};
  lib.dg_stdformat(&g, FMT_720K, nullptr, nullptr);
  g.dg_sidedness = SIDES_ALT;
  g.dg_heads = t.heads;
  g.dg_sectors = t.sectors_per_track;
  g.dg_cylinders = static_cast<dsk_pcyl_t>(t.nominal / (t.heads * t.sectors_per_track));
  g.dg_secbase = 1;
  g.dg_secsize = map_sector_bytes;
  // TeleDisk states 250, 300 or 500 kbps: given the 1 Mbps of a 2.88Mb
  // floppy, LibDsk writes a rate code the format has not, and its own
  // reader then fails on the second track. 500 kbps, as dsktrans writes it.
  g.dg_datarate = t.sectors_per_track > 10 ? RATE_HD : RATE_SD;
  std::vector<DSK_FORMAT> ids(t.sectors_per_track);
  const unsigned char* at = sectors;
  for (dsk_pcyl_t cyl = 0; cyl < g.dg_cylinders && e == DSK_ERR_OK; ++cyl)
    for (dsk_phead_t head = 0; head < g.dg_heads && e == DSK_ERR_OK; ++head) {
      for (dsk_psect_t s = 0; s < g.dg_sectors; ++s) ids[s] = {cyl, head, s + 1, g.dg_secsize};
      e = lib.dsk_pformat(drive, &g, cyl, head, ids.data(), 0xe5);
      for (dsk_psect_t s = 0; s < g.dg_sectors && e == DSK_ERR_OK; ++s, at += map_sector_bytes)
        e = lib.dsk_pwrite(drive, &g, at, cyl, head, s + 1);
    }
  const dsk_err_t closed = lib.dsk_close(&drive);
  if (e == DSK_ERR_OK) e = closed;
  return e == DSK_ERR_OK ? std::string() : std::string(lib.dsk_strerror(e));
}
}  // namespace

std::string container_kind(const unsigned char* head, size_t count) {
  const container_signature* s = signature_of(head, count);
  return s == nullptr ? std::string() : std::string(s->kind);
}

std::string decoder_name(const std::string& kind) {
  const std::string_view suffix = " image";
  return kind.size() > suffix.size() && kind.compare(kind.size() - suffix.size(), suffix.size(), suffix) == 0
             ? kind.substr(0, kind.size() - suffix.size())
             : kind;
}

encoded_file write_teledisk(const unsigned char* sectors, const floppy_type& t) {
  // LibDsk creates the file by a name: this one, which only the child's
  // opens know, is the memory file.
  const std::string name = "teledisk-image";
  return encode_confined(name, largest_container, load_libdsk, [&] { return encode_teledisk(name, sectors, t); });
}

container_contents read_container(const host::memory_file& copy, const std::string& name, const std::string& kind) {
  container_contents c;
  c.kind = kind;
  const container_signature* s = nullptr;
  for (const container_signature& each : signatures)
    if (kind == each.kind) s = &each;
  if (s == nullptr) {
    c.refusal = "it is no container read here";
    return c;
  }
  bool packed = false;
  {
    host::memory_view bytes;
    const host::outcome mapped = host::memory_file_map(bytes, copy, static_cast<size_t>(largest_container));
    if (mapped.code != 0) {
      c.refusal = "it cannot be read: " + std::string(std::strerror(mapped.error));
      return c;
    }
    const std::string_view d(reinterpret_cast<const char*>(bytes.data), bytes.bytes);
    c.refusal = declared_refusal(d, s->driver);
    if (!c.refusal.empty()) return c;
    packed = d.substr(0, 2) == "td";
  }
  const char* driver = s->driver;
  std::vector<host::confined_file> files = {{name, &copy, false}};
  // LibDsk unpacks TeleDisk's advanced compression into a temporary file
  // of its own making: in the child, a scratch memory file.
  host::memory_file unpacked;
  if (packed) {
    if (host::memory_file_create(unpacked).code != 0) {
      c.refusal = "no memory file can be made for its decoder";
      return c;
    }
    files.push_back({"", &unpacked, true, true});
  }
  return decode_confined(kind, files, largest_floppy_bytes, true, load_libdsk,
                         [&name, driver](host::confined_channel& ch) { decode_libdsk(ch, name, driver); });
}

container_contents read_container_file(const host::dos_file& file, const std::string& name, const std::string& kind) {
  host::memory_file copy;
  const host::counted<int64_t> copied = host::sealed_copy_of_file(copy, file, largest_container);
  if (copied.result.code != 0) {
    container_contents c;
    c.kind = kind;
    c.refusal = copied.result.error == EFBIG ? "it is " + std::to_string(copied.count) +
                                                   " bytes, more than any floppy's container"
                : copied.result.error == EINVAL ? "it is not a regular file"
                                                : "it cannot be copied for its decoder: " +
                                                      std::string(std::strerror(copied.result.error));
    return c;
  }
  return read_container(copy, name, kind);
}

}  // namespace media
