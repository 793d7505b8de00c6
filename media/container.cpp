#include "media/container.h"

#include <libdsk.h>

#include <cstring>
#include <vector>

#include "host/files.h"
#include <string_view>

#include "media/floppy_types.h"
#include "media/imagedisk.h"
#include "media/libraries.h"
#include "media/rescue_map.h"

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

// The largest TeleDisk file checked before LibDsk reads it: far above any
// floppy of the table.
constexpr uint16_t teledisk_chunk = 32768;
constexpr size_t largest_teledisk = 16 * 1024 * 1024;

// Whether the data blocks of the uncompressed TeleDisk file bytes decode
// within their sectors, as the format's published description lays them
// out: a 12-byte header (bit 7 of byte 7: a comment block follows, its
// length at bytes 2-3 of its 10-byte header), tracks of a 4-byte header
// (sector count, cylinder, head, check; 255 ends) and sectors of a 6-byte
// header (cylinder, head, number, size code, flags, check), each but those
// flagged 10h or 20h with a data block: length (2 bytes, the encoding byte
// included), encoding (0 raw; 1 a count, 2 bytes, of a 2-byte pattern; 2
// runs: 0 and a count of literal bytes, or n and a repeat count of a
// 2n-byte pattern), data. LibDsk copies a block that decodes past its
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
            const size_t step = type == 0 ? count : 2 * type;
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

// The bytes of the file name, up to largest_teledisk + 1; empty when it
// cannot be read.
std::vector<unsigned char> file_bytes(const std::string& name) {
  std::vector<unsigned char> bytes;
  host::dos_file f;
  if (host::file_open(f, name, host::open_mode::read_only).code != 0) return bytes;
  for (;;) {
    const size_t had = bytes.size();
    bytes.resize(had + teledisk_chunk);
    const host::counted<uint16_t> got = host::file_read(f, bytes.data() + had, teledisk_chunk);
    bytes.resize(had + got.count);
    if (got.count == 0 || bytes.size() > largest_teledisk) break;
  }
  (void)host::file_close(f);
  return bytes;
}

void read_libdsk(const libdsk_calls& lib, const std::string& name, const char* driver, container_contents& c) {
  lib.dsk_reportfunc_set(quiet_report, quiet_end);
  // Uncompressed TeleDisk ("TD") is checked here first. The advanced
  // compression ("td") is unpacked inside LibDsk, where nothing can check
  // it, and the sector decoding that follows can be overrun by a damaged
  // or hostile file: such a file is refused.
  if (std::strcmp(driver, "tele") == 0) {
    const std::vector<unsigned char> bytes = file_bytes(name);
    if (bytes.size() >= 2 && bytes[0] == 't' && bytes[1] == 'd') {
      c.refusal =
          "it is packed with TeleDisk's advanced compression, which is not read here: a damaged file could "
          "overrun the decoder";
      return;
    }
    if (bytes.size() >= 2 && bytes[0] == 'T' && bytes[1] == 'D' &&
        (bytes.size() > largest_teledisk || !teledisk_blocks_fit(bytes))) {
      c.refusal = "it cannot be decoded: damaged or truncated";
      return;
    }
  }
  DSK_PDRIVER drive = nullptr;
  dsk_err_t e = lib.dsk_open(&drive, name.c_str(), driver, nullptr);
  if (e != DSK_ERR_OK) {
    // The library's own text of a failed open names a system error even
    // for a damaged file: not shown.
    c.refusal = "it cannot be decoded: damaged or truncated";
    return;
  }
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
    lib.dsk_close(&drive);
    return;
  }
  // The container's own sector headers give the geometry; what a boot
  // sector states is not taken. Tracks missing at the end are read as
  // missing (unreadable), within the smallest floppy type the tracks found
  // fit.
  const int32_t heads = shape_of(lib, drive, g, 0, 1).sectors > 0 ? 2 : 1;
  int32_t found_cylinders = 1;
  for (int32_t cyl = 1; cyl < most_cylinders; ++cyl)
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
    lib.dsk_close(&drive);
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
  c.bytes.assign(total * map_sector_bytes, 0);
  c.status.assign(total, map_finished);
  size_t k = 0;
  for (int32_t cyl = 0; cyl < cylinders; ++cyl)
    for (int32_t head = 0; head < heads; ++head)
      for (int32_t s = 0; s < sectors; ++s, ++k) {
        unsigned char* at = c.bytes.data() + k * map_sector_bytes;
        e = lib.dsk_pread(drive, &g, at, static_cast<dsk_pcyl_t>(cyl), static_cast<dsk_phead_t>(head),
                      static_cast<dsk_psect_t>(g.dg_secbase + s));
        if (e == DSK_ERR_OK) continue;
        c.status[k] = map_bad_sector;
        // A data error delivers the bytes as they were read; any other
        // failure leaves none worth keeping.
        if (e != DSK_ERR_DATAERR) std::memset(at, 0, map_sector_bytes);
      }
  lib.dsk_close(&drive);
}

}  // namespace

std::string container_kind(const unsigned char* head, size_t count) {
  const container_signature* s = signature_of(head, count);
  return s == nullptr ? std::string() : std::string(s->kind);
}

std::string write_teledisk(const std::string& name, const unsigned char* sectors, const floppy_type& t) {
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

container_contents read_container(const std::string& name, const std::string& kind) {
  container_contents c;
  c.kind = kind;
  const libdsk_library& loaded = libdsk();
  if (!loaded.refusal.empty()) {
    c.refusal = loaded.refusal;
    return c;
  }
  for (const container_signature& s : signatures)
    if (kind == s.kind) {
      read_libdsk(loaded.calls, name, s.driver, c);
      break;
    }
  if (!c.refusal.empty()) {
    c.bytes.clear();
    c.status.clear();
  }
  return c;
}

}  // namespace media
