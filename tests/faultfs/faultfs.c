/*
 * faultfs: a FUSE file system for tests that mirrors a backing folder and
 * fails chosen operations with real kernel errors.
 *
 *   faultfs BACKING MOUNTPOINT [--fail-read=LIST] [--fail-write=LIST]
 *           [--flaky-read=LIST [--flaky-tries=N]]
 *           [--wrong-write=LIST [--wrong-writes=N]] [--hold-read=LIST --release=PATH]
 *           [--log-requests] [-f] [-s] ...
 *
 * Sector faults: LIST is a comma-separated list of 512-byte sectors and
 * ranges (4096 at most), e.g. 1000,1500-1510. A read or write request on any file that
 * touches a listed sector fails whole with EIO: nothing of it is
 * transferred, so the backing file keeps every byte a failed write would
 * have changed.
 *
 * Flaky sectors (--flaky-read, at most 4096 sectors in all): a read
 * request that touches a listed sector fails whole with EIO while that
 * sector has failed fewer than N times (--flaky-tries, default 1); each
 * failed request counts once for every listed sector it touches. So with
 * N = 1 a sector fails its first read only, and reads from then on.
 *
 * Sectors stored wrong (--wrong-write, at most 4096 sectors in all): a
 * write request that touches a listed sector reports success, but the
 * backing file gets the first byte the request writes into that sector
 * inverted (every other byte as sent). The first N writes of each listed
 * sector are stored wrong (--wrong-writes, default every write), later ones
 * as sent.
 *
 * Held sectors (--hold-read=LIST with --release=PATH): a read request that
 * touches a listed sector waits, before anything else, until a file PATH
 * exists, logging "faultfs: read OFFSET SIZE held" as it begins to wait
 * (with --log-requests), so that a test can act on a program caught in a
 * read and then let it go on.
 *
 * A drive that turns (--drive=NAME, NAME the file's path in the folder):
 * reads of that file take the time a 3.5-inch floppy drive takes, on a
 * simulated clock that the reads advance and nothing sleeps on. The disk
 * turns 300 times a minute (200 ms a turn); a track holds N sectors
 * (--sectors-per-track; by default 18 for a file of 1474560 bytes, 9 for
 * one of 737280), passing under the head in order, sector 1 at angle 0 of
 * every track at every whole turn of the clock; 2 heads, 80 cylinders, a
 * logical sector at cylinder s / 2N, head s / N mod 2, sector s mod N + 1. A
 * request reads its sectors in order, each as it comes round; a move to
 * another cylinder costs 3 ms a cylinder and 15 ms to settle, a change of
 * head nothing. A failing sector (--fail-read, or --flaky-read while it has
 * failures left; the request's first such sector alone counts a failure)
 * costs --fail-turns whole turns (default 3) from the moment it comes
 * round, and ends the request there with EIO. The head stays where the
 * last request left it and no time passes between requests: those that
 * follow each other lose nothing. After every read request of the drive
 * the clock in seconds (nine decimals) replaces the text of the file
 * NAME.clock beside it in the backing folder; it starts at 0 with the head
 * at cylinder 0 and sector 1 under it. Writes of the drive take no time.
 *
 * --log-requests writes one line to standard error for every read request
 * ("faultfs: read OFFSET SIZE ok" or "... EIO", in bytes; a read of the
 * drive that turns adds the clock at its end in seconds, "... ok 12.4"),
 * and every fsync ("faultfs: fsync"), in the order they come.
 *
 * Name faults: an operation on a file whose path holds one of these marks
 * fails:
 *   RDFAIL  reads (EIO)              WRFAIL  writes (EIO)
 *   TMFAIL  setting times (EPERM)    CLFAIL  closing (EIO, from flush)
 *   ATFAIL  setting extended attributes (EIO)
 *   NOXATTR extended attributes are not supported (ENOTSUP)
 *
 * Everything else is the backing folder's: names, sizes, contents, modes,
 * times, extended attributes. Files are opened for direct I/O: the kernel
 * caches no data of them, so every read and write reaches this process.
 * Other options go to libfuse (-f: stay in the foreground; -s: one thread).
 *
 * Exit codes: 64 for a bad command line, 66 when BACKING is not a folder
 * that can be opened; otherwise libfuse's (0 after an unmount, other values
 * when the mount failed).
 */
#define FUSE_USE_VERSION 31
#ifndef _GNU_SOURCE
#define _GNU_SOURCE /* renameat2 */
#endif

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <limits.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#define SECTOR_BYTES 512
#define EXIT_USAGE 64
#define EXIT_NO_BACKING 66
#define MAX_RANGES 4096
#define MAX_FLAKY 4096

/* Sectors first to last, both included. */
struct sector_range {
  uint64_t first, last;
};

struct sector_set {
  struct sector_range range[MAX_RANGES];
  int count;
};

/* A flaky sector and the failures it has left; a sector stored wrong and
 * the wrong writes it has left. */
struct flaky_sector {
  uint64_t sector;
  unsigned failures_left;
};

struct faultfs_state {
  const char *backing;
  struct sector_set fail_read, fail_write, hold_read;
  struct flaky_sector flaky[MAX_FLAKY];
  int flaky_count;
  unsigned flaky_tries;
  struct flaky_sector wrong[MAX_FLAKY];
  int wrong_count;
  int log_requests;
  /* the drive that turns: its path as FUSE names it ("/" first), its
   * geometry, and where the clock and the head stand */
  char *drive_path;
  unsigned sectors_per_track, fail_turns;
  int64_t clock_ns;
  unsigned cylinder;
  int clock_fd;
  /* as given, parsed after the options */
  char *fail_read_list, *fail_write_list, *flaky_read_list, *flaky_tries_text;
  char *wrong_write_list, *wrong_writes_text;
  char *hold_read_list, *release_path;
  char *drive_name, *sectors_per_track_text, *fail_turns_text;
};

static struct faultfs_state fs;

/* Parses LIST into set; returns 0, or -1 for a malformed list. */
static int parse_sectors(const char *list, struct sector_set *set) {
  const char *p = list;
  while (*p != '\0') {
    char *end;
    if (set->count == MAX_RANGES) return -1;
    struct sector_range *r = &set->range[set->count];
    r->first = strtoull(p, &end, 10);
    if (end == p) return -1;
    r->last = r->first;
    if (*end == '-') {
      p = end + 1;
      r->last = strtoull(p, &end, 10);
      if (end == p || r->last < r->first) return -1;
    }
    set->count++;
    if (*end == ',') ++end;
    else if (*end != '\0') return -1;
    p = end;
  }
  return 0;
}

/* True when the bytes [offset, offset + size) touch a sector of set. */
static int touches(const struct sector_set *set, off_t offset, size_t size) {
  if (size == 0) return 0;
  uint64_t first = (uint64_t)offset / SECTOR_BYTES;
  uint64_t last = ((uint64_t)offset + size - 1) / SECTOR_BYTES;
  for (int i = 0; i < set->count; ++i)
    if (set->range[i].first <= last && first <= set->range[i].last) return 1;
  return 0;
}

/* Expands set into counted sectors (the flaky ones, or those stored wrong),
 * each with tries to give; returns 0, or -1 when they are too many. */
static int make_counted(const struct sector_set *set, unsigned tries, struct flaky_sector *into, int *count) {
  for (int i = 0; i < set->count; ++i)
    for (uint64_t s = set->range[i].first; s <= set->range[i].last; ++s) {
      if (*count == MAX_FLAKY) return -1;
      into[*count].sector = s;
      into[*count].failures_left = tries;
      (*count)++;
    }
  return 0;
}

/* True when the read of [offset, offset + size) fails through a flaky
 * sector; every flaky sector it touches then counts the failure. */
static int flaky_read_fails(off_t offset, size_t size) {
  if (size == 0) return 0;
  uint64_t first = (uint64_t)offset / SECTOR_BYTES;
  uint64_t last = ((uint64_t)offset + size - 1) / SECTOR_BYTES;
  int fails = 0;
  for (int i = 0; i < fs.flaky_count; ++i) {
    struct flaky_sector *f = &fs.flaky[i];
    if (f->sector >= first && f->sector <= last && f->failures_left > 0) fails = 1;
  }
  if (!fails) return 0;
  for (int i = 0; i < fs.flaky_count; ++i) {
    struct flaky_sector *f = &fs.flaky[i];
    if (f->sector >= first && f->sector <= last && f->failures_left > 0) f->failures_left--;
  }
  return 1;
}

/* Inverts in data, which holds the size bytes a write request stores at
 * offset, the first byte of each sector to be stored wrong that it touches,
 * counting one wrong write for each. */
static void spoil_write(char *data, size_t size, off_t offset) {
  if (size == 0) return;
  uint64_t first = (uint64_t)offset / SECTOR_BYTES;
  uint64_t last = ((uint64_t)offset + size - 1) / SECTOR_BYTES;
  for (int i = 0; i < fs.wrong_count; ++i) {
    struct flaky_sector *w = &fs.wrong[i];
    if (w->sector < first || w->sector > last || w->failures_left == 0) continue;
    uint64_t at = w->sector * SECTOR_BYTES;
    if (at < (uint64_t)offset) at = (uint64_t)offset;
    data[at - (uint64_t)offset] = (char)~data[at - (uint64_t)offset];
    w->failures_left--;
  }
}

#define TURN_NS 200000000LL       /* 300 turns a minute */
#define SEEK_NS_PER_CYLINDER 3000000LL
#define SETTLE_NS 15000000LL
#define HEADS 2

/* The flaky sector entry of sector, or NULL. */
static struct flaky_sector *flaky_entry(uint64_t sector) {
  for (int i = 0; i < fs.flaky_count; ++i)
    if (fs.flaky[i].sector == sector) return &fs.flaky[i];
  return NULL;
}

/* Whether sector fails as the drive comes to it; a flaky one counts the
 * failure. */
static int sector_fails(uint64_t sector) {
  if (touches(&fs.fail_read, (off_t)(sector * SECTOR_BYTES), SECTOR_BYTES)) return 1;
  struct flaky_sector *f = flaky_entry(sector);
  if (f == NULL || f->failures_left == 0) return 0;
  f->failures_left--;
  return 1;
}

/* The clock in ns when the angle of the start of sector index k (from 0)
 * of a track next comes under the head, at or after now. */
static int64_t next_pass(int64_t now, unsigned k) {
  int64_t at = now / TURN_NS * TURN_NS + TURN_NS * k / fs.sectors_per_track;
  return at < now ? at + TURN_NS : at;
}

/* Moves the drive's clock and head through a read of the sectors [first,
 * end); returns 0, or -EIO at a failing sector. */
static int turn_through(uint64_t first, uint64_t end) {
  const uint64_t per_cylinder = (uint64_t)fs.sectors_per_track * HEADS;
  for (uint64_t s = first; s < end; ++s) {
    unsigned cylinder = (unsigned)(s / per_cylinder), k = (unsigned)(s % fs.sectors_per_track);
    if (cylinder != fs.cylinder) {
      unsigned apart = cylinder > fs.cylinder ? cylinder - fs.cylinder : fs.cylinder - cylinder;
      fs.clock_ns += SETTLE_NS + SEEK_NS_PER_CYLINDER * apart;
      fs.cylinder = cylinder;
    }
    int64_t start = next_pass(fs.clock_ns, k);
    if (sector_fails(s)) {
      fs.clock_ns = start + TURN_NS * fs.fail_turns;
      return -EIO;
    }
    fs.clock_ns = start - TURN_NS * k / fs.sectors_per_track + TURN_NS * (k + 1) / fs.sectors_per_track;
  }
  return 0;
}

/* The clock as its file shows it: seconds with nine decimals. */
static void clock_text(char *text, size_t size) {
  snprintf(text, size, "%lld.%09lld", (long long)(fs.clock_ns / 1000000000LL),
           (long long)(fs.clock_ns % 1000000000LL));
}

static void show_clock(void) {
  char text[32];
  clock_text(text, sizeof text);
  size_t n = strlen(text);
  text[n++] = '\n';
  if (pwrite(fs.clock_fd, text, n, 0) == (ssize_t)n && ftruncate(fs.clock_fd, (off_t)n) == 0) return;
  fprintf(stderr, "faultfs: cannot write the clock: %s\n", strerror(errno));
}

static int is_drive(const char *path) { return fs.drive_path != NULL && path != NULL && strcmp(path, fs.drive_path) == 0; }

/* A file removed while open (hard_remove) has no path any more: no mark. */
static int marked(const char *path, const char *mark) { return path != NULL && strstr(path, mark) != NULL; }

/* Writes the backing path of path (which starts with '/') into
 * real[PATH_MAX]; false when it does not fit. */
static int backing_path(const char *path, char *real) {
  if (path == NULL) return 0;
  int n = snprintf(real, PATH_MAX, "%s%s", fs.backing, path);
  return n >= 0 && n < PATH_MAX;
}

static int result(int rc) { return rc < 0 ? -errno : rc; }

static int fs_getattr(const char *path, struct stat *st, struct fuse_file_info *fi) {
  if (path == NULL && fi != NULL) return result(fstat((int)fi->fh, st));
  char real[PATH_MAX];
  if (!backing_path(path, real)) return -ENAMETOOLONG;
  return result(lstat(real, st));
}

static int fs_readdir(const char *path, void *buf, fuse_fill_dir_t filler, off_t offset,
                      struct fuse_file_info *fi, enum fuse_readdir_flags flags) {
  (void)offset, (void)fi, (void)flags;
  char real[PATH_MAX];
  if (!backing_path(path, real)) return -ENAMETOOLONG;
  DIR *d = opendir(real);
  if (d == NULL) return -errno;
  for (struct dirent *e; (e = readdir(d)) != NULL;) filler(buf, e->d_name, NULL, 0, 0);
  closedir(d);
  return 0;
}

static int fs_mkdir(const char *path, mode_t mode) {
  char real[PATH_MAX];
  if (!backing_path(path, real)) return -ENAMETOOLONG;
  return result(mkdir(real, mode));
}

static int fs_rmdir(const char *path) {
  char real[PATH_MAX];
  if (!backing_path(path, real)) return -ENAMETOOLONG;
  return result(rmdir(real));
}

static int fs_unlink(const char *path) {
  char real[PATH_MAX];
  if (!backing_path(path, real)) return -ENAMETOOLONG;
  return result(unlink(real));
}

/* Renames as the backing folder does, with the flags it takes
 * (RENAME_NOREPLACE), so that a file made under a temporary name takes its
 * own. */
static int fs_rename(const char *from, const char *to, unsigned int flags) {
  char real_from[PATH_MAX], real_to[PATH_MAX];
  if (!backing_path(from, real_from) || !backing_path(to, real_to)) return -ENAMETOOLONG;
  return result(renameat2(AT_FDCWD, real_from, AT_FDCWD, real_to, flags));
}

static int fs_chmod(const char *path, mode_t mode, struct fuse_file_info *fi) {
  (void)fi;
  char real[PATH_MAX];
  if (!backing_path(path, real)) return -ENAMETOOLONG;
  return result(chmod(real, mode));
}

static int fs_truncate(const char *path, off_t size, struct fuse_file_info *fi) {
  if (fi != NULL) return result(ftruncate((int)fi->fh, size));
  char real[PATH_MAX];
  if (!backing_path(path, real)) return -ENAMETOOLONG;
  return result(truncate(real, size));
}

/* The backing file is opened without O_DIRECT, whatever the caller asked:
 * the requests already bypass the kernel's cache (direct_io), and libfuse's
 * buffers are not aligned as direct I/O of the backing file needs. */
static int open_backing(const char *path, int flags, mode_t mode, struct fuse_file_info *fi) {
  char real[PATH_MAX];
  if (!backing_path(path, real)) return -ENAMETOOLONG;
  int fd = open(real, flags & ~O_DIRECT, mode);
  if (fd < 0) return -errno;
  fi->fh = (uint64_t)fd;
  fi->direct_io = 1;
  return 0;
}

static int fs_open(const char *path, struct fuse_file_info *fi) {
  return open_backing(path, fi->flags & ~O_CREAT, 0, fi);
}

static int fs_create(const char *path, mode_t mode, struct fuse_file_info *fi) {
  return open_backing(path, fi->flags, mode, fi);
}

static int fs_read(const char *path, char *buf, size_t size, off_t offset, struct fuse_file_info *fi) {
  if (fs.release_path != NULL && touches(&fs.hold_read, offset, size) && access(fs.release_path, F_OK) != 0) {
    if (fs.log_requests) fprintf(stderr, "faultfs: read %lld %zu held\n", (long long)offset, size);
    while (access(fs.release_path, F_OK) != 0) usleep(10000);
  }
  int fails;
  if (is_drive(path)) {
    struct stat st;
    if (fstat((int)fi->fh, &st) != 0) return -errno;
    uint64_t end = ((uint64_t)offset + size + SECTOR_BYTES - 1) / SECTOR_BYTES;
    uint64_t sectors = (uint64_t)st.st_size / SECTOR_BYTES;
    fails = turn_through((uint64_t)offset / SECTOR_BYTES, end < sectors ? end : sectors) != 0;
    show_clock();
    if (fs.log_requests) {
      char text[32];
      clock_text(text, sizeof text);
      fprintf(stderr, "faultfs: read %lld %zu %s %s\n", (long long)offset, size, fails ? "EIO" : "ok", text);
    }
  } else {
    fails = marked(path, "RDFAIL") || touches(&fs.fail_read, offset, size) || flaky_read_fails(offset, size);
    if (fs.log_requests)
      fprintf(stderr, "faultfs: read %lld %zu %s\n", (long long)offset, size, fails ? "EIO" : "ok");
  }
  if (fails) return -EIO;
  size_t done = 0;
  while (done < size) {
    ssize_t n = pread((int)fi->fh, buf + done, size - done, offset + (off_t)done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -errno;
    if (n == 0) break; /* end of the file */
    done += (size_t)n;
  }
  return (int)done;
}

static int fs_write(const char *path, const char *buf, size_t size, off_t offset,
                    struct fuse_file_info *fi) {
  if (marked(path, "WRFAIL") || touches(&fs.fail_write, offset, size)) return -EIO;
  char *spoiled = NULL;
  if (fs.wrong_count > 0) {
    if ((spoiled = malloc(size > 0 ? size : 1)) == NULL) return -ENOMEM;
    memcpy(spoiled, buf, size);
    spoil_write(spoiled, size, offset);
    buf = spoiled;
  }
  size_t done = 0;
  int rc = 0;
  while (done < size) {
    ssize_t n = pwrite((int)fi->fh, buf + done, size - done, offset + (off_t)done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      rc = -errno;
      break;
    }
    done += (size_t)n;
  }
  free(spoiled);
  return rc < 0 ? rc : (int)done;
}

static int fs_flush(const char *path, struct fuse_file_info *fi) {
  (void)fi;
  return marked(path, "CLFAIL") ? -EIO : 0;
}

static int fs_release(const char *path, struct fuse_file_info *fi) {
  (void)path;
  close((int)fi->fh);
  return 0;
}

static int fs_fsync(const char *path, int datasync, struct fuse_file_info *fi) {
  (void)path;
  if (fs.log_requests) fputs("faultfs: fsync\n", stderr);
  return result(datasync ? fdatasync((int)fi->fh) : fsync((int)fi->fh));
}

static int fs_utimens(const char *path, const struct timespec tv[2], struct fuse_file_info *fi) {
  (void)fi;
  if (marked(path, "TMFAIL")) return -EPERM;
  char real[PATH_MAX];
  if (!backing_path(path, real)) return -ENAMETOOLONG;
  return result(utimensat(AT_FDCWD, real, tv, AT_SYMLINK_NOFOLLOW));
}

static int fs_setxattr(const char *path, const char *name, const char *value, size_t size, int flags) {
  if (marked(path, "ATFAIL")) return -EIO;
  if (marked(path, "NOXATTR")) return -ENOTSUP;
  char real[PATH_MAX];
  if (!backing_path(path, real)) return -ENAMETOOLONG;
  return result(lsetxattr(real, name, value, size, flags));
}

static int fs_getxattr(const char *path, const char *name, char *value, size_t size) {
  char real[PATH_MAX];
  if (!backing_path(path, real)) return -ENAMETOOLONG;
  return result((int)lgetxattr(real, name, value, size));
}

/* A file removed while open is gone from the backing folder at once, as on
 * a disk, not kept under a hidden name until its last close. */
static void *fs_init(struct fuse_conn_info *conn, struct fuse_config *cfg) {
  (void)conn;
  cfg->hard_remove = 1;
  return NULL;
}

static const struct fuse_operations operations = {
    .init = fs_init,
    .getattr = fs_getattr,
    .readdir = fs_readdir,
    .mkdir = fs_mkdir,
    .rmdir = fs_rmdir,
    .unlink = fs_unlink,
    .rename = fs_rename,
    .chmod = fs_chmod,
    .truncate = fs_truncate,
    .open = fs_open,
    .create = fs_create,
    .read = fs_read,
    .write = fs_write,
    .flush = fs_flush,
    .release = fs_release,
    .fsync = fs_fsync,
    .utimens = fs_utimens,
    .setxattr = fs_setxattr,
    .getxattr = fs_getxattr,
};

enum { key_help };

static const struct fuse_opt option_spec[] = {
    {"--fail-read=%s", offsetof(struct faultfs_state, fail_read_list), 0},
    {"--fail-write=%s", offsetof(struct faultfs_state, fail_write_list), 0},
    {"--flaky-read=%s", offsetof(struct faultfs_state, flaky_read_list), 0},
    {"--flaky-tries=%s", offsetof(struct faultfs_state, flaky_tries_text), 0},
    {"--wrong-write=%s", offsetof(struct faultfs_state, wrong_write_list), 0},
    {"--wrong-writes=%s", offsetof(struct faultfs_state, wrong_writes_text), 0},
    {"--hold-read=%s", offsetof(struct faultfs_state, hold_read_list), 0},
    {"--release=%s", offsetof(struct faultfs_state, release_path), 0},
    {"--drive=%s", offsetof(struct faultfs_state, drive_name), 0},
    {"--sectors-per-track=%s", offsetof(struct faultfs_state, sectors_per_track_text), 0},
    {"--fail-turns=%s", offsetof(struct faultfs_state, fail_turns_text), 0},
    {"--log-requests", offsetof(struct faultfs_state, log_requests), 1},
    FUSE_OPT_KEY("-h", key_help),
    FUSE_OPT_KEY("--help", key_help),
    FUSE_OPT_END,
};

static const char usage[] =
    "usage: faultfs BACKING MOUNTPOINT [--fail-read=LIST] [--fail-write=LIST]\n"
    "               [--flaky-read=LIST [--flaky-tries=N]] [--wrong-write=LIST [--wrong-writes=N]]\n"
    "               [--hold-read=LIST --release=PATH] [--log-requests]\n"
    "               [--drive=NAME [--sectors-per-track=N] [--fail-turns=N]] [FUSE options]\n"
    "  LIST: sectors and ranges of 512-byte sectors, e.g. 1000,1500-1510\n"
    "  --flaky-tries: failed reads of each flaky sector before it reads (default 1)\n"
    "  --wrong-writes: writes of each listed sector stored wrong before one holds (default all)\n"
    "  --drive: the file read as a turning floppy drive, its clock in NAME.clock beside it\n"
    "  --sectors-per-track: of the drive (default 18 for 1.44 MB, 9 for 720 KB); --fail-turns: default 3\n";

/* The first argument that is not an option is the backing folder; the rest
 * go to libfuse. */
static int take_argument(void *data, const char *arg, int key, struct fuse_args *args) {
  (void)data, (void)args;
  if (key == key_help) {
    fputs(usage, stderr);
    exit(0);
  }
  if (key == FUSE_OPT_KEY_NONOPT && fs.backing == NULL) {
    fs.backing = arg;
    return 0;
  }
  return 1;
}

/* Parses a count of 1 to 1000000 into *n; returns 0, or -1 when it is not one. */
static int parse_count(const char *text, unsigned *n) {
  char *end;
  unsigned long v = strtoul(text, &end, 10);
  if (end == text || *end != '\0' || v < 1 || v > 1000000) return -1;
  *n = (unsigned)v;
  return 0;
}

/* Sets up the drive that turns, NAME in the backing folder: its geometry
 * and its clock file, which shows 0. Returns 0, or -1 (said) when it cannot. */
static int open_drive(void) {
  const char *name = fs.drive_name[0] == '/' ? fs.drive_name + 1 : fs.drive_name;
  char real[PATH_MAX], clock_file[PATH_MAX];
  if (asprintf(&fs.drive_path, "/%s", name) < 0 || snprintf(real, PATH_MAX, "%s/%s", fs.backing, name) >= PATH_MAX ||
      snprintf(clock_file, PATH_MAX, "%s.clock", real) >= PATH_MAX) {
    fputs("faultfs: the drive's name is too long\n", stderr);
    return -1;
  }
  struct stat st;
  if (stat(real, &st) != 0) {
    fprintf(stderr, "faultfs: cannot find the drive %s: %s\n", real, strerror(errno));
    return -1;
  }
  fs.fail_turns = 3;
  if ((fs.fail_turns_text && parse_count(fs.fail_turns_text, &fs.fail_turns) != 0) ||
      (fs.sectors_per_track_text && parse_count(fs.sectors_per_track_text, &fs.sectors_per_track) != 0)) {
    fputs("faultfs: bad number of sectors per track or turns of a failure\n", stderr);
    return -1;
  }
  if (fs.sectors_per_track == 0) fs.sectors_per_track = st.st_size == 1474560 ? 18 : st.st_size == 737280 ? 9 : 0;
  if (fs.sectors_per_track == 0) {
    fputs("faultfs: the drive is no 1.44 MB or 720 KB floppy: give --sectors-per-track\n", stderr);
    return -1;
  }
  fs.clock_fd = open(clock_file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fs.clock_fd < 0) {
    fprintf(stderr, "faultfs: cannot make the clock %s: %s\n", clock_file, strerror(errno));
    return -1;
  }
  show_clock();
  return 0;
}

int main(int argc, char *argv[]) {
  fs.flaky_tries = 1;
  struct fuse_args args = FUSE_ARGS_INIT(argc, argv);
  if (fuse_opt_parse(&args, &fs, option_spec, take_argument) != 0) return EXIT_USAGE;
  if (fs.backing == NULL) {
    fputs(usage, stderr);
    return EXIT_USAGE;
  }
  struct sector_set flaky_set = {0}, wrong_set = {0};
  unsigned wrong_writes = UINT_MAX;
  if ((fs.flaky_tries_text && parse_count(fs.flaky_tries_text, &fs.flaky_tries) != 0) ||
      (fs.wrong_writes_text && parse_count(fs.wrong_writes_text, &wrong_writes) != 0)) {
    fputs("faultfs: bad number of flaky tries or wrong writes\n", stderr);
    return EXIT_USAGE;
  }
  if ((fs.fail_read_list && parse_sectors(fs.fail_read_list, &fs.fail_read) != 0) ||
      (fs.fail_write_list && parse_sectors(fs.fail_write_list, &fs.fail_write) != 0) ||
      (fs.hold_read_list && parse_sectors(fs.hold_read_list, &fs.hold_read) != 0) ||
      (fs.flaky_read_list &&
       (parse_sectors(fs.flaky_read_list, &flaky_set) != 0 ||
        make_counted(&flaky_set, fs.flaky_tries, fs.flaky, &fs.flaky_count) != 0)) ||
      (fs.wrong_write_list &&
       (parse_sectors(fs.wrong_write_list, &wrong_set) != 0 ||
        make_counted(&wrong_set, wrong_writes, fs.wrong, &fs.wrong_count) != 0))) {
    fputs("faultfs: bad sector list\n", stderr);
    fputs(usage, stderr);
    return EXIT_USAGE;
  }
  if ((fs.hold_read_list == NULL) != (fs.release_path == NULL)) {
    fputs("faultfs: --hold-read and --release go together\n", stderr);
    return EXIT_USAGE;
  }
  DIR *backing = opendir(fs.backing);
  if (backing == NULL) {
    fprintf(stderr, "faultfs: cannot open the folder %s: %s\n", fs.backing, strerror(errno));
    return EXIT_NO_BACKING;
  }
  closedir(backing);
  if (fs.drive_name != NULL && open_drive() != 0) return EXIT_USAGE;
  int rc = fuse_main(args.argc, args.argv, &operations, NULL);
  fuse_opt_free_args(&args);
  return rc;
}
