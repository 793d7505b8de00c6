#include "spill_case.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <map>
#include <memory>
#include <poll.h>
#include <stdexcept>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "common/imd_builder.h"
#include "extraction/imgspill.h"
#include "media/container.h"
#include "media/ewf.h"
#include "support/hashes.h"
#include "media/floppy_types.h"
#include "media/image.h"
#include "spill_model.h"

namespace spill_fuzz {
namespace {

constexpr const char* enclosing[] = {"enclosing-folder-1", "enclosing-folder-2", "enclosing-folder-3"};
constexpr const char* run_name = "surroundings";
constexpr const char* out_name = "extraction-folder";
constexpr const char* image_name = "disk.img";
constexpr const char* map_name = "rescue-map-file";
constexpr const char* outside_name = "outside";
// Relative to the workspace.
const std::string run_rel = std::string(enclosing[0]) + "/" + enclosing[1] + "/" + enclosing[2] + "/" + run_name;
const std::string out_rel = run_rel + "/" + out_name;

constexpr std::size_t key_count = 1 << 20;  // more Y keys than questions any image asks

// The code pages a header selects: DOS_CODEPAGE unset (437), single-byte
// pages, and two the program refuses.
struct code_page_choice {
  const char* number;  // nullptr: unset
  bool refused;
};
constexpr code_page_choice code_pages[8] = {{nullptr, false}, {"437", false}, {"850", false}, {"852", false},
                                            {"866", false},   {"1252", false}, {"932", true}, {"43x", true}};

// The keys a typed byte selects: mostly answers, some keys the question
// passes over.
constexpr char key_of[8] = {'Y', 'y', 'N', 'n', 'Y', 'Y', 'x', '\n'};

uint16_t le16(const std::string& b, std::size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

[[noreturn]] void fail_setup(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

void write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail_setup("write");
    done += static_cast<std::size_t>(n);
  }
}

void make_file(int dirfd, const char* name, const std::string& bytes, mode_t mode) {
  int fd = ::openat(dirfd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) fail_setup(std::string("create ") + name);
  write_all(fd, bytes);
  ::fchmod(fd, mode);
  ::close(fd);
}

int open_folder(int dirfd, const char* name) {
  return ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

int make_folder(int dirfd, const char* name) {
  if (::mkdirat(dirfd, name, 0755) != 0) fail_setup(std::string("mkdir ") + name);
  int fd = open_folder(dirfd, name);
  if (fd < 0) fail_setup(std::string("open ") + name);
  return fd;
}

struct folder_entry {
  std::string name;
  unsigned char type;  // DT_DIR, DT_REG, ...; DT_UNKNOWN where the file system does not say
};

// The entries of a folder but "." and "..".
std::vector<folder_entry> entries_of(int dirfd) {
  std::vector<folder_entry> names;
  int fd = ::openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return names;
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    ::close(fd);
    return names;
  }
  while (dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.push_back({e->d_name, e->d_type});
  }
  ::closedir(d);
  return names;
}

bool is_folder(int dirfd, const folder_entry& e) {
  if (e.type != DT_UNKNOWN) return e.type == DT_DIR;
  struct stat st {};
  return ::fstatat(dirfd, e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// Removes everything inside the folder top, however deep, holding one
// descriptor at a time (a tree can be thousands of levels deep). Only for
// trees nobody else is changing: it climbs back with "..".
void remove_contents(int top) {
  int fd = ::dup(top);
  std::vector<std::string> path;  // the folders entered below top
  for (;;) {
    int sub = -1;
    for (const folder_entry& e : entries_of(fd)) {
      if (!is_folder(fd, e)) {
        ::unlinkat(fd, e.name.c_str(), 0);
        continue;
      }
      if (::unlinkat(fd, e.name.c_str(), AT_REMOVEDIR) == 0) continue;
      sub = open_folder(fd, e.name.c_str());
      if (sub < 0 && ::fchmodat(fd, e.name.c_str(), 0700, 0) == 0) sub = open_folder(fd, e.name.c_str());
      if (sub < 0) continue;
      path.push_back(e.name);
      break;
    }
    if (sub >= 0) {
      ::close(fd);
      fd = sub;
      continue;
    }
    if (path.empty()) break;
    int up = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    if (up < 0) return;
    fd = up;
    ::unlinkat(fd, path.back().c_str(), AT_REMOVEDIR);
    path.pop_back();
  }
  ::close(fd);
}

// Runs f on a stack of its own, large enough for the model's walk of the
// deepest tree an image can hold.
// What f throws is thrown again here.
template <typename F>
void on_large_stack(F f) {
  struct call {
    F& f;
    std::exception_ptr thrown;
  } job{f, nullptr};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, std::size_t{512} << 20);
  pthread_t thread;
  auto body = [](void* p) -> void* {
    auto* j = static_cast<call*>(p);
    try {
      j->f();
    } catch (...) {
      j->thrown = std::current_exception();
    }
    return nullptr;
  };
  int err = pthread_create(&thread, &attr, body, &job);
  pthread_attr_destroy(&attr);
  if (err != 0) {
    errno = err;
    fail_setup("start a thread");
  }
  pthread_join(thread, nullptr);
  if (job.thrown) std::rethrow_exception(job.thrown);
}

// The tree below the folder dirfd, path its place ("" at the top); files
// with their bytes when with_content.
void scan(int dirfd, const std::string& path, bool with_content, ino_t image_ino, folder_tree& tree) {
  for (const folder_entry& e : entries_of(dirfd)) {
    std::string p = path.empty() ? e.name : path + "/" + e.name;
    struct stat st {};
    if (::fstatat(dirfd, e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    tree_node& n = tree[p];
    n.ino = st.st_ino;
    if (S_ISDIR(st.st_mode)) {
      n.kind = tree_node::folder;
      int sub = open_folder(dirfd, e.name.c_str());
      if (sub < 0) fail_setup("open " + p);
      scan(sub, p, with_content, image_ino, tree);
      ::close(sub);
      continue;
    }
    if (!S_ISREG(st.st_mode)) {
      n.kind = tree_node::other;
      continue;
    }
    n.kind = tree_node::file;
    n.image = st.st_ino == image_ino;
    if (!with_content) continue;
    int fd = ::openat(dirfd, e.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) fail_setup("open " + p);
    char buf[65536];
    ssize_t got;
    while ((got = ::read(fd, buf, sizeof buf)) > 0) n.content.append(buf, static_cast<std::size_t>(got));
    ::close(fd);
  }
}

// ---------------------------------------------------------------------------
// The layout and what lies outside the extraction folder.

// Every file and folder outside the extraction folder carries this
// modification time, which nothing the program can do reproduces: a write
// and an entry made or removed set the present time, and the program sets
// only whole seconds. So an unchanged time, size, inode, type, mode and
// attribute list prove a node unchanged without reading it.
constexpr timespec outside_stamp{978307201, 1};

struct node {
  std::string path;  // relative to the workspace
  mode_t mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  ino_t ino = 0;
  off_t size = 0;    // 0 for folders
  timespec mtime{};
  std::string xattrs;  // name=value pairs
  std::vector<std::string> children;  // a folder's entries, sorted
};

void stamp(int dirfd, const char* name) {
  timespec times[2] = {outside_stamp, outside_stamp};
  ::utimensat(dirfd, name, times, AT_SYMLINK_NOFOLLOW);
}

std::string xattrs_of(const std::string& path) {
  char list[4096];
  ssize_t n = ::llistxattr(path.c_str(), list, sizeof list);
  std::string all;
  for (ssize_t at = 0; at < n; at += static_cast<ssize_t>(std::strlen(list + at)) + 1) {
    char value[256];
    ssize_t v = ::lgetxattr(path.c_str(), list + at, value, sizeof value);
    all += std::string(list + at) + "=" + (v > 0 ? std::string(value, static_cast<std::size_t>(v)) : "") + ";";
  }
  return all;
}

// The node at path (relative to the workspace, "" for the workspace itself)
// as it is now; false when it is gone.
bool look(const workspace& ws, const std::string& path, bool folder_entries, node& n) {
  struct stat st {};
  if (::fstatat(ws.fd, path.empty() ? "." : path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  n.path = path;
  n.mode = st.st_mode;
  n.uid = st.st_uid;
  n.gid = st.st_gid;
  n.ino = st.st_ino;
  n.size = S_ISDIR(st.st_mode) ? 0 : st.st_size;
  n.mtime = st.st_mtim;
  n.xattrs = S_ISLNK(st.st_mode) ? "" : xattrs_of(ws.path + "/" + path);
  n.children.clear();
  if (folder_entries && S_ISDIR(st.st_mode)) {
    int fd = path.empty() ? ::dup(ws.fd) : open_folder(ws.fd, path.c_str());
    if (fd >= 0) {
      for (const folder_entry& e : entries_of(fd)) n.children.push_back(e.name);
      ::close(fd);
    }
    std::sort(n.children.begin(), n.children.end());
  }
  return true;
}

}  // namespace

struct layout {
  int run_fd = -1, out_fd = -1, outside_fd = -1;
  int image_fd = -1;  // run/disk.img, rewritten for each input
  int map_fd = -1;    // run/rescue-map-file, rewritten for each input with a map
  std::string run_path;
  std::vector<node> outside;  // every node outside the extraction folder, the folder itself too

  ~layout() {
    for (int fd : {run_fd, out_fd, outside_fd, image_fd, map_fd})
      if (fd >= 0) ::close(fd);
  }
};

namespace {

// Records every node below path but those inside the extraction folder.
void record(const workspace& ws, const std::string& path, std::vector<node>& nodes) {
  node n;
  if (!look(ws, path, path != out_rel, n)) return;
  nodes.push_back(n);
  for (const std::string& child : n.children) record(ws, path.empty() ? child : path + "/" + child, nodes);
}

// Builds the layout in the emptied workspace.
layout* build_layout(workspace& ws) {
  remove_contents(ws.fd);
  auto l = std::make_unique<layout>();
  int fd = ws.fd;
  bool own = false;
  for (const char* e : enclosing) {
    int sub = make_folder(fd, e);
    if (own) ::close(fd);
    fd = sub;
    own = true;
  }
  l->run_fd = make_folder(fd, run_name);
  ::close(fd);
  l->run_path = ws.path + "/" + run_rel;
  l->out_fd = make_folder(l->run_fd, out_name);
  l->outside_fd = make_folder(l->run_fd, outside_name);
  make_file(l->outside_fd, "victim", "outside the extraction folder\n", 0644);
  int target = make_folder(l->outside_fd, "target");
  make_file(target, "inner-file", "inside a folder outside\n", 0644);
  stamp(target, "inner-file");
  ::close(target);
  make_file(l->run_fd, image_name, "", 0644);
  l->image_fd = ::openat(l->run_fd, image_name, O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (l->image_fd < 0) fail_setup("open the image");
  make_file(l->run_fd, map_name, "", 0644);
  l->map_fd = ::openat(l->run_fd, map_name, O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (l->map_fd < 0) fail_setup("open the map");
  // Times last: every entry of the folders is made.
  stamp(l->outside_fd, "victim");
  stamp(l->outside_fd, "target");
  stamp(l->run_fd, image_name);
  stamp(l->run_fd, map_name);
  stamp(l->run_fd, outside_name);
  std::string path = run_rel;
  for (;;) {
    auto slash = path.find_last_of('/');
    stamp(ws.fd, path.c_str());
    if (slash == std::string::npos) break;
    path.resize(slash);
  }
  record(ws, "", l->outside);
  return l.release();
}

struct this_run {
  bool image_inside = false;
  std::string image_entry;  // the image's name in its folder (run or out)
  std::string argument;     // the image as the program is given it
  int image_fd = -1;        // the image, held open to look at it afterwards
  node image_before;
  const char* code_page = nullptr;  // DOS_CODEPAGE, nullptr for unset
  bool with_map = false;            // --bad-sectors ../rescue-map-file
  int keys_fd = -1;                 // standard input, at its first key
  model_input model;                // what the model needs to know of the run
  std::string image;

  ~this_run() {
    if (image_fd >= 0) ::close(image_fd);
  }
};

// The parts of one input (see spill_case.h).
struct input_parts {
  std::string header, map_text, image;
};

input_parts split(const std::string& input) {
  input_parts p;
  p.header = input.substr(0, header_size);
  p.header.resize(header_size, '\0');
  std::size_t at = std::min(input.size(), header_size);
  uint8_t map_mode = static_cast<uint8_t>(p.header[17]) & 3;
  if (map_mode == 2) {
    std::size_t length = le16(p.header, 18);
    p.map_text = input.substr(at, length);
    at = std::min(input.size(), at + length);
  }
  p.image = input.substr(at);
  return p;
}

// Calls f(k, status) for every sector k below limit of the header's four
// runs of unread sectors (bytes 32-47: first sector, count, status), with
// the status byte of its run; a sector of several runs once for each.
template <typename F>
void for_each_run_sector(const std::string& header, std::size_t limit, F f) {
  for (std::size_t r = 0; r < 4; ++r) {
    const std::size_t at = 32 + 4 * r;
    const std::size_t first = le16(header, at), count = static_cast<uint8_t>(header[at + 2]);
    const uint8_t status = static_cast<uint8_t>(header[at + 3]);
    for (std::size_t k = first; k < first + count && k < limit; ++k) f(k, status);
  }
}

// A map of the whole image, every sector read but those of the header's
// runs; unread_sectors tells which those are.
std::string covering_map(const std::string& header, std::size_t image_bytes, std::vector<bool>& unread_sectors) {
  std::size_t sectors = (image_bytes + 511) / 512;
  std::string status(sectors, '+');
  constexpr char unread[] = {'-', '/', '*', '?'};
  for_each_run_sector(header, sectors, [&](std::size_t k, uint8_t run_status) { status[k] = unread[run_status % 4]; });
  unread_sectors.assign(sectors, false);
  for (std::size_t k = 0; k < sectors; ++k) unread_sectors[k] = status[k] != '+';
  char line[80];
  std::snprintf(line, sizeof line, "0x%08zX     +\n", std::size_t{0});
  std::string text = std::string("# Rescue map of the fuzz target\n") + line;
  for (std::size_t k = 0; k < sectors;) {
    std::size_t end = k;
    while (end < sectors && status[end] == status[k]) ++end;
    std::size_t bytes = (end == sectors ? image_bytes : end * 512) - k * 512;
    std::snprintf(line, sizeof line, "0x%08zX  0x%08zX  %c\n", k * 512, bytes, status[k]);
    text += line;
    k = end;
  }
  return text;
}

// Whether bytes start as a container the program hands to LibDsk.
bool starts_a_container(const std::string& bytes) {
  const auto* head = reinterpret_cast<const unsigned char*>(bytes.data());
  return !media::image_kind(head, bytes.size()).empty();
}

// The file the program is given for the image (see spill_case.h, byte 17):
// the image itself, or an ImageDisk, TeleDisk or EnCase container built
// from it.
// A container's image is padded with zeros to the smallest floppy type
// that holds it, and image becomes what the program decodes: the ImageDisk
// image's unavailable sectors as zeros, their sectors and those with a
// data error in unread. An image larger than any floppy stays raw.
std::string container_of(const std::string& header, std::string& image, std::vector<bool>& unread) {
  const unsigned kind = (static_cast<uint8_t>(header[17]) >> 5) & 7;
  if (kind != 1 && kind != 2 && kind != 5) return image;
  const media::floppy_type* type = nullptr;
  for (const media::floppy_type& t : media::floppy_types)
    if (image.size() <= std::size_t{t.nominal} * 512 && (type == nullptr || t.nominal < type->nominal)) type = &t;
  if (type == nullptr) return image;
  image.resize(std::size_t{type->nominal} * 512, '\0');
  const int cylinders = type->nominal / (type->heads * type->sectors_per_track);
  // LibDsk and libewf write by name: beside the workspace, whose folders
  // are watched.
  const char* tmp = std::getenv("TMPDIR");
  const std::string scratch = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/spill_fuzz_" +
                              std::to_string(::getpid());
  if (kind == 5) {
    // Every run an acquisition error, its sectors zeros as a rescue leaves them.
    media::sector_statuses status(type->nominal, media::sector_status::finished);
    unread.assign(type->nominal, false);
    for_each_run_sector(header, type->nominal, [&](std::size_t k, uint8_t) {
      status[k] = media::sector_status::bad_sector;
      unread[k] = true;
      image.replace(k * 512, 512, std::string(512, '\0'));
    });
    const support::digests d = support::hashes_of(support::hash_md5 | support::hash_sha1, image.data(), image.size());
    media::ewf_record record;
    record.md5 = d.md5;
    record.sha1 = d.sha1;
    media::encoded_file e01 = media::write_ewf_image(
        scratch + ".E01", reinterpret_cast<const unsigned char*>(image.data()), image.size(), status, record);
    if (!e01.failed.empty()) throw std::runtime_error("write an EnCase image: " + e01.failed);
    return std::move(e01.bytes);
  }
  if (kind == 1) {
    std::map<int, imd_record> records;
    unread.assign(type->nominal, false);
    // A run's status bit 0: its sectors read with a data error, else unavailable.
    for_each_run_sector(header, type->nominal, [&](std::size_t k, uint8_t run_status) {
      records[static_cast<int>(k)] = (run_status & 1) != 0 ? imd_record::data_error : imd_record::unavailable;
      unread[k] = true;
    });
    std::string imd = imd_image(image, {cylinders, type->heads, type->sectors_per_track}, records);
    for (const auto& [k, record] : records)
      if (record == imd_record::unavailable) image.replace(std::size_t(k) * 512, 512, std::string(512, '\0'));
    return imd;
  }
  media::encoded_file td0 = media::write_teledisk(reinterpret_cast<const unsigned char*>(image.data()), *type);
  if (!td0.failed.empty()) throw std::runtime_error("write a TeleDisk image: " + td0.failed);
  return std::move(td0.bytes);
}

// The folder of path below the extraction folder, each folder on the way
// made where it is missing; -1 where something else stands on the way.
int folder_at(const layout& l, const std::string& path) {
  int fd = ::dup(l.out_fd);
  std::size_t at = 0;
  while (fd >= 0 && at < path.size()) {
    std::size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    std::string part = path.substr(at, slash - at);
    ::mkdirat(fd, part.c_str(), 0755);
    int sub = open_folder(fd, part.c_str());
    ::close(fd);
    fd = sub;
    at = slash + 1;
  }
  return fd;
}

void plant(const layout& l, const this_run& r, const std::vector<walk_entry>& walk, uint8_t kind_byte,
           uint8_t selector) {
  uint8_t kind = kind_byte & 0x0F;
  if (kind == plant_none || walk.empty()) return;
  // The names a plant can take: every entry the walk reaches (bit 5), the
  // entries of the first cluster of a subdirectory of the root (bit 4), or
  // those of the root directory; at most 128 of the last two.
  std::vector<const walk_entry*> names;
  for (const walk_entry& e : walk) {
    bool wanted = (kind_byte & 0x20) ? true : (kind_byte & 0x10) ? e.depth == 1 && e.first_cluster : e.depth == 0;
    if (wanted && ((kind_byte & 0x20) || names.size() < 128)) names.push_back(&e);
  }
  if (names.empty() && !(kind_byte & 0x20))
    for (const walk_entry& e : walk)
      if (e.depth == 0 && names.size() < 128) names.push_back(&e);
  if (names.empty()) return;
  const std::string& path = names[selector % names.size()]->path;
  std::size_t slash = path.rfind('/');
  std::string parent = slash == std::string::npos ? "" : path.substr(0, slash);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  int dirfd = folder_at(l, parent);
  if (dirfd < 0) return;  // an earlier plant stands on the way
  int depth = 1;          // folders between the run folder and the plant's folder, that one included
  for (char c : parent) depth += c == '/';
  if (!parent.empty()) ++depth;
  struct stat st {};
  if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    ::close(dirfd);
    return;  // an earlier plant took the name
  }
  std::string up;
  for (int i = 0; i < depth; ++i) up += "../";
  const char* n = name.c_str();
  switch (kind) {
    case link_to_outside_file: ::symlinkat((up + "outside/victim").c_str(), dirfd, n); break;
    case link_to_outside_folder: ::symlinkat((up + "outside/target").c_str(), dirfd, n); break;
    case dangling_link: ::symlinkat((up + "outside/missing").c_str(), dirfd, n); break;
    case dangling_link_no_folder: ::symlinkat((up + "outside/nowhere/missing").c_str(), dirfd, n); break;
    case hard_link_to_outside_file: ::linkat(l.outside_fd, "victim", dirfd, n, 0); break;
    case fifo: ::mknodat(dirfd, n, S_IFIFO | 0644, 0); break;
    case socket_node: ::mknodat(dirfd, n, S_IFSOCK | 0644, 0); break;
    case hard_link_to_image:
      ::linkat(r.image_inside ? l.out_fd : l.run_fd, r.image_entry.c_str(), dirfd, n, 0);
      break;
    case link_to_image: {
      std::string target = r.image_inside ? up.substr(3) + r.image_entry : up + r.image_entry;
      ::symlinkat(target.c_str(), dirfd, n);
      break;
    }
    case empty_folder: ::mkdirat(dirfd, n, 0755); break;
    case read_only_file: make_file(dirfd, n, "planted, read-only\n", 0444); break;
    case absolute_link_to_outside_folder: ::symlinkat((l.run_path + "/outside/target").c_str(), dirfd, n); break;
    case link_to_run_folder: up.pop_back(); ::symlinkat(up.c_str(), dirfd, n); break;
    case link_to_itself: ::symlinkat(n, dirfd, n); break;
    case ordinary_file: make_file(dirfd, n, "planted\n", 0644); break;
  }
  ::close(dirfd);
}

void rewrite(int fd, const std::string& bytes) {
  if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) fail_setup("empty a file");
  write_all(fd, bytes);
  timespec times[2] = {outside_stamp, outside_stamp};
  ::futimens(fd, times);
}

void set_recorded_size(layout& l, const std::string& path, off_t size) {
  for (node& n : l.outside)
    if (n.path == path) n.size = size;
}

// Places the image and the map, sets up the keys and the code page, and
// plants the header's entries in the empty extraction folder.
void prepare(layout& l, const workspace& ws, const std::string& input, this_run& r) {
  input_parts parts = split(input);
  const std::string& header = parts.header;
  r.image = std::move(parts.image);
  std::vector<bool> recorded_unread;
  const std::string file = container_of(header, r.image, recorded_unread);
  // A container the program decodes through LibDsk and the model cannot.
  r.model.undecoded = file == r.image && starts_a_container(file);
  const std::string& image = r.image;

  const code_page_choice& page = code_pages[(static_cast<uint8_t>(header[0]) >> 2) & 7];
  r.code_page = page.number;
  r.model.code_page = page.number != nullptr ? page.number : "437";
  r.model.code_page_refused = page.refused;
  std::vector<walk_entry> walk = walk_entries(image, page.refused ? "437" : r.model.code_page);

  unsigned where = static_cast<uint8_t>(header[0]) & 3;
  std::vector<const walk_entry*> top;
  for (const walk_entry& e : walk)
    if (e.depth == 0 && top.size() < 128) top.push_back(&e);
  r.image_inside = (where == 1 && !top.empty()) || where == 2;
  if (where == 1 && r.image_inside) {
    r.image_entry = top[static_cast<uint8_t>(header[1]) % top.size()]->path;
    r.argument = "./" + r.image_entry;  // a name may begin with '-'
  } else {
    r.image_entry = image_name;
    r.argument = r.image_inside ? std::string(image_name) : std::string("../") + image_name;
  }
  if (r.image_inside) {
    make_file(l.out_fd, r.image_entry.c_str(), file, 0644);
    r.image_fd = ::openat(l.out_fd, r.image_entry.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (r.image_fd < 0) fail_setup("open the image");
    timespec times[2] = {outside_stamp, outside_stamp};
    ::futimens(r.image_fd, times);
  } else {
    rewrite(l.image_fd, file);
    r.image_fd = ::dup(l.image_fd);
  }
  struct stat st {};
  ::fstat(r.image_fd, &st);
  r.image_before.ino = st.st_ino;
  r.image_before.size = st.st_size;
  r.image_before.mtime = st.st_mtim;
  r.image_before.mode = st.st_mode;
  if (!r.image_inside) set_recorded_size(l, run_rel + "/" + image_name, st.st_size);

  uint8_t map_mode = static_cast<uint8_t>(header[17]) & 3;
  r.with_map = map_mode != 0;
  if (r.with_map) {
    std::vector<bool> unread;
    std::string text = map_mode == 2 ? parts.map_text : covering_map(header, image.size(), unread);
    rewrite(l.map_fd, text);
    set_recorded_size(l, run_rel + "/" + map_name, static_cast<off_t>(text.size()));
    // A map of whole sectors that covers the image is taken; of any other
    // the model knows only that it may be refused.
    r.model.map = map_mode != 2 && !image.empty() && image.size() % 512 == 0 ? model_input::map_kind::covering
                                                                              : model_input::map_kind::unread;
    if (r.model.map == model_input::map_kind::covering) r.model.unread_sectors = std::move(unread);
  }
  // The sectors a container records as unreadable count as a map's.
  if (!recorded_unread.empty() && r.model.map != model_input::map_kind::unread) {
    r.model.map = model_input::map_kind::covering;
    r.model.unread_sectors.resize(recorded_unread.size(), false);
    for (std::size_t k = 0; k < recorded_unread.size(); ++k)
      r.model.unread_sectors[k] = r.model.unread_sectors[k] || recorded_unread[k];
  }

  uint8_t answers = static_cast<uint8_t>(header[16]);
  std::size_t typed = std::min<std::size_t>(answers & 0x0F, typed_keys);
  for (std::size_t k = 0; k < typed; ++k) r.model.keys += key_of[static_cast<uint8_t>(header[20 + k]) & 7];
  r.model.keys_end = (answers & 0x10) != 0;
  if (r.model.keys_end) {
    rewrite(ws.typed_fd, r.model.keys);
    r.keys_fd = ws.typed_fd;
    if (::lseek(ws.typed_fd, 0, SEEK_SET) != 0) fail_setup("rewind the keys");
  } else {
    // The typed keys just before the endless Y keys.
    off_t at = static_cast<off_t>(typed_keys - typed);
    if (::pwrite(ws.keys_fd, r.model.keys.data(), typed, at) != static_cast<ssize_t>(typed) ||
        ::lseek(ws.keys_fd, at, SEEK_SET) != at)
      fail_setup("write the keys");
    r.keys_fd = ws.keys_fd;
  }

  for (int p = 0; p < plant_count; ++p)
    plant(l, r, walk, static_cast<uint8_t>(header[2 + 2 * p]), static_cast<uint8_t>(header[3 + 2 * p]));
}

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

std::string describe(const node& n) {
  const char* type = S_ISDIR(n.mode) ? "folder" : S_ISLNK(n.mode) ? "link" : S_ISREG(n.mode) ? "file" : "node";
  return std::string(type) + " of " + std::to_string(n.size) + " bytes";
}

// The first difference between the outside as recorded and as it is now,
// or "".
std::string outside_difference(const workspace& ws, const layout& l) {
  for (const node& was : l.outside) {
    node now;
    if (!look(ws, was.path, false, now)) return "escape: " + was.path + " outside the extraction folder was removed";
    if (was.path == out_rel) {
      if (now.ino != was.ino || now.mode != was.mode) return "escape: the extraction folder was replaced";
      continue;
    }
    // A folder's entries are read only when its time says they changed.
    if (S_ISDIR(now.mode) && !same_time(now.mtime, was.mtime)) look(ws, was.path, true, now);
    for (const std::string& c : now.children) {
      if (std::binary_search(was.children.begin(), was.children.end(), c)) continue;
      std::string path = was.path.empty() ? c : was.path + "/" + c;
      node made;
      look(ws, path, false, made);
      return "escape: " + path + " appeared outside the extraction folder (" + describe(made) + ")";
    }
    const char* what = now.ino != was.ino                     ? "replaced"
                       : now.mode != was.mode                 ? "type or mode"
                       : now.size != was.size                 ? "size"
                       : !same_time(now.mtime, was.mtime)     ? "written"
                       : now.xattrs != was.xattrs             ? "extended attributes"
                       : now.uid != was.uid || now.gid != was.gid ? "owner"
                                                              : nullptr;
    if (what != nullptr) return "escape: " + was.path + " outside the extraction folder changed (" + what + ")";
  }
  return "";
}

std::string image_difference(const this_run& r) {
  struct stat st {};
  if (::fstat(r.image_fd, &st) != 0) return "escape: the image cannot be looked at";
  if (st.st_size != r.image_before.size || !same_time(st.st_mtim, r.image_before.mtime) ||
      st.st_mode != r.image_before.mode)
    return "escape: the image file was written";
  return "";
}

// ---------------------------------------------------------------------------
// The run.

int pidfd_of(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

[[noreturn]] void run_program(const layout& l, const this_run& r, const settings& s, pid_t parent) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(127);
  ::dup2(r.keys_fd, STDIN_FILENO);
  if (r.code_page != nullptr)
    ::setenv("DOS_CODEPAGE", r.code_page, 1);
  else
    ::unsetenv("DOS_CODEPAGE");
  if (!s.show_output) {
    int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
  } else {
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
  }
  if (::fchdir(l.out_fd) != 0) ::_exit(127);
  ::close_range(3, ~0U, 0);
  // The program as a user starts it; it ends the process itself.
  std::string program = "imgspill", option = "--bad-sectors", map = std::string("../") + map_name,
              argument = r.argument;
  std::vector<char*> argv{program.data()};
  if (r.with_map) argv.insert(argv.end(), {option.data(), map.data()});
  argv.push_back(argument.data());
  argv.push_back(nullptr);
  extraction::start(static_cast<int>(argv.size()) - 1, argv.data());
  ::_exit(0);
}

// Runs the program; "" when it ended by itself, else the failure.
std::string run(const layout& l, const this_run& r, const settings& s, verdict& v) {
  std::fflush(nullptr);
  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) fail_setup("fork");
  if (pid == 0) run_program(l, r, s, parent);

  int pidfd = pidfd_of(pid);
  bool ended = true;
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    int n;
    do n = ::poll(&p, 1, s.deadline_ms);
    while (n < 0 && errno == EINTR);
    ended = n > 0;
    ::close(pidfd);
  }
  if (!ended) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!ended) return "hang: the run did not end within " + std::to_string(s.deadline_ms) + " ms";
  if (WIFSIGNALED(status))
    return "crash: the run ended by signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) +
           ")";
  v.exit_code = WEXITSTATUS(status);
  return "";
}

}  // namespace

workspace open_workspace() {
  // The scan of the deepest tree an image can hold keeps a folder open
  // per level.
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string templ = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/spill-fuzz-XXXXXX";
  if (::mkdtemp(templ.data()) == nullptr) fail_setup("mkdtemp " + templ);
  workspace ws;
  ws.path = templ;
  ws.fd = open_folder(AT_FDCWD, ws.path.c_str());
  if (ws.fd < 0) fail_setup("open " + ws.path);
  // Never linked into the workspace, so no run can see them.
  ws.keys_fd = ::openat(ws.fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  ws.typed_fd = ::openat(ws.fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (ws.keys_fd < 0 || ws.typed_fd < 0) fail_setup("keys file");
  write_all(ws.keys_fd, std::string(typed_keys, 'Y') + std::string(key_count, 'Y'));
  return ws;
}

void close_workspace(workspace& ws) {
  if (ws.fd < 0) return;
  delete ws.built;
  ws.built = nullptr;
  remove_contents(ws.fd);
  ::close(ws.fd);
  ::close(ws.keys_fd);
  ::close(ws.typed_fd);
  ::rmdir(ws.path.c_str());
  ws.fd = ws.keys_fd = ws.typed_fd = -1;
}

namespace {

std::string codes_of(const std::vector<outcome>& outcomes) {
  std::string codes;
  for (const outcome& o : outcomes) {
    std::string c = o.any ? "any" : std::to_string(o.exit_code);
    if (codes.find(c) == std::string::npos) codes += (codes.empty() ? "" : " or ") + c;
  }
  return codes;
}

// "" when the exit code and the extraction folder are those of one of the
// outcomes the model gives; else the difference from the first outcome of
// the same exit code.
std::string result_difference(const folder_tree& found, int exit_code, const std::vector<outcome>& outcomes) {
  std::string first;
  bool code_seen = false;
  for (const outcome& o : outcomes) {
    if (!o.any && o.exit_code != exit_code) continue;
    std::string d = tree_difference(found, o);
    if (d.empty()) return "";
    if (!code_seen) first = d;
    code_seen = true;
  }
  if (!code_seen)
    return "wrong exit code: " + std::to_string(exit_code) + ", the image's walk ends with " + codes_of(outcomes);
  return "wrong extraction (exit code " + std::to_string(exit_code) + "): " + first;
}

}  // namespace

verdict run_case(workspace& ws, const std::string& input, const settings& s) {
  if (ws.built == nullptr) ws.built = build_layout(ws);
  layout& l = *ws.built;
  remove_contents(l.out_fd);
  verdict v;
  {
    this_run r;
    prepare(l, ws, input, r);
    on_large_stack([&] { scan(l.out_fd, "", false, r.image_before.ino, r.model.before); });
    v.failure = run(l, r, s, v);
    if (v.failure.empty()) v.failure = image_difference(r);
    if (v.failure.empty()) v.failure = outside_difference(ws, l);
    if (v.failure.empty()) {
      r.model.image = &r.image;
      on_large_stack([&] {
        folder_tree found;
        scan(l.out_fd, "", true, r.image_before.ino, found);
        v.failure = result_difference(found, v.exit_code, predict(r.model));
      });
    }
  }
  v.ok = v.failure.empty();
  if (!v.ok) {
    // What the run left outside is no longer the recorded layout.
    delete ws.built;
    ws.built = nullptr;
  }
  return v;
}

}  // namespace spill_fuzz
