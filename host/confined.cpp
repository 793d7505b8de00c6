#include "host/confined.h"

#include <fcntl.h>
#include <poll.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "host/leftovers.h"
#include "host/libraries.h"
#include "host/unnamed_files.h"

#ifndef SECCOMP_SONAME
#error "SECCOMP_SONAME: the SONAME of libseccomp, set by the build"
#endif

namespace host {

memory_file& memory_file::operator=(memory_file&& other) noexcept {
  if (this != &other) {
    if (fd >= 0) ::close(fd);
    fd = other.fd;
    other.fd = -1;
  }
  return *this;
}

memory_file::~memory_file() {
  if (fd >= 0) ::close(fd);
}

namespace {

constexpr unsigned all_seals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;

outcome failed(int err) { return {err == ENOMEM ? dos_insufficient_memory : dos_access_denied, err}; }

int new_memory_file(bool sealable) {
  return ::memfd_create("confined", MFD_CLOEXEC | (sealable ? MFD_ALLOW_SEALING : 0u));
}

}  // namespace

counted<int64_t> sealed_copy_of_file(memory_file& m, const dos_file& f, int64_t most_bytes) {
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return {0, failed(errno)};
  if (!S_ISREG(st.st_mode)) return {0, failed(EINVAL)};
  if (st.st_size > most_bytes) return {st.st_size, failed(EFBIG)};
  memory_file copy;
  copy.fd = new_memory_file(true);
  if (copy.fd < 0) return {0, failed(errno)};
  // Copied inside the system, from the file's start whatever its position;
  // a file that grows while it is copied is cut at most_bytes + 1 and refused.
  off_t from = 0;
  while (from <= most_bytes) {
    const ssize_t sent = ::sendfile(copy.fd, f.fd, &from, static_cast<size_t>(most_bytes + 1 - from));
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0) return {0, failed(errno)};
    if (sent == 0) break;
  }
  if (from > most_bytes) return {from, failed(EFBIG)};
  if (::fcntl(copy.fd, F_ADD_SEALS, all_seals) != 0) return {0, failed(errno)};
  m = std::move(copy);
  return {from, {}};
}

outcome sealed_copy_of_bytes(memory_file& m, const void* data, size_t bytes) {
  memory_file copy;
  copy.fd = new_memory_file(true);
  if (copy.fd < 0) return failed(errno);
  for (size_t at = 0; at < bytes;) {
    const ssize_t put = ::write(copy.fd, static_cast<const char*>(data) + at, bytes - at);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return failed(put < 0 ? errno : ENOSPC);
    at += static_cast<size_t>(put);
  }
  if (::fcntl(copy.fd, F_ADD_SEALS, all_seals) != 0) return failed(errno);
  m = std::move(copy);
  return {};
}

outcome memory_file_create(memory_file& m) {
  memory_file made;
  made.fd = new_memory_file(false);
  if (made.fd < 0) return failed(errno);
  m = std::move(made);
  return {};
}

outcome temporary_file_create(memory_file& m) {
  const char* given = std::getenv("TMPDIR");
  const std::string folder = given != nullptr && given[0] != '\0' ? given : "/tmp";
  memory_file made;
  made.fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
  if (made.fd < 0 && !no_unnamed_files(errno)) return failed(errno);
  if (made.fd < 0) {
    std::string name = folder + "/imgspill.XXXXXX";
    made.fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (made.fd < 0) return failed(errno);
    const int at = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int entry = at >= 0 ? leave_no_file(at, name.substr(folder.size() + 1)) : -1;
    (void)::unlink(name.c_str());
    if (entry >= 0) leftover_done(entry);
    if (at >= 0) ::close(at);
  }
  m = std::move(made);
  return {};
}

int64_t memory_file_bytes(const memory_file& m) {
  struct stat st {};
  return ::fstat(m.fd, &st) == 0 ? int64_t{st.st_size} : -1;
}

void file_take(dos_file& f, memory_file& m) {
  if (f.fd >= 0) (void)file_close(f);
  f.fd = m.fd;
  m.fd = -1;
}

counted<std::string> memory_file_content(const memory_file& m, size_t most_bytes) {
  struct stat st {};
  if (::fstat(m.fd, &st) != 0) return {{}, failed(errno)};
  if (static_cast<uint64_t>(st.st_size) > most_bytes) return {{}, failed(EFBIG)};
  std::string bytes(static_cast<size_t>(st.st_size), '\0');
  for (size_t at = 0; at < bytes.size();) {
    const ssize_t got = ::pread(m.fd, bytes.data() + at, bytes.size() - at, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return {{}, failed(got < 0 ? errno : EIO)};
    at += static_cast<size_t>(got);
  }
  return {std::move(bytes), {}};
}

memory_view::~memory_view() {
  if (data != nullptr) ::munmap(const_cast<unsigned char*>(data), bytes);
}

outcome memory_file_map(memory_view& v, const memory_file& m, size_t most_bytes) {
  struct stat st {};
  if (::fstat(m.fd, &st) != 0) return failed(errno);
  if (static_cast<uint64_t>(st.st_size) > most_bytes) return failed(EFBIG);
  if (st.st_size == 0) return {};
  void* at = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_SHARED, m.fd, 0);
  if (at == MAP_FAILED) return failed(errno);
  v.data = static_cast<const unsigned char*>(at);
  v.bytes = static_cast<size_t>(st.st_size);
  return {};
}

outcome confined_send(confined_channel& channel, const void* data, size_t bytes) {
  for (size_t at = 0; at < bytes;) {
    const ssize_t put = ::write(channel.fd, static_cast<const char*>(data) + at, bytes - at);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return {dos_code(errno, io_kind::write), errno};
    if (put == 0) return {dos_code(EPIPE, io_kind::write), EPIPE};
    at += static_cast<size_t>(put);
  }
  return {};
}

namespace {

// Exit statuses of a child that mean something here.
constexpr int exit_out_of_memory = 121;
constexpr int exit_exception = 122;
constexpr int exit_not_confined = 123;

// Opens of one name a child may make.
constexpr int opens_per_file = 4;

// The files a child may open, as its opens are answered: in the child
// only, set before its filter is installed and read by the handler of the
// system calls the filter traps. One for the process, as the filter is.
struct emulated_file {
  const char* name = nullptr;
  const char* absolute = nullptr;  // name from the root, as a library may make it from the working folder
  int fds[opens_per_file] = {-1, -1, -1, -1};
  int handed = 0;     // fds given out so far
  int stat_fd = -1;   // never given out: its status answers a stat of the name
  bool scratch = false;  // name and absolute point at made, "" until the child's create names it
  char made[256] = {};
};
emulated_file* emulated = nullptr;
size_t emulated_count = 0;

emulated_file* find_emulated(const char* path) {
  if (path[0] == '\0') return nullptr;
  for (size_t i = 0; i < emulated_count; ++i)
    if (std::strcmp(emulated[i].name, path) == 0 || std::strcmp(emulated[i].absolute, path) == 0) return &emulated[i];
  return nullptr;
}

// The scratch file a create of path names (confined.h), or nullptr.
emulated_file* make_scratch(const char* path) {
  const size_t length = std::strlen(path);
  for (size_t i = 0; i < emulated_count; ++i) {
    emulated_file& e = emulated[i];
    if (!e.scratch || e.made[0] != '\0' || length == 0 || length >= sizeof e.made) continue;
    std::memcpy(e.made, path, length + 1);
    return &e;
  }
  return nullptr;
}

long emulated_open(const char* path, long flags) {
  emulated_file* e = find_emulated(path);
  if (e == nullptr && (flags & O_CREAT) != 0) e = make_scratch(path);
  if (e == nullptr) return -ENOENT;
  return e->handed < opens_per_file ? e->fds[e->handed++] : -EMFILE;
}

long emulated_unlink(const char* path) {
  const emulated_file* e = find_emulated(path);
  return e != nullptr && e->scratch ? 0 : -EACCES;
}

long raw_fstat(long fd, long buf) {
  const long r = ::syscall(SYS_fstat, fd, buf);
  return r < 0 ? -errno : r;
}

long emulated_stat(const char* path, long buf) {
  const emulated_file* e = find_emulated(path);
  return e == nullptr ? -ENOENT : raw_fstat(e->stat_fd, buf);
}

long emulated_access(const char* path) { return find_emulated(path) == nullptr ? -ENOENT : 0; }

// The system calls the filter traps, answered as if made: opens and
// status queries of the files given (by name), all else absent or refused.
long emulated_call(long number, const long* a) {
  const auto path = [](long p) { return reinterpret_cast<const char*>(p); };
  switch (number) {
#ifdef SYS_open
    case SYS_open: return emulated_open(path(a[0]), a[1]);
    case SYS_creat: return emulated_open(path(a[0]), O_CREAT);
    case SYS_stat:
    case SYS_lstat: return emulated_stat(path(a[0]), a[1]);
    case SYS_access: return emulated_access(path(a[0]));
    case SYS_unlink: return emulated_unlink(path(a[0]));
    case SYS_rename:
    case SYS_mkdir: return -EACCES;
#endif
    case SYS_openat: return emulated_open(path(a[1]), a[2]);
    case SYS_newfstatat:
      if ((a[3] & AT_EMPTY_PATH) != 0 && path(a[1])[0] == '\0') return raw_fstat(a[0], a[2]);
      return emulated_stat(path(a[1]), a[2]);
    case SYS_faccessat:
    case SYS_faccessat2: return emulated_access(path(a[1]));
    case SYS_unlinkat: return emulated_unlink(path(a[1]));
    case SYS_renameat:
    case SYS_renameat2:
    case SYS_mkdirat: return -EACCES;
    default: return -ENOSYS;  // statx and the like: callers fall back
  }
}

void on_trapped_call(int, siginfo_t* info, void* context) {
  auto* uc = static_cast<ucontext_t*>(context);
  const int saved = errno;
#if defined(__x86_64__)
  greg_t* r = uc->uc_mcontext.gregs;
  const long args[] = {r[REG_RDI], r[REG_RSI], r[REG_RDX], r[REG_R10], r[REG_R8], r[REG_R9]};
  r[REG_RAX] = emulated_call(info->si_syscall, args);
#elif defined(__aarch64__)
  auto* r = uc->uc_mcontext.regs;
  const long args[] = {static_cast<long>(r[0]), static_cast<long>(r[1]), static_cast<long>(r[2]),
                       static_cast<long>(r[3]), static_cast<long>(r[4]), static_cast<long>(r[5])};
  r[0] = static_cast<unsigned long long>(emulated_call(info->si_syscall, args));
#else
#error "the answer to a trapped system call is set in the registers of this architecture only"
#endif
  errno = saved;
}

// libseccomp's calls, as its header declares them.
struct seccomp_calls {
  decltype(&::seccomp_init) init = nullptr;
  decltype(&::seccomp_rule_add) rule_add = nullptr;
  decltype(&::seccomp_load) load = nullptr;
  decltype(&::seccomp_release) release = nullptr;
};

[[noreturn]] void not_confined(const std::string& why) {
  const std::string line = why + "\n";
  (void)!::write(2, line.data(), line.size());
  ::_exit(exit_not_confined);
}

seccomp_calls load_seccomp() {
  const loaded_library lib = load_library(SECCOMP_SONAME);
  if (lib.handle == nullptr) not_confined(lib.error);
  seccomp_calls c;
  const auto find = [&](const char* name) {
    const library_symbol s = find_symbol(lib.handle, name);
    if (s.address == nullptr) not_confined(s.error);
    return s.address;
  };
  c.init = reinterpret_cast<decltype(c.init)>(find("seccomp_init"));
  c.rule_add = reinterpret_cast<decltype(c.rule_add)>(find("seccomp_rule_add"));
  c.load = reinterpret_cast<decltype(c.load)>(find("seccomp_load"));
  c.release = reinterpret_cast<decltype(c.release)>(find("seccomp_release"));
  return c;
}

// The filter: what decoding needs and no more. Every other call kills the
// child; those that name a file are trapped and answered by
// on_trapped_call, so that no file but those given can be reached.
void install_filter(const seccomp_calls& sc, const std::vector<int>& writable, int self) {
  scmp_filter_ctx f = sc.init(SCMP_ACT_KILL_PROCESS);
  if (f == nullptr) not_confined("the seccomp filter cannot be made");
  bool ok = true;
  const auto allow = [&](int call) { ok = sc.rule_add(f, SCMP_ACT_ALLOW, call, 0) == 0 && ok; };
  // Calls that exist on some architectures only are added where they do.
  const auto allow_if_there = [&](int call) { (void)sc.rule_add(f, SCMP_ACT_ALLOW, call, 0); };
  for (int call : {SCMP_SYS(read), SCMP_SYS(readv), SCMP_SYS(pread64), SCMP_SYS(preadv), SCMP_SYS(lseek),
                   SCMP_SYS(fstat), SCMP_SYS(close), SCMP_SYS(fcntl), SCMP_SYS(brk), SCMP_SYS(munmap),
                   SCMP_SYS(mremap), SCMP_SYS(madvise), SCMP_SYS(exit), SCMP_SYS(exit_group),
                   SCMP_SYS(rt_sigreturn), SCMP_SYS(rt_sigprocmask), SCMP_SYS(getpid), SCMP_SYS(gettid), SCMP_SYS(getuid),
                   SCMP_SYS(geteuid), SCMP_SYS(getgid), SCMP_SYS(getegid), SCMP_SYS(getcwd),
                   SCMP_SYS(futex), SCMP_SYS(clock_gettime), SCMP_SYS(gettimeofday), SCMP_SYS(getrandom), SCMP_SYS(sigaltstack),
                   SCMP_SYS(sched_yield)})
    allow(call);
  allow_if_there(SCMP_SYS(time));
  // Memory, never executable.
  for (int call : {SCMP_SYS(mmap), SCMP_SYS(mprotect)})
    ok = sc.rule_add(f, SCMP_ACT_ALLOW, call, 1, SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0)) == 0 && ok;
  // A signal to itself only: abort().
  ok = sc.rule_add(f, SCMP_ACT_ALLOW, SCMP_SYS(kill), 1, SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(self))) == 0 && ok;
  ok = sc.rule_add(f, SCMP_ACT_ALLOW, SCMP_SYS(tgkill), 1, SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(self))) == 0 && ok;
  // Writes: its standard output and error (the parent's capture), its
  // result pipe, the files it is given to write.
  for (int fd : writable) {
    for (int call : {SCMP_SYS(write), SCMP_SYS(writev), SCMP_SYS(pwrite64)})
      ok = sc.rule_add(f, SCMP_ACT_ALLOW, call, 1, SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(fd))) == 0 && ok;
  }
  // A terminal query of a stream: none here is one.
  ok = sc.rule_add(f, SCMP_ACT_ERRNO(ENOTTY), SCMP_SYS(ioctl), 0) == 0 && ok;
  for (int call : {SCMP_SYS(openat), SCMP_SYS(newfstatat), SCMP_SYS(faccessat), SCMP_SYS(faccessat2),
                   SCMP_SYS(statx), SCMP_SYS(unlinkat), SCMP_SYS(renameat), SCMP_SYS(renameat2), SCMP_SYS(mkdirat)})
    ok = sc.rule_add(f, SCMP_ACT_TRAP, call, 0) == 0 && ok;
  for (int call : {SCMP_SYS(open), SCMP_SYS(creat), SCMP_SYS(stat), SCMP_SYS(lstat), SCMP_SYS(access),
                   SCMP_SYS(unlink), SCMP_SYS(rename), SCMP_SYS(mkdir)})
    (void)sc.rule_add(f, SCMP_ACT_TRAP, call, 0);
  if (!ok || sc.load(f) != 0) not_confined("the seccomp filter cannot be installed");
  sc.release(f);
}

// The address space the process maps now, in bytes (/proc/self/statm).
int64_t mapped_bytes() {
  const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) not_confined("/proc/self/statm cannot be read");
  char text[128] = {};
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0) not_confined("/proc/self/statm cannot be read");
  return std::strtoll(text, nullptr, 10) * ::sysconf(_SC_PAGESIZE);
}

// Sets the limit of resource to soft and hard, or to the hard limit the
// process already has where that is lower: a user's lower limit holds the
// child tighter, and only a privileged process could raise it.
void set_limit(int resource, rlim_t soft, rlim_t hard) {
  rlimit now{};
  if (::getrlimit(resource, &now) != 0) not_confined("a resource limit cannot be read");
  const rlim_t most = std::min(hard, now.rlim_max);
  const rlimit l{std::min(soft, most), most};
  if (::setrlimit(resource, &l) != 0) not_confined("a resource limit cannot be set");
}

[[noreturn]] void child(const std::vector<confined_file>& files, const confined_limits& limits,
                        const std::function<void()>& prepare, const std::function<void(confined_channel&)>& work,
                        int out, int err, pid_t parent) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(exit_not_confined);
  // The parent's handlers (Ctrl-C, the terminal, the map of a rescue) are
  // not the child's: the signals of the terminal are the parent's to act
  // on, and the child ends with it (PR_SET_PDEATHSIG); every other one has
  // its default. The programs set none of the real-time signals.
  struct sigaction plain {};
  for (int s = 1; s < SIGRTMIN; ++s) {
    if (s == SIGKILL || s == SIGSTOP) continue;
    const bool terminal = s == SIGINT || s == SIGQUIT || s == SIGTSTP || s == SIGTTIN || s == SIGTTOU || s == SIGHUP;
    plain.sa_handler = terminal ? SIG_IGN : SIG_DFL;
    (void)::sigaction(s, &plain, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (::dup2(err, 2) < 0 || ::dup2(err, 1) < 0) ::_exit(exit_not_confined);
  ::close(0);
  set_limit(RLIMIT_CORE, 0, 0);
  set_limit(RLIMIT_CPU, limits.cpu_seconds, limits.cpu_seconds + 1);
  if (limits.file_bytes > 0) set_limit(RLIMIT_FSIZE, static_cast<rlim_t>(limits.file_bytes), static_cast<rlim_t>(limits.file_bytes));

  prepare();
  const seccomp_calls sc = load_seccomp();

  // The descriptors it keeps: standard output and error, the result pipe,
  // and its own opens of each file given.
  std::vector<emulated_file> table(files.size());
  std::vector<std::string> absolute(files.size());
  char folder[4096];
  const bool have_folder = ::getcwd(folder, sizeof folder) != nullptr;
  std::vector<int> keep = {1, 2, out};
  std::vector<int> writable = {1, 2, out};
  for (size_t i = 0; i < files.size(); ++i) {
    table[i].name = files[i].name.c_str();
    absolute[i] = files[i].name.empty() || files[i].name[0] == '/' || !have_folder
                      ? files[i].name
                      : std::string(folder) + "/" + files[i].name;
    table[i].absolute = absolute[i].c_str();
    if (files[i].scratch) {
      table[i].scratch = true;
      table[i].name = table[i].absolute = table[i].made;
    }
    const bool writes = files[i].writable && files[i].streamed == nullptr;
    table[i].stat_fd = files[i].streamed != nullptr ? files[i].streamed->fd : files[i].file->fd;
    keep.push_back(table[i].stat_fd);
    const std::string path = "/proc/self/fd/" + std::to_string(table[i].stat_fd);
    for (int& fd : table[i].fds) {
      fd = ::open(path.c_str(), (writes ? O_RDWR : O_RDONLY) | O_CLOEXEC);
      if (fd < 0) not_confined("its file cannot be opened through /proc/self/fd");
      keep.push_back(fd);
      if (writes) writable.push_back(fd);
    }
  }
  emulated = table.data();
  emulated_count = table.size();
  std::sort(keep.begin(), keep.end());
  int from = 0;
  for (int fd : keep) {
    if (fd > from) ::close_range(static_cast<unsigned>(from), static_cast<unsigned>(fd - 1), 0);
    from = fd + 1;
  }
  ::close_range(static_cast<unsigned>(from), ~0u, 0);

  struct sigaction trap {};
  trap.sa_sigaction = on_trapped_call;
  trap.sa_flags = SA_SIGINFO;
  if (::sigaction(SIGSYS, &trap, nullptr) != 0) not_confined("the trap of its system calls cannot be set");
  const int64_t mapped = mapped_bytes();
  set_limit(RLIMIT_AS, static_cast<rlim_t>(mapped + limits.memory_bytes), static_cast<rlim_t>(mapped + limits.memory_bytes));
  install_filter(sc, writable, ::getpid());

  confined_channel channel{out};
  try {
    work(channel);
  } catch (const std::bad_alloc&) {
    ::_exit(exit_out_of_memory);
  } catch (...) {
    ::_exit(exit_exception);
  }
  ::_exit(0);
}

// Bytes of the child's standard error kept: a few lines.
constexpr size_t error_bytes_kept = 4096;

int64_t now_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1000 + t.tv_nsec / 1000000;
}

}  // namespace

confined_end run_confined(const std::vector<confined_file>& files, const confined_limits& limits,
                          const std::function<void()>& prepare, const std::function<void(confined_channel&)>& work) {
  confined_end end;
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    end.errors = std::strerror(errno);
    return end;
  }
  if (::pipe2(err, O_CLOEXEC) != 0) {
    end.errors = std::strerror(errno);
    ::close(out[0]);
    ::close(out[1]);
    return end;
  }
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) child(files, limits, prepare, work, out[1], err[1], parent);
  ::close(out[1]);
  ::close(err[1]);
  if (pid < 0) {
    end.errors = std::strerror(errno);
    ::close(out[0]);
    ::close(err[0]);
    return end;
  }

  // Both pipes read as the child writes them, so that it never waits on a
  // full one, until both end.
  bool killed = false;
  confined_how killed_for = confined_how::finished;
  const int64_t deadline = now_ms() + int64_t{limits.wall_seconds} * 1000;
  pollfd watched[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  // Room for what a child sends at most, or a few megabytes (pages that are
  // never written take no memory), and a pipe that holds a megabyte: few
  // copies and few turns between the two.
  end.output.reserve(std::min<size_t>(limits.output_bytes, size_t{8} << 20));
  (void)::fcntl(out[0], F_SETPIPE_SZ, 1 << 20);
  int open_pipes = 2;
  char chunk[65536];
  while (open_pipes > 0) {
    const int64_t left = deadline - now_ms();
    if (left <= 0 && !killed) {
      ::kill(pid, SIGKILL);
      killed = true;
      killed_for = confined_how::over_wall_time;
    }
    const int ready = ::poll(watched, 2, killed ? -1 : static_cast<int>(std::min<int64_t>(left, 1000000)));
    if (ready < 0 && errno != EINTR) {
      ::kill(pid, SIGKILL);  // it cannot be watched: it must not go on unwatched, nor wait on a full pipe
      killed = true;
      killed_for = confined_how::signalled;
      end.status = SIGKILL;
      break;
    }
    if (ready <= 0) continue;  // interrupted, or the wall time up: nothing to read
    for (pollfd& w : watched) {
      if (w.fd < 0 || w.revents == 0) continue;
      const ssize_t got = ::read(w.fd, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        ::close(w.fd);
        w.fd = -1;
        --open_pipes;
        continue;
      }
      if (w.fd == out[0]) {
        if (end.output.size() + static_cast<size_t>(got) > limits.output_bytes && !killed) {
          ::kill(pid, SIGKILL);
          killed = true;
          killed_for = confined_how::over_output;
        }
        if (!killed) end.output.insert(end.output.end(), chunk, chunk + got);
      } else if (end.errors.size() < error_bytes_kept) {
        end.errors.append(chunk, std::min(static_cast<size_t>(got), error_bytes_kept - end.errors.size()));
      }
    }
  }
  for (pollfd& w : watched)
    if (w.fd >= 0) ::close(w.fd);
  // A child may close its pipes and go on, or wait for ever: its end is
  // awaited until the same deadline.
  if (!killed) {
    // pidfd_open: by its number, glibc's declaration of it is not C++'s.
    const int ended = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    pollfd child_end{ended, POLLIN, 0};
    while (ended >= 0) {
      const int64_t left = deadline - now_ms();
      if (left <= 0) {
        ::kill(pid, SIGKILL);
        killed = true;
        killed_for = confined_how::over_wall_time;
        break;
      }
      const int ready = ::poll(&child_end, 1, static_cast<int>(std::min<int64_t>(left, 1000000)));
      if (ready > 0 || (ready < 0 && errno != EINTR)) break;
    }
    if (ended >= 0) ::close(ended);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (killed) {
    end.how = killed_for;
    if (killed_for == confined_how::over_output) end.output.clear();
  } else if (WIFEXITED(status)) {
    end.status = WEXITSTATUS(status);
    end.how = end.status == 0                   ? confined_how::finished
              : end.status == exit_out_of_memory ? confined_how::out_of_memory
              : end.status == exit_not_confined  ? confined_how::not_started
                                                 : confined_how::exited;
  } else if (WIFSIGNALED(status)) {
    end.status = WTERMSIG(status);
    end.how = end.status == SIGSYS                             ? confined_how::filtered
              : end.status == SIGXCPU || end.status == SIGKILL ? confined_how::over_time
                                                               : confined_how::signalled;
  }
  return end;
}

}  // namespace host
