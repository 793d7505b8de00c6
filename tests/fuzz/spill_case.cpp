#include "spill_case.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "fat/directory_entry.h"
#include "extraction/imgspill.h"
#include "host/code_page.h"

namespace spill_fuzz {
namespace {

constexpr const char* enclosing[] = {"enclosing-folder-1", "enclosing-folder-2", "enclosing-folder-3"};
constexpr const char* run_name = "surroundings";
constexpr const char* out_name = "extraction-folder";
constexpr const char* image_name = "disk.img";
constexpr const char* outside_name = "outside";
// Relative to the workspace.
const std::string run_rel = std::string(enclosing[0]) + "/" + enclosing[1] + "/" + enclosing[2] + "/" + run_name;
const std::string out_rel = run_rel + "/" + out_name;

constexpr std::size_t key_count = 1 << 20;  // more Y keys than questions any image asks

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

struct entry_name {
  std::string name;
  unsigned char type;  // DT_DIR, DT_REG, ...; DT_UNKNOWN where the file system does not say
};

// The entries of a folder but "." and "..".
std::vector<entry_name> entries_of(int dirfd) {
  std::vector<entry_name> names;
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

bool is_folder(int dirfd, const entry_name& e) {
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
    for (const entry_name& e : entries_of(fd)) {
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

// ---------------------------------------------------------------------------
// Names the image uses.

uint16_t le16(const std::string& b, std::size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

struct image_names {
  std::vector<std::string> top;                               // in the root directory
  std::vector<std::pair<std::string, std::string>> nested;   // (subdirectory, name in it)
};

// The entries of one directory block, named as the program names them;
// volume labels, deleted entries and names that are never made are left out.
template <typename Add>
void names_in(const std::string& image, std::size_t at, std::size_t count, Add add) {
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t off = at + i * fat::dir_entry_size;
    if (off + fat::dir_entry_size > image.size()) return;
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(image.data() + off);
    if (raw[0] == 0x00) return;
    if (raw[0] == 0xE5 || raw[0] == '.') continue;
    fat::dir_entry d = fat::load_dir_entry(raw);
    if (d.attr & host::attr_volume) continue;
    if (d.name[0] == 0x05) d.name[0] = static_cast<char>(0xE5);
    std::string name = fat::entry_name(d);
    if (fat::refused_name(name)) continue;
    add(name, d);
  }
}

// Where the root directory and the data area lie, read the way the program
// reads them (an accepted boot sector, else the media byte's old layout).
image_names names_of(const std::string& image) {
  // The code page the program will read the names in.
  static const bool code_page_open = host::open_code_page(host::code_page_number());
  (void)code_page_open;
  image_names names;
  if (image.size() < 512) return names;
  std::size_t dir = 0, root_entries = 0, data = 0, cluster_bytes = 0;
  unsigned spc = static_cast<uint8_t>(image[13]), fats = static_cast<uint8_t>(image[16]);
  root_entries = le16(image, 17);
  if (le16(image, 11) == 512 && spc >= 1 && spc <= 2 && root_entries >= 16 && root_entries <= 2048 && fats >= 1 &&
      fats <= 2) {
    dir = std::size_t{le16(image, 14)} * 512 + std::size_t{fats} * le16(image, 22) * 512;
    data = dir + 32 * root_entries + std::size_t{le16(image, 28)} * 512;
    cluster_bytes = spc * 512;
  } else {
    if (image.size() < 1024) return names;
    struct old_layout {
      uint8_t media;
      std::size_t clus, dir, entries, data;
    };
    constexpr old_layout layouts[] = {
        {0xFE, 1, 1536, 64, 3584}, {0xFC, 1, 2560, 64, 4608}, {0xFF, 2, 1536, 112, 5120}, {0xFD, 2, 2560, 112, 6144}};
    const old_layout* found = nullptr;
    for (const old_layout& l : layouts)
      if (l.media == static_cast<uint8_t>(image[512])) found = &l;
    if (found == nullptr) return names;
    dir = found->dir;
    root_entries = found->entries;
    data = found->data;
    cluster_bytes = found->clus * 512;
  }
  constexpr std::size_t most = 128;
  names_in(image, dir, root_entries, [&](const std::string& name, const fat::dir_entry& d) {
    if (names.top.size() < most) names.top.push_back(name);
    if (!(d.attr & host::attr_directory) || d.first_clus < 2) return;
    std::size_t at = data + (d.first_clus - 2) * cluster_bytes;
    names_in(image, at, cluster_bytes / fat::dir_entry_size, [&](const std::string& inner, const fat::dir_entry&) {
      if (names.nested.size() < most) names.nested.emplace_back(name, inner);
    });
  });
  return names;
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
      for (const entry_name& e : entries_of(fd)) n.children.push_back(e.name);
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
  std::string run_path;
  std::vector<node> outside;  // every node outside the extraction folder, the folder itself too

  ~layout() {
    for (int fd : {run_fd, out_fd, outside_fd, image_fd})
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
  // Times last: every entry of the folders is made.
  stamp(l->outside_fd, "victim");
  stamp(l->outside_fd, "target");
  stamp(l->run_fd, image_name);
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

  ~this_run() {
    if (image_fd >= 0) ::close(image_fd);
  }
};

void plant(const layout& l, const this_run& r, const image_names& names, uint8_t kind_byte, uint8_t selector) {
  uint8_t kind = kind_byte & 0x0F;
  if (kind == plant_none) return;
  bool nested = (kind_byte & 0x10) != 0 && !names.nested.empty();
  int dirfd = l.out_fd;
  int own_fd = -1;
  int depth = 1;  // folders between the run folder and the plant's folder, that one included
  std::string name;
  if (nested) {
    const auto& [parent, inner] = names.nested[selector % names.nested.size()];
    ::mkdirat(l.out_fd, parent.c_str(), 0755);
    own_fd = open_folder(l.out_fd, parent.c_str());
    if (own_fd < 0) return;
    dirfd = own_fd;
    depth = 2;
    name = inner;
  } else {
    if (names.top.empty()) return;
    name = names.top[selector % names.top.size()];
  }
  struct stat st {};
  if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (own_fd >= 0) ::close(own_fd);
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
  if (own_fd >= 0) ::close(own_fd);
}

// Places the image and plants the header's entries in the empty
// extraction folder.
void prepare(layout& l, const std::string& input, this_run& r) {
  std::string header = input.substr(0, header_size);
  header.resize(header_size, '\0');
  std::string image = input.size() > header_size ? input.substr(header_size) : std::string();
  image_names names = names_of(image);

  unsigned where = static_cast<uint8_t>(header[0]) & 3;
  r.image_inside = (where == 1 && !names.top.empty()) || where == 2;
  if (where == 1 && r.image_inside) {
    r.image_entry = names.top[static_cast<uint8_t>(header[1]) % names.top.size()];
    r.argument = r.image_entry;
  } else {
    r.image_entry = image_name;
    r.argument = r.image_inside ? std::string(image_name) : std::string("../") + image_name;
  }
  if (r.image_inside) {
    make_file(l.out_fd, r.image_entry.c_str(), image, 0644);
    r.image_fd = ::openat(l.out_fd, r.image_entry.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (r.image_fd < 0) fail_setup("open the image");
  } else {
    if (::ftruncate(l.image_fd, 0) != 0 || ::lseek(l.image_fd, 0, SEEK_SET) != 0) fail_setup("empty the image");
    write_all(l.image_fd, image);
    r.image_fd = ::dup(l.image_fd);
  }
  timespec times[2] = {outside_stamp, outside_stamp};
  ::futimens(r.image_fd, times);
  struct stat st {};
  ::fstat(r.image_fd, &st);
  r.image_before.ino = st.st_ino;
  r.image_before.size = st.st_size;
  r.image_before.mtime = st.st_mtim;
  r.image_before.mode = st.st_mode;
  if (!r.image_inside) {
    for (node& n : l.outside)
      if (n.path == run_rel + "/" + image_name) n.size = st.st_size;
  }

  for (int p = 0; p < plant_count; ++p)
    plant(l, r, names, static_cast<uint8_t>(header[2 + 2 * p]), static_cast<uint8_t>(header[3 + 2 * p]));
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

[[noreturn]] void run_program(const layout& l, const this_run& r, const workspace& ws, const settings& s,
                              pid_t parent) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(127);
  ::dup2(ws.keys_fd, STDIN_FILENO);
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
  std::string program = "imgspill", argument = r.argument;
  char* argv[] = {program.data(), argument.data(), nullptr};
  extraction::start(2, argv);
  ::_exit(0);
}

// Runs the program; "" when it ended by itself, else the failure.
std::string run(const layout& l, const this_run& r, const workspace& ws, const settings& s, verdict& v) {
  if (::lseek(ws.keys_fd, 0, SEEK_SET) != 0) fail_setup("rewind the keys");
  std::fflush(nullptr);
  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) fail_setup("fork");
  if (pid == 0) run_program(l, r, ws, s, parent);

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
  const char* tmp = std::getenv("TMPDIR");
  std::string templ = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/spill-fuzz-XXXXXX";
  if (::mkdtemp(templ.data()) == nullptr) fail_setup("mkdtemp " + templ);
  workspace ws;
  ws.path = templ;
  ws.fd = open_folder(AT_FDCWD, ws.path.c_str());
  if (ws.fd < 0) fail_setup("open " + ws.path);
  // Never linked into the workspace, so no run can see it.
  ws.keys_fd = ::openat(ws.fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (ws.keys_fd < 0) fail_setup("keys file");
  write_all(ws.keys_fd, std::string(key_count, 'Y'));
  return ws;
}

void close_workspace(workspace& ws) {
  if (ws.fd < 0) return;
  delete ws.built;
  ws.built = nullptr;
  remove_contents(ws.fd);
  ::close(ws.fd);
  ::close(ws.keys_fd);
  ::rmdir(ws.path.c_str());
  ws.fd = ws.keys_fd = -1;
}

verdict run_case(workspace& ws, const std::string& input, const settings& s) {
  if (ws.built == nullptr) ws.built = build_layout(ws);
  layout& l = *ws.built;
  remove_contents(l.out_fd);
  verdict v;
  {
    this_run r;
    prepare(l, input, r);
    v.failure = run(l, r, ws, s, v);
    if (v.failure.empty()) v.failure = image_difference(r);
  }
  if (v.failure.empty()) v.failure = outside_difference(ws, l);
  v.ok = v.failure.empty();
  if (!v.ok) {
    // What the run left outside is no longer the recorded layout.
    delete ws.built;
    ws.built = nullptr;
  }
  return v;
}

}  // namespace spill_fuzz
