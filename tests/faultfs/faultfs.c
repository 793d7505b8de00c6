/*
 * faultfs: a FUSE file system for tests that serves one file, /disk, backed
 * by a regular image file, and fails reads and writes of chosen 512-byte
 * sectors with a real I/O error (EIO).
 *
 *   faultfs IMAGE MOUNTPOINT [--fail-read=LIST] [--fail-write=LIST] [-f] [-s] ...
 *
 * LIST is a comma-separated list of sectors and ranges, e.g. 1000,1500-1510.
 * Other options go to libfuse (-f: stay in the foreground).
 *
 * Contract of the served file:
 * - Its size and contents are those of IMAGE; every read and write reaches
 *   this process (direct I/O: the kernel caches no data of it).
 * - A read or write request that touches a failing sector fails whole with
 *   EIO: nothing of it is transferred, so IMAGE keeps every byte a failed
 *   write would have changed.
 * - A request past the end of IMAGE reads short (end of file) or, for a
 *   write, extends IMAGE as a regular file would.
 *
 * Exit codes: 64 for a bad command line, 66 when IMAGE cannot be opened;
 * otherwise libfuse's (0 after an unmount, other values when the mount
 * failed).
 */
#define FUSE_USE_VERSION 31

#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#define SECTOR_BYTES 512
#define EXIT_USAGE 64
#define EXIT_NO_IMAGE 66
#define MAX_RANGES 64

static const char served_name[] = "disk";
static const char served_path[] = "/disk";

/* Sectors first to last, both included. */
struct sector_range {
  uint64_t first, last;
};

struct sector_set {
  struct sector_range range[MAX_RANGES];
  int count;
};

struct faultfs_state {
  const char *image_path;
  int image_fd;
  struct sector_set fail_read, fail_write;
  char *fail_read_list, *fail_write_list; /* as given, parsed after the options */
};

static struct faultfs_state fs = {.image_fd = -1};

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

static int fs_getattr(const char *path, struct stat *st, struct fuse_file_info *fi) {
  (void)fi;
  memset(st, 0, sizeof *st);
  if (strcmp(path, "/") == 0) {
    st->st_mode = S_IFDIR | 0755;
    st->st_nlink = 2;
    return 0;
  }
  if (strcmp(path, served_path) != 0) return -ENOENT;
  struct stat image;
  if (fstat(fs.image_fd, &image) != 0) return -errno;
  st->st_mode = S_IFREG | (image.st_mode & 0777);
  st->st_nlink = 1;
  st->st_uid = image.st_uid;
  st->st_gid = image.st_gid;
  st->st_size = image.st_size;
  st->st_atim = image.st_atim;
  st->st_mtim = image.st_mtim;
  st->st_ctim = image.st_ctim;
  return 0;
}

static int fs_readdir(const char *path, void *buf, fuse_fill_dir_t filler, off_t offset,
                      struct fuse_file_info *fi, enum fuse_readdir_flags flags) {
  (void)offset, (void)fi, (void)flags;
  if (strcmp(path, "/") != 0) return -ENOENT;
  filler(buf, ".", NULL, 0, 0);
  filler(buf, "..", NULL, 0, 0);
  filler(buf, served_name, NULL, 0, 0);
  return 0;
}

static int fs_open(const char *path, struct fuse_file_info *fi) {
  if (strcmp(path, served_path) != 0) return -ENOENT;
  if (fi->flags & O_TRUNC) return -EPERM; /* the served file keeps its size */
  fi->direct_io = 1;
  return 0;
}

static int fs_read(const char *path, char *buf, size_t size, off_t offset, struct fuse_file_info *fi) {
  (void)path, (void)fi;
  if (touches(&fs.fail_read, offset, size)) return -EIO;
  size_t done = 0;
  while (done < size) {
    ssize_t n = pread(fs.image_fd, buf + done, size - done, offset + (off_t)done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -errno;
    if (n == 0) break; /* end of the image */
    done += (size_t)n;
  }
  return (int)done;
}

static int fs_write(const char *path, const char *buf, size_t size, off_t offset,
                    struct fuse_file_info *fi) {
  (void)path, (void)fi;
  if (touches(&fs.fail_write, offset, size)) return -EIO;
  size_t done = 0;
  while (done < size) {
    ssize_t n = pwrite(fs.image_fd, buf + done, size - done, offset + (off_t)done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -errno;
    done += (size_t)n;
  }
  return (int)done;
}

static int fs_fsync(const char *path, int datasync, struct fuse_file_info *fi) {
  (void)path, (void)fi;
  return (datasync ? fdatasync(fs.image_fd) : fsync(fs.image_fd)) == 0 ? 0 : -errno;
}

static const struct fuse_operations operations = {
    .getattr = fs_getattr,
    .readdir = fs_readdir,
    .open = fs_open,
    .read = fs_read,
    .write = fs_write,
    .fsync = fs_fsync,
};

enum { key_help };

static const struct fuse_opt option_spec[] = {
    {"--fail-read=%s", offsetof(struct faultfs_state, fail_read_list), 0},
    {"--fail-write=%s", offsetof(struct faultfs_state, fail_write_list), 0},
    FUSE_OPT_KEY("-h", key_help),
    FUSE_OPT_KEY("--help", key_help),
    FUSE_OPT_END,
};

static const char usage[] =
    "usage: faultfs IMAGE MOUNTPOINT [--fail-read=LIST] [--fail-write=LIST] [FUSE options]\n"
    "  LIST: sectors and ranges of 512-byte sectors, e.g. 1000,1500-1510\n";

/* The first argument that is not an option is the image; the rest go to libfuse. */
static int take_argument(void *data, const char *arg, int key, struct fuse_args *args) {
  (void)data, (void)args;
  if (key == key_help) {
    fputs(usage, stderr);
    exit(0);
  }
  if (key == FUSE_OPT_KEY_NONOPT && fs.image_path == NULL) {
    fs.image_path = arg;
    return 0;
  }
  return 1;
}

int main(int argc, char *argv[]) {
  struct fuse_args args = FUSE_ARGS_INIT(argc, argv);
  if (fuse_opt_parse(&args, &fs, option_spec, take_argument) != 0) return EXIT_USAGE;
  if (fs.image_path == NULL) {
    fputs(usage, stderr);
    return EXIT_USAGE;
  }
  if ((fs.fail_read_list && parse_sectors(fs.fail_read_list, &fs.fail_read) != 0) ||
      (fs.fail_write_list && parse_sectors(fs.fail_write_list, &fs.fail_write) != 0)) {
    fputs("faultfs: bad sector list\n", stderr);
    fputs(usage, stderr);
    return EXIT_USAGE;
  }
  fs.image_fd = open(fs.image_path, O_RDWR | O_CLOEXEC);
  if (fs.image_fd < 0) {
    fprintf(stderr, "faultfs: cannot open %s: %s\n", fs.image_path, strerror(errno));
    return EXIT_NO_IMAGE;
  }
  int rc = fuse_main(args.argc, args.argv, &operations, NULL);
  fuse_opt_free_args(&args);
  close(fs.image_fd);
  return rc;
}
