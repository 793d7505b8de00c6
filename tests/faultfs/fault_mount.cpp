#include "faultfs/fault_mount.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "common/run.h"

namespace {

constexpr int mount_wait_ms = 10000;  // faultfs's start, at most
constexpr int exit_wait_ms = 5000;    // faultfs's end after the unmount or a signal, at most

// Exit codes of a run that did not get as far as mounting through a fault of
// the test: faultfs's bad command line and missing backing folder, a failed
// exec.
constexpr int faultfs_usage = 64, faultfs_no_backing = 66, not_started = 127;

std::string fusermount_program() {
  for (const char* p : {"/usr/bin/fusermount3", "/bin/fusermount3"})
    if (::access(p, X_OK) == 0) return p;
  return {};
}

// True when a file system other than the one of its parent is mounted on path.
bool is_mount_point(const std::string& path) {
  struct stat here {}, parent {};
  return ::stat(path.c_str(), &here) == 0 && ::stat((path + "/..").c_str(), &parent) == 0 &&
         here.st_dev != parent.st_dev;
}

// Waits up to ms milliseconds for child pid to end; true when it has ended
// (and is reaped). The pid file descriptor turns readable at its end, so
// nothing is polled in a loop.
bool wait_for_exit(pid_t pid, int ms, int* status) {
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    while (::poll(&p, 1, ms) < 0 && errno == EINTR) {
    }
    ::close(pidfd);
  }
  return ::waitpid(pid, status, WNOHANG) == pid;
}

}  // namespace

std::string fault_mounts_unavailable() {
#ifndef FAULTFS
  return "faultfs not built: libfuse3 development files (libfuse3-dev) not found";
#else
  if (::access("/dev/fuse", F_OK) != 0) return "no /dev/fuse: FUSE not available";
  if (::access("/dev/fuse", R_OK | W_OK) != 0) return "/dev/fuse not accessible to this user";
  if (::geteuid() != 0 && fusermount_program().empty()) return "fusermount3 not installed (fuse3)";
  return {};
#endif
}

fault_mount::fault_mount(const std::string& image_file, const std::string& fail_read,
                         const std::string& fail_write, const std::string& flaky_read, unsigned flaky_tries)
    : fault_mount(image_file, sector_faults{fail_read, fail_write, flaky_read, flaky_tries}) {}

fault_mount::fault_mount(const std::string& image_file, const sector_faults& f) {
  why_not = fault_mounts_unavailable();
  if (!why_not.empty()) return;
  std::filesystem::path image = std::filesystem::absolute(image_file);
  if (::access(image.c_str(), R_OK | W_OK) != 0)
    throw std::runtime_error("faultfs: cannot open the image file " + image.string());
  std::vector<std::string> faults;
  if (!f.fail_read.empty()) faults.push_back("--fail-read=" + f.fail_read);
  if (!f.fail_write.empty()) faults.push_back("--fail-write=" + f.fail_write);
  if (!f.flaky_read.empty()) {
    faults.push_back("--flaky-read=" + f.flaky_read);
    faults.push_back("--flaky-tries=" + std::to_string(f.flaky_tries));
  }
  if (!f.wrong_write.empty()) {
    faults.push_back("--wrong-write=" + f.wrong_write);
    if (f.wrong_writes > 0) faults.push_back("--wrong-writes=" + std::to_string(f.wrong_writes));
  }
  if (!f.hold_read.empty()) {
    faults.push_back("--hold-read=" + f.hold_read);
    faults.push_back("--release=" + std::filesystem::absolute(dir / "release").string());
  }
  if (f.turning) {
    faults.push_back("--drive=" + image.filename().string());
    if (f.sectors_per_track > 0) faults.push_back("--sectors-per-track=" + std::to_string(f.sectors_per_track));
    faults.push_back("--fail-turns=" + std::to_string(f.fail_turns));
  }
  start(image.parent_path(), faults);
  if (mounted()) file = mount_point + "/" + image.filename().string();
  if (mounted() && f.turning) clock_file = image.string() + ".clock";
}

fault_mount::fault_mount(const std::string& backing) {
  why_not = fault_mounts_unavailable();
  if (!why_not.empty()) return;
  start(std::filesystem::absolute(backing), {});
}

void fault_mount::start(const std::string& backing, const std::vector<std::string>& fault_options) {
#ifdef FAULTFS
  point = dir / "mnt";
  std::string log = dir / "faultfs.log";
  if (::mkdir(point.c_str(), 0755) != 0) {
    why_not = "cannot make the mount point";
    return;
  }
  std::vector<std::string> args = {FAULTFS, backing, point, "-f", "-s", "--log-requests"};
  args.insert(args.end(), fault_options.begin(), fault_options.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int mountinfo = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  pid_t parent = ::getpid();
  pid = ::fork();
  if (pid < 0) {
    if (mountinfo >= 0) ::close(mountinfo);
    why_not = "fork failed";
    return;
  }
  if (pid == 0) {
    // Ends with the test process, unmounting on its way out.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(1);
    int null = ::open("/dev/null", O_RDONLY);
    int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (null < 0 || out < 0) ::_exit(not_started);
    ::dup2(null, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::execv(argv[0], argv.data());
    ::_exit(not_started);
  }

  // Mount table changes wake the wait on /proc/self/mountinfo at once (the
  // kernel reports each change to poll once); the step only bounds it.
  constexpr int step_ms = 100;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(mount_wait_ms);
  bool up = false, ended = false;
  int status = 0;
  while (!(up = is_mount_point(point)) && std::chrono::steady_clock::now() < deadline) {
    if ((ended = ::waitpid(pid, &status, WNOHANG) == pid)) break;
    pollfd p{mountinfo, POLLPRI, 0};
    ::poll(&p, mountinfo >= 0 ? 1 : 0, step_ms);
  }
  if (mountinfo >= 0) ::close(mountinfo);
  if (ended) {
    pid = -1;
    std::string said = read_file(log);
    while (!said.empty() && said.back() == '\n') said.pop_back();
    // A fault of the test itself fails it; only a refused mount skips.
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
    if (code == faultfs_usage || code == faultfs_no_backing || code == not_started)
      throw std::runtime_error("faultfs (exit code " + std::to_string(code) + "): " + said);
    why_not = "faultfs could not mount: " + (said.empty() ? "no reason given" : said);
    return;
  }
  if (!up) {
    stop();
    why_not = "faultfs did not mount within " + std::to_string(mount_wait_ms / 1000) + " s";
    return;
  }
  mount_point = point;
#else
  (void)backing, (void)fault_options;
#endif
}

void fault_mount::stop() {
  if (pid < 0) return;
  if (is_mount_point(point)) {
    std::string fusermount = fusermount_program();
    if (!fusermount.empty()) run_program(fusermount, {"-u", point});
    // Busy or no fusermount3: detach it now; the kernel ends it once unused.
    if (is_mount_point(point) && ::geteuid() == 0) ::umount2(point.c_str(), MNT_DETACH);
  }
  int status = 0;
  if (!wait_for_exit(pid, exit_wait_ms, &status)) {
    ::kill(pid, SIGTERM);
    if (!wait_for_exit(pid, exit_wait_ms, &status)) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
  }
  pid = -1;
  mount_point.clear();
  file.clear();
}

fault_mount::~fault_mount() {
  release();
  stop();
}

bool fault_mount::wait_for_hold() const {
  for (int waited_ms = 0; waited_ms < 10000; waited_ms += 10) {
    for (const std::string& r : requests())
      if (r.size() > 5 && r.compare(r.size() - 5, 5, " held") == 0) return true;
    ::usleep(10000);
  }
  return false;
}

void fault_mount::release() const {
  int fd = ::open((dir / "release").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
}

std::vector<std::string> fault_mount::requests() const {
  const std::string mark = "faultfs: ";
  std::vector<std::string> served;
  for (const std::string& line : lines_of(read_file(dir / "faultfs.log")))
    if (line.compare(0, mark.size(), mark) == 0) served.push_back(line.substr(mark.size()));
  return served;
}

std::string fault_mount::clock() const {
  std::string text = clock_file.empty() ? std::string() : read_file(clock_file);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}
