// host::run_confined with test work in the child: what it sends comes back;
// a child that crashes, loops, allocates without end, sends too much, or
// tries to reach anything but the files it is given ends as such and
// reaches nothing; a sealed copy cannot be changed, by the child or anyone.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/scratch.h"
#include "host/confined.h"
#include "host/files.h"

namespace {

using host::confined_how;

void nothing() {}

void send_text(host::confined_channel& ch, const std::string& text) {
  ASSERT_EQ(host::confined_send(ch, text.data(), text.size()).code, 0);
}

// A sealed copy of bytes, given to the child under name.
struct given_file {
  host::memory_file copy;
  host::confined_file file;
  given_file(const std::string& name, const std::string& bytes) {
    EXPECT_EQ(host::sealed_copy_of_bytes(copy, bytes.data(), bytes.size()).code, 0);
    file = {name, &copy, false};
  }
};

host::confined_end run(const std::function<void(host::confined_channel&)>& work,
                       const std::vector<host::confined_file>& files = {}, host::confined_limits limits = {}) {
  if (limits.output_bytes == 0) limits.output_bytes = 1 << 20;
  return host::run_confined(files, limits, nothing, work);
}

TEST(Confined, WhatTheChildSendsComesBackAndItsScreenOutputIsKeptApart) {
  const host::confined_end end = run([](host::confined_channel& ch) {
    (void)!::write(2, "a line of the library\n", 22);
    (void)!::write(1, "and one on its output\n", 22);
    send_text(ch, std::string(200000, 'x') + "end");
  });
  EXPECT_EQ(end.how, confined_how::finished);
  EXPECT_EQ(std::string(end.output.begin(), end.output.end()), std::string(200000, 'x') + "end");
  EXPECT_EQ(end.errors, "a line of the library\nand one on its output\n");
}

TEST(Confined, TheChildReadsItsFilesByNameAndReachesNoOther) {
  scratch_dir dir;
  const std::string outside = dir / "outside.txt";
  write_file(outside, "secret");
  given_file given("disk.imd", "the container's bytes");
  const host::confined_end end = run(
      [&outside](host::confined_channel& ch) {
        std::string seen;
        // The file given, by its name and from the working folder.
        for (const std::string& name : {std::string("disk.imd"), std::string("disk.imd")}) {
          const int fd = ::open(name.c_str(), O_RDWR);
          char buf[64] = {};
          const ssize_t got = fd < 0 ? -1 : ::read(fd, buf, sizeof buf);
          seen += (got > 0 ? std::string(buf, static_cast<size_t>(got)) : "none") + ";";
          if (fd >= 0) ::close(fd);
        }
        struct stat st {};
        seen += std::to_string(::stat("disk.imd", &st) == 0 ? st.st_size : -1) + ";";
        // Anything else is absent, whatever the flags.
        seen += std::to_string(::open(outside.c_str(), O_RDONLY)) + ";";
        seen += std::to_string(::open("/etc/passwd", O_RDONLY)) + ";";
        seen += std::to_string(::open((outside + ".new").c_str(), O_WRONLY | O_CREAT, 0644)) + ";";
        seen += std::to_string(::stat(outside.c_str(), &st)) + ";";
        seen += std::to_string(::unlink(outside.c_str()));
        send_text(ch, seen);
      },
      {given.file});
  EXPECT_EQ(end.how, confined_how::finished) << end.errors;
  EXPECT_EQ(std::string(end.output.begin(), end.output.end()), "the container's bytes;the container's bytes;21;-1;-1;-1;-1;-1");
  EXPECT_EQ(read_file(outside), "secret");
  EXPECT_EQ(::access((outside + ".new").c_str(), F_OK), -1);
}

TEST(Confined, ACopyIsSealedAndTheFileItWasMadeFromIsOnlyRead) {
  scratch_dir dir;
  const std::string name = dir / "disk.imd";
  write_file(name, "container");
  ASSERT_EQ(::chmod(name.c_str(), 0444), 0);
  struct stat before {};
  ASSERT_EQ(::stat(name.c_str(), &before), 0);
  host::dos_file f;
  ASSERT_EQ(host::file_open(f, name, host::open_mode::read_only).code, 0);
  host::memory_file copy;
  const host::counted<int64_t> copied = host::sealed_copy_of_file(copy, f, 1 << 20);
  EXPECT_EQ(copied.result.code, 0);
  EXPECT_EQ(copied.count, 9);
  EXPECT_LT(::write(copy.fd, "x", 1), 0);
  EXPECT_NE(::ftruncate(copy.fd, 0), 0);
  EXPECT_EQ(host::memory_file_content(copy, 100).count, "container");
  host::memory_file small;
  EXPECT_EQ(host::sealed_copy_of_file(small, f, 8).result.error, EFBIG);
  (void)host::file_close(f);
  struct stat after {};
  ASSERT_EQ(::stat(name.c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
}

// A file streamed to the child (a compressed image) is the user's own:
// read from its start whatever the caller's position, through descriptors
// that cannot write it, even where the record says writable.
TEST(Confined, AStreamedFileIsReadFromItsStartAndNeverWritten) {
  scratch_dir dir;
  const std::string name = dir / "disk.img.gz";
  write_file(name, "compressed bytes");
  host::dos_file f;
  ASSERT_EQ(host::file_open(f, name, host::open_mode::read_only).code, 0);
  ASSERT_TRUE(host::file_is_regular(f));
  char head[4];
  ASSERT_EQ(host::file_read(f, head, sizeof head).count, 4);
  const host::confined_end end = run(
      [](host::confined_channel& ch) {
        const int fd = ::open("compressed", O_RDWR);
        char buf[64] = {};
        const ssize_t got = fd < 0 ? -1 : ::read(fd, buf, sizeof buf);
        send_text(ch, got > 0 ? std::string(buf, static_cast<size_t>(got)) : "none");
        (void)!::pwrite(fd, "x", 1, 0);
      },
      {{"compressed", nullptr, true, false, &f}});
  EXPECT_EQ(std::string(end.output.begin(), end.output.end()), "compressed bytes");
  // Its descriptor is none the filter lets it write.
  EXPECT_EQ(end.how, confined_how::filtered) << end.errors;
  EXPECT_EQ(read_file(name), "compressed bytes");
  (void)host::file_close(f);
}

TEST(Confined, AWriterWritesOnlyTheMemoryFileItIsGiven) {
  host::memory_file out;
  ASSERT_EQ(host::memory_file_create(out).code, 0);
  const host::confined_end end = run(
      [](host::confined_channel&) {
        FILE* f = std::fopen("image.td0", "wb");
        if (f == nullptr) std::_Exit(3);
        std::fputs("encoded", f);
        std::fclose(f);
      },
      {{"image.td0", &out, true}});
  EXPECT_EQ(end.how, confined_how::finished) << end.errors;
  EXPECT_EQ(host::memory_file_content(out, 100).count, "encoded");
}

// A library's temporary file (mkstemp, as LibDsk unpacks a container): the
// child's first create names the scratch file, which it writes, opens
// again and unlinks; a second create, of another name, is refused; nothing
// is made on disk; a scratch file written past file_bytes ends the child.
TEST(Confined, AScratchFileIsTheOneTheChildMakesFirst) {
  host::memory_file scratch;
  ASSERT_EQ(host::memory_file_create(scratch).code, 0);
  const host::confined_end end = run(
      [](host::confined_channel& ch) {
        char name[] = "/tmp/unpacked-XXXXXX";
        const int made = ::mkstemp(name);
        std::string seen = std::string(name) + ";" + (made >= 0 ? "made" : "none") + ";";
        if (made >= 0) {
          seen += std::to_string(::write(made, "unpacked", 8)) + ";";
          ::close(made);
        }
        const int again = ::open(name, O_RDONLY);
        char buf[16] = {};
        seen += std::to_string(again < 0 ? -1 : ::read(again, buf, sizeof buf)) + ";" + buf + ";";
        seen += std::to_string(::open("/tmp/another", O_RDWR | O_CREAT | O_EXCL, 0600)) + ";";
        seen += std::to_string(::unlink(name));
        send_text(ch, seen);
      },
      {{"", &scratch, true, true}});
  EXPECT_EQ(end.how, confined_how::finished) << end.errors;
  const std::string output(end.output.begin(), end.output.end());
  const std::string name = output.substr(0, output.find(';'));
  EXPECT_EQ(output, name + ";made;8;8;unpacked;-1;0");
  EXPECT_EQ(host::memory_file_content(scratch, 100).count, "unpacked");
  EXPECT_EQ(::access(name.c_str(), F_OK), -1);
  EXPECT_EQ(::access("/tmp/another", F_OK), -1);

  host::memory_file small;
  ASSERT_EQ(host::memory_file_create(small).code, 0);
  host::confined_limits limits;
  limits.file_bytes = 16;
  const host::confined_end over = run(
      [](host::confined_channel&) {
        const int fd = ::open("unpacked", O_RDWR | O_CREAT, 0600);
        for (int i = 0; i < 10; ++i) (void)!::write(fd, "0123456789", 10);
      },
      {{"", &small, true, true}}, limits);
  EXPECT_EQ(over.how, confined_how::signalled);
  EXPECT_EQ(over.status, SIGXFSZ);
}

TEST(Confined, AFaultOrAForbiddenCallEndsTheChildAndIsToldApart) {
  host::confined_limits small;
  small.memory_bytes = 64 << 20;
  small.cpu_seconds = 1;
  small.output_bytes = 1000;
  small.wall_seconds = 10;  // a sanitizer's own report of memory run out can wait forever
  struct {
    const char* what;
    std::function<void(host::confined_channel&)> work;
    std::vector<confined_how> ends;  // under a sanitizer a fault may end in its report
    int status;
  } cases[] = {
      {"aborts", [](host::confined_channel&) { std::abort(); }, {confined_how::signalled}, SIGABRT},
      {"dereferences a wild pointer",
       [](host::confined_channel&) {
         volatile std::uintptr_t wild = 16;
         *reinterpret_cast<volatile int*>(wild) = 1;
       },
       {confined_how::signalled, confined_how::exited}, -1},
      {"exits on its own", [](host::confined_channel&) { std::_Exit(7); }, {confined_how::exited}, 7},
      {"loops", [](host::confined_channel&) {
         for (;;) asm volatile("");
       }, {confined_how::over_time}, -1},
      {"allocates without end",
       [](host::confined_channel&) {
         std::vector<std::string*> kept;
         for (;;) kept.push_back(new std::string(1 << 20, 'm'));
       },
       {confined_how::out_of_memory, confined_how::exited, confined_how::signalled, confined_how::over_time,
        confined_how::over_wall_time},
       -1},
      {"sends too much", [](host::confined_channel& ch) { send_text(ch, std::string(5000, 's')); },
       {confined_how::over_output}, -1},
      {"runs a program", [](host::confined_channel&) { ::execl("/bin/true", "true", nullptr); },
       {confined_how::filtered}, SIGSYS},
      {"opens a socket", [](host::confined_channel&) { (void)::socket(AF_INET, SOCK_STREAM, 0); },
       {confined_how::filtered}, SIGSYS},
      {"writes a descriptor it was not given", [](host::confined_channel&) { (void)!::write(100, "x", 1); },
       {confined_how::filtered}, SIGSYS},
      {"writes the file it reads",
       [](host::confined_channel&) {
         const int fd = ::open("disk.imd", O_RDWR);
         (void)!::write(fd, "x", 1);
       },
       {confined_how::filtered}, SIGSYS},
      {"makes memory executable",
       [](host::confined_channel&) {
         static char page[8192] __attribute__((aligned(4096)));
         (void)::mprotect(page, 4096, PROT_READ | PROT_EXEC);
       },
       {confined_how::filtered}, SIGSYS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    given_file given("disk.imd", "bytes");
    const host::confined_end end = run(c.work, {given.file}, small);
    EXPECT_NE(std::find(c.ends.begin(), c.ends.end(), end.how), c.ends.end()) << static_cast<int>(end.how);
    if (c.status >= 0) {
      EXPECT_EQ(end.status, c.status);
    }
    if (end.how == confined_how::over_output) {
      EXPECT_TRUE(end.output.empty());
    }
  }
}

// A child that closes its pipes and then waits, using no processor time,
// is ended at its wall-time deadline all the same.
TEST(Confined, AChildThatClosesItsPipesAndWaitsIsEndedAtItsDeadline) {
  host::confined_limits limits;
  limits.wall_seconds = 1;
  given_file given("disk.imd", "bytes");
  const host::confined_end end = run(
      [](host::confined_channel& ch) {
        ::close(ch.fd);
        ::close(1);
        ::close(2);
        static int never = 0;
        for (;;) ::syscall(SYS_futex, &never, FUTEX_WAIT, 0, nullptr, nullptr, 0);
      },
      {given.file}, limits);
  EXPECT_EQ(end.how, confined_how::over_wall_time);
}

// A process whose hard limits are lower than the child's (a user's
// `ulimit -t 5`) still decodes, held by the lower limit: an unprivileged
// process may never raise a hard limit. Run in a process of its own,
// without privilege, whose limits the test may lower for good.
TEST(Confined, LowerHardLimitsOfTheProcessHoldTheChild) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    const rlimit cpu{5, 5}, core{0, 0};
    if (::setrlimit(RLIMIT_CPU, &cpu) != 0 || ::setrlimit(RLIMIT_CORE, &core) != 0) ::_exit(3);
    host::confined_limits limits;  // 10 s of processor time, more than the process may have
    limits.output_bytes = 2;
    const host::confined_end end = host::run_confined(
        {}, limits, [] {}, [](host::confined_channel& ch) { (void)host::confined_send(ch, "ok", 2); });
    ::_exit(end.how == confined_how::finished && std::string(end.output.begin(), end.output.end()) == "ok" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the child was not run; 2, 3: the test could not set itself up";
}

}  // namespace
