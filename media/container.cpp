#include "media/container.h"

#include <libdsk.h>

#include <cstring>
#include <string_view>

#include "media/floppy_types.h"
#include "media/imagedisk.h"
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

track_shape shape_of(DSK_PDRIVER drive, const DSK_GEOMETRY& g, int32_t cyl, int32_t head) {
  dsk_psect_t count = 0;
  DSK_FORMAT* ids = nullptr;
  track_shape t;
  if (dsk_ptrackids(drive, &g, static_cast<dsk_pcyl_t>(cyl), static_cast<dsk_phead_t>(head), &count, &ids) ==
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

void read_libdsk(const std::string& name, const char* driver, container_contents& c) {
  dsk_reportfunc_set(quiet_report, quiet_end);
  DSK_PDRIVER drive = nullptr;
  dsk_err_t e = dsk_open(&drive, name.c_str(), driver, nullptr);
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
  dg_stdformat(&g, FMT_360K, nullptr, nullptr);
  const track_shape first = shape_of(drive, g, 0, 0);
  if (first.sectors == 0) {
    c.refusal = "it holds no readable first track";
    dsk_close(&drive);
    return;
  }
  // The container's own sector headers give the geometry; what a boot
  // sector states is not taken. Tracks missing at the end are read as
  // missing (unreadable), within the smallest floppy type the tracks found
  // fit.
  const int32_t heads = shape_of(drive, g, 0, 1).sectors > 0 ? 2 : 1;
  int32_t found_cylinders = 1;
  for (int32_t cyl = 1; cyl < most_cylinders; ++cyl)
    for (int32_t head = 0; head < heads; ++head)
      if (shape_of(drive, g, cyl, head).sectors > 0) found_cylinders = cyl + 1;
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
    dsk_close(&drive);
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
      const dsk_err_t r = dsk_pread(drive, &g, probe.data(), 0, 0, static_cast<dsk_psect_t>(g.dg_secbase + s));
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
        e = dsk_pread(drive, &g, at, static_cast<dsk_pcyl_t>(cyl), static_cast<dsk_phead_t>(head),
                      static_cast<dsk_psect_t>(g.dg_secbase + s));
        if (e == DSK_ERR_OK) continue;
        c.status[k] = map_bad_sector;
        // A data error delivers the bytes as they were read; any other
        // failure leaves none worth keeping.
        if (e != DSK_ERR_DATAERR) std::memset(at, 0, map_sector_bytes);
      }
  dsk_close(&drive);
}

}  // namespace

std::string container_kind(const unsigned char* head, size_t count) {
  const container_signature* s = signature_of(head, count);
  return s == nullptr ? std::string() : std::string(s->kind);
}

std::string write_teledisk(const std::string& name, const unsigned char* sectors, const floppy_type& t) {
  dsk_reportfunc_set(quiet_report, quiet_end);
  DSK_PDRIVER drive = nullptr;
  dsk_err_t e = dsk_creat(&drive, name.c_str(), "tele", nullptr);
  if (e != DSK_ERR_OK) return dsk_strerror(e);
  DSK_GEOMETRY g{};
  dg_stdformat(&g, FMT_720K, nullptr, nullptr);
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
      e = dsk_pformat(drive, &g, cyl, head, ids.data(), 0xe5);
      for (dsk_psect_t s = 0; s < g.dg_sectors && e == DSK_ERR_OK; ++s, at += map_sector_bytes)
        e = dsk_pwrite(drive, &g, at, cyl, head, s + 1);
    }
  const dsk_err_t closed = dsk_close(&drive);
  if (e == DSK_ERR_OK) e = closed;
  return e == DSK_ERR_OK ? std::string() : std::string(dsk_strerror(e));
}

container_contents read_container(const std::string& name, const std::string& kind) {
  container_contents c;
  c.kind = kind;
  for (const container_signature& s : signatures)
    if (kind == s.kind) {
      read_libdsk(name, s.driver, c);
      break;
    }
  if (!c.refusal.empty()) {
    c.bytes.clear();
    c.status.clear();
  }
  return c;
}

}  // namespace media
