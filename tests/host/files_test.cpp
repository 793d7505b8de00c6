// The file layer: DOS result codes and DOS read-only semantics on Linux.
// These tests also run as an ordinary user (see CMakeLists.txt).
#include <gtest/gtest.h>

#include <filesystem>

#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "common/scratch.h"
#include "host/directories.h"
#include "host/files.h"

namespace {

using host::dos_file;
using host::open_mode;

// GoogleTest builds a new fixture for each test, so every test starts from its own copies of these
// files and may overwrite them freely. Results are checked in two forms: code is the DOS code,
// error the system's errno where the DOS code is too coarse to tell cases apart.
struct Files : testing::Test {
  scratch_dir dir;
  void SetUp() override {
    write_file(dir / "plain.bin", "0123456789");
    // The text must go in before the chmod below: an ordinary user could not open the file for
    // writing once its mode is 0444.
    write_file(dir / "locked.bin", "keep me");
    ::chmod((dir / "locked.bin").c_str(), 0444);
    ::mkdir((dir / "folder").c_str(), 0755);
    write_file(dir / "afile", "x");
  }
};

// A missing last part of the path gives 2, while a missing folder on the way, or a plain file used
// as one, gives 3. Nothing is skipped for root here, so the refusal of locked.bin for writing has
// to hold even where the kernel would let root open it.
TEST_F(Files, OpenGivesTheDosCode) {
  struct {
    std::string name;
    open_mode mode;
    uint16_t code;
  } cases[] = {
      {"plain.bin", open_mode::read_write, 0},
      {"plain.bin", open_mode::read_only, 0},
      {"locked.bin", open_mode::read_only, 0},
      {"locked.bin", open_mode::read_write, 5},
      {"missing.bin", open_mode::read_only, 2},
      {"no-folder/missing.bin", open_mode::read_only, 3},
      {"afile/missing.bin", open_mode::read_only, 3},
      {"folder", open_mode::read_only, 5},
      {"folder", open_mode::read_write, 5},
  };
  for (const auto& c : cases) {
    dos_file f;
    EXPECT_EQ(host::file_open(f, dir / c.name, c.mode).code, c.code) << c.name;
    // The handle must be open exactly when the code is 0; a failed open may not leave a descriptor
    // behind in it.
    EXPECT_EQ(f.fd >= 0, c.code == 0) << c.name;
    if (f.fd >= 0) host::file_close(f);
  }
}

TEST_F(Files, CreateRefusesReadOnlyFilesAndFolders) {
  struct {
    std::string name;
    uint16_t code;
  } cases[] = {
      {"new.bin", 0},
      {"plain.bin", 0},
      {"locked.bin", 5},
      {"folder", 5},
      {"no-folder/new.bin", 3},
  };
  for (const auto& c : cases) {
    dos_file f;
    EXPECT_EQ(host::file_create(f, dir / c.name).code, c.code) << c.name;
    if (f.fd >= 0) {
      // plain.bin held ten bytes before, so a size of 0 shows that creating over an existing
      // writable file empties it.
      EXPECT_EQ(host::file_size(f).count, 0) << c.name << " is created empty";
      host::file_close(f);
    }
  }
  // The refusal has to come before any truncation, otherwise code 5 would be returned for a file
  // already emptied.
  EXPECT_EQ(read_file(dir / "locked.bin"), "keep me");
}

TEST_F(Files, BlocksPositionsAndSize) {
  dos_file f;
  ASSERT_EQ(host::file_open(f, dir / "plain.bin", open_mode::read_write).code, 0);
  EXPECT_EQ(host::file_size(f).count, 10);
  char buf[16] = {};
  EXPECT_EQ(host::file_seek(f, 4).code, 0);
  EXPECT_EQ(host::file_read(f, buf, 4).count, 4);
  EXPECT_EQ(std::string(buf, 4), "4567");
  // The read before moved the position from 4 to 8, so of the 16 bytes asked for only the last 2
  // of 10 are there.
  host::counted<uint16_t> got = host::file_read(f, buf, 16);
  EXPECT_EQ(got.count, 2) << "a short read at the end is no error";
  EXPECT_EQ(got.result.code, 0) << "a short read at the end is no error";
  EXPECT_EQ(host::file_seek(f, 100).code, 0) << "positioning past the end is allowed";
  got = host::file_read(f, buf, 16);
  EXPECT_EQ(got.count, 0) << "positioning past the end is allowed";
  EXPECT_EQ(got.result.code, 0);
  // The position is still 100 after the empty read. Without this seek the two bytes would land
  // there, leaving a gap and a size of 102 instead of 12.
  EXPECT_EQ(host::file_seek(f, 10).code, 0);
  EXPECT_EQ(host::file_write(f, "AB", 2).count, 2);
  EXPECT_EQ(host::file_size(f).count, 12);
  EXPECT_EQ(host::file_close(f).code, 0);
  EXPECT_EQ(read_file(dir / "plain.bin"), "0123456789AB");
}

// The front held in memory is what the file held when it was loaded; reads
// past it, and copies from past it, see the file as it is now.
TEST_F(Files, LoadedFrontIsKeptAndTheRestReadFromTheFile) {
  dos_file f;
  ASSERT_EQ(host::file_open(f, dir / "plain.bin", open_mode::read_only).code, 0);
  // Four of the ten bytes, "0123", are now held in memory, which is why whole stays false.
  ASSERT_EQ(host::file_load_front(f, 4).code, 0);
  EXPECT_FALSE(f.whole);
  EXPECT_EQ(host::file_load_front(f, 4).error, EALREADY) << "loaded once";
  EXPECT_EQ(host::file_pad_loaded(f, 20).error, EINVAL) << "zeros follow only a file held whole";
  write_file(dir / "plain.bin", "abcdefghij");  // the same file, rewritten in place
  char buf[16] = {};
  // From position 2 the read crosses the border at 4: "23" comes from memory and "efg" from
  // offsets 4 to 6 of the rewritten file. The position is then 7, which leaves "hij" for the next
  // read.
  EXPECT_EQ(host::file_seek(f, 2).code, 0);
  EXPECT_EQ(host::file_read(f, buf, 5).count, 5);
  EXPECT_EQ(std::string(buf, 5), "23efg") << "the front from memory, the rest from the file";
  host::counted<uint16_t> got = host::file_read(f, buf, 16);
  EXPECT_EQ(got.count, 3) << "a short read at the end is no error";
  EXPECT_EQ(std::string(buf, 3), "hij");
  // Seeking back does not refresh the front: the file now begins with "abcd", yet the old "0123"
  // is returned.
  EXPECT_EQ(host::file_seek(f, 0).code, 0);
  EXPECT_EQ(host::file_read(f, buf, 4).count, 4);
  EXPECT_EQ(std::string(buf, 4), "0123");

  dos_file out;
  ASSERT_EQ(host::file_create(out, dir / "copy.bin").code, 0);
  // Offset 3 is the last byte of the held front, offset 4 the first one that may be copied. The
  // refused call must write nothing, since the next copy goes to the same output and only "efg" is
  // expected in it.
  host::counted<size_t> copied = host::file_copy(f, 3, out, 3);
  EXPECT_EQ(copied.count, 0u) << "the held front is not copied from the file";
  EXPECT_EQ(copied.result.error, EINVAL);
  copied = host::file_copy(f, 4, out, 3);
  EXPECT_EQ(copied.count, 3u);
  EXPECT_EQ(host::file_close(out).code, 0);
  EXPECT_EQ(read_file(dir / "copy.bin"), "efg");
  EXPECT_EQ(host::file_close(f).code, 0);

  // A file no larger than the front is held whole, as a loaded file is.
  ASSERT_EQ(host::file_open(f, dir / "plain.bin", open_mode::read_only).code, 0);
  // Loading works again on the reused handle, so closing and opening it has cleared the earlier
  // loaded state. A front of 10 for a file of exactly 10 bytes is the border case that counts as
  // whole.
  ASSERT_EQ(host::file_load_front(f, 10).code, 0);
  EXPECT_TRUE(f.whole);
  ASSERT_EQ(host::file_create(out, dir / "copy.bin").code, 0);
  // The same offset was accepted above with a front of 4; with all ten bytes held it lies inside
  // the front and is refused.
  EXPECT_EQ(host::file_copy(f, 4, out, 3).result.error, EINVAL);
  EXPECT_EQ(host::file_close(out).code, 0);
  EXPECT_EQ(host::file_pad_loaded(f, 12).code, 0);
  EXPECT_EQ(host::file_close(f).code, 0);
}

TEST_F(Files, AFifoWithoutWriterOpensAtOnce) {
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  ::alarm(10);  // a regression would wait for a writer for ever
  dos_file f;
  // The outcome is stored first so that the alarm can be cancelled before the assertion, which may
  // leave the test early with the alarm still running.
  host::outcome opened = host::file_open(f, dir / "fifo", open_mode::read_only);
  ::alarm(0);
  ASSERT_EQ(opened.code, 0);
  EXPECT_EQ(host::file_size(f).count, 0);
  host::file_close(f);
}

TEST_F(Files, FullDiskIsAShortCountNotAnError) {
  dos_file f;
  ASSERT_EQ(host::file_open(f, "/dev/full", open_mode::read_write).code, 0);
  // Every write to /dev/full fails with ENOSPC. The layer reports that as count 0 with code 0, so
  // a caller learns of a full disk only by comparing the count with the size it asked for.
  host::counted<uint16_t> wrote = host::file_write(f, "data", 4);
  EXPECT_EQ(wrote.count, 0);
  EXPECT_EQ(wrote.result.code, 0);
  host::file_close(f);
}

TEST_F(Files, HandlesMustAllowTheTransfer) {
  dos_file f;
  ASSERT_EQ(host::file_open(f, dir / "plain.bin", open_mode::read_only).code, 0);
  host::counted<uint16_t> moved = host::file_write(f, "x", 1);
  EXPECT_EQ(moved.count, 0);
  EXPECT_EQ(moved.result.code, 5) << "writing a read-only handle";
  // A dos_file that was never opened counts as a closed handle, and both reading and seeking must
  // report 6 for it.
  dos_file closed;
  char c;
  moved = host::file_read(closed, &c, 1);
  EXPECT_EQ(moved.count, 0);
  EXPECT_EQ(moved.result.code, 6) << "a handle that is not open";
  EXPECT_EQ(host::file_seek(closed, 0).code, 6);
  host::file_close(f);
}

// The files of an extraction, made in the current directory and named
// when complete: every entry of the name stands in the way, and a new file
// replaces all but a folder and the file kept open, a read-only file too.
// Nothing an entry leads to is written.
TEST_F(Files, NewFilesInTheCurrentDirectory) {
  write_file(dir / "victim", "victim");
  ::symlink("victim", (dir / "link").c_str());
  ::symlink("nowhere", (dir / "dangling").c_str());
  ::link((dir / "victim").c_str(), (dir / "hard").c_str());
  ::mkfifo((dir / "fifo").c_str(), 0644);
  // Binding creates the socket's entry in the folder, and the entry stays after the descriptor is
  // closed.
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  (dir / "socket").copy(addr.sun_path, sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(sock);
  write_file(dir / "kept", "kept");
  dos_file kept;
  // This handle stays open through all cases, as it marks the file that may not be replaced. kept2
  // is a second hard link to it, so the protection must recognise the file itself and not just its
  // name.
  ASSERT_EQ(host::file_open(kept, dir / "kept", open_mode::read_only).code, 0);
  ::link((dir / "kept").c_str(), (dir / "kept2").c_str());

  ASSERT_EQ(host::change_directory(dir.path).code, 0);
  struct {
    std::string name;
    bool taken;     // file_give_name leaves it for file_give_name_over
    uint16_t code;  // of file_give_name_over
  } cases[] = {
      {"missing", false, 0}, {"plain.bin", true, 0}, {"locked.bin", true, 0}, {"folder", true, 5},
      {"link", true, 0},     {"dangling", true, 0},  {"hard", true, 0},       {"fifo", true, 0},
      {"socket", true, 0},   {"kept", true, 5},      {"kept2", true, 5},
  };
  for (const auto& c : cases) {
    dos_file f;
    ASSERT_EQ(host::file_create_for(f, c.name).code, 0) << c.name;
    EXPECT_EQ(host::file_write(f, "new", 3).count, 3u) << c.name;
    if (c.taken) {
      // A refused naming must leave the new file intact, because the same handle is given its name
      // by the replacing call next.
      EXPECT_EQ(host::file_give_name(f, c.name).error, EEXIST) << c.name;
    }
    EXPECT_EQ(host::file_give_name_over(f, c.name, kept).code, c.code) << c.name;
    host::file_close(f);
    if (c.code != 0) continue;
    struct stat st {};
    ASSERT_EQ(::lstat((dir / c.name).c_str(), &st), 0) << c.name;
    // lstat does not follow links, so a regular file here means the link itself was replaced. One
    // link and three bytes show a new file holding "new"; writing through "hard" would have left a
    // link count of at least 2.
    EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_size == 3) << c.name;
  }
  EXPECT_EQ(host::change_to_parent().error, 0);
  host::file_close(kept);
  EXPECT_EQ(read_file(dir / "victim"), "victim");
  EXPECT_EQ(read_file(dir / "kept"), "kept");
  struct stat st {};
  EXPECT_NE(::lstat((dir / "nowhere").c_str(), &st), 0);
}

// The one-step naming of a new file: only where nothing at all stands
// under the name; a taken name is left as it is, told by EEXIST, for the
// question and the replacing name; a failure gives the code the replacing
// name would give. A file closed unnamed leaves nothing.
TEST_F(Files, NamedOnlyWhereTheNameIsFree) {
  write_file(dir / "victim", "victim");
  ::symlink("victim", (dir / "link").c_str());
  ::symlink("nowhere", (dir / "dangling").c_str());
  ::mkfifo((dir / "fifo").c_str(), 0644);
  ASSERT_EQ(host::change_directory(dir.path).code, 0);
  for (const char* taken : {"plain.bin", "locked.bin", "folder", "link", "dangling", "fifo"}) {
    dos_file f;
    // Creating succeeds although the name is taken, since the entry is not touched until the file
    // is given its name.
    ASSERT_EQ(host::file_create_for(f, taken).code, 0) << taken;
    EXPECT_EQ(host::file_give_name(f, taken).error, EEXIST) << taken;
    host::file_close(f);
  }
  dos_file f;
  ASSERT_EQ(host::file_create_for(f, "new.bin").code, 0);
  EXPECT_EQ(host::file_write(f, "new", 3).count, 3u);
  ASSERT_EQ(host::file_give_name(f, "new.bin").code, 0);
  host::file_close(f);
  dos_file dropped;
  ASSERT_EQ(host::file_create_for(dropped, "dropped.bin").code, 0);
  EXPECT_EQ(host::file_write(dropped, "gone", 4).count, 4u);
  host::file_close(dropped);
  for (const char* failing : {"no-folder/x.bin", ""}) {
    // Each naming call gets its own new file, so neither failure can influence the other. keep is
    // never opened: here no file needs protection from being replaced.
    dos_file absent, replacing, keep;
    ASSERT_EQ(host::file_create_for(absent, failing).code, 0) << failing;
    host::outcome absent_failed = host::file_give_name(absent, failing);
    // EEXIST would tell the caller to ask about replacing, which makes no sense when the name
    // cannot be given at all.
    EXPECT_NE(absent_failed.error, EEXIST) << failing;
    uint16_t code = absent_failed.code;
    ASSERT_EQ(host::file_create_for(replacing, failing).code, 0) << failing;
    EXPECT_EQ(code, host::file_give_name_over(replacing, failing, keep).code) << failing;
    EXPECT_NE(code, 0) << failing;
    host::file_close(absent);
    host::file_close(replacing);
  }
  EXPECT_EQ(host::change_to_parent().error, 0);
  EXPECT_EQ(read_file(dir / "new.bin"), "new");
  EXPECT_EQ(read_file(dir / "plain.bin"), "0123456789");
  EXPECT_EQ(read_file(dir / "victim"), "victim");
  struct stat st {};
  EXPECT_NE(::lstat((dir / "nowhere").c_str(), &st), 0);
  EXPECT_NE(::lstat((dir / "dropped.bin").c_str(), &st), 0);
  // This runs after the handles are closed, so it also covers the files whose naming was refused
  // and the one dropped without a name.
  for (const auto& e : std::filesystem::directory_iterator(dir.path))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

}  // namespace
