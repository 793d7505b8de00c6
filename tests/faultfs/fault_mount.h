// A faultfs mount for tests: mirrors a backing folder at a mount point and
// fails chosen operations with real kernel errors (see faultfs.c): reads and
// writes that touch chosen 512-byte sectors of any file (EIO), reads of
// flaky sectors that fail only their first tries (EIO), writes stored with
// a byte inverted while reporting success, and the operations
// picked by marks in file names (RDFAIL, WRFAIL, TMFAIL, ATFAIL, NOXATTR,
// CLFAIL).
//
// faultfs runs in the foreground as a child of the test from construction
// to the end of the scope, which unmounts it (fusermount3 -u, or umount as
// root) and waits for it, also when the test fails. Should the test process
// die instead, the kernel sends faultfs SIGTERM and it unmounts itself.
//
//   fault_mount disk(dir / "floppy.img", "1000", "1500-1510");
//   if (!disk.mounted()) GTEST_SKIP() << disk.why_not;
//   fault_mount flaky(dir / "floppy.img", "", "", "20,40-41", 2);  // fail twice, then read
//   fault_mount weak(dir / "floppy.img", {.wrong_write = "100", .wrong_writes = 1});
//   fault_mount caught(dir / "floppy.img", {.hold_read = "1000"});
//   fault_mount turning(dir / "floppy.img", {.fail_read = "40", .turning = true});
//   ... a program reads the floppy: turning.clock() is the seconds it took ...
//   ... a program reads sector 1000: caught.wait_for_hold(), act, caught.release() ...
//   ... FLOPPY_DRIVE_A=disk.file ...
//
//   fault_mount mirror(dir / "backing");
//   if (!mirror.mounted()) GTEST_SKIP() << mirror.why_not;
//   ... files under mirror.mount_point, stored in dir / "backing" ...
//
// Sector lists are faultfs's: sectors and ranges, comma-separated; empty
// for none. A bad list, or an image file or backing folder that cannot be
// opened, throws std::runtime_error: a fault of the test, not a reason to
// skip.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include "common/scratch.h"

// The sector faults of one mount, in faultfs's sector lists.
struct sector_faults {
  std::string fail_read{};    // reads always fail (EIO)
  std::string fail_write{};   // writes always fail (EIO)
  std::string flaky_read{};   // reads fail until each sector has failed flaky_tries times
  unsigned flaky_tries = 1;
  std::string wrong_write{};  // writes report success but store a byte inverted ...
  unsigned wrong_writes = 0;  // ... the first that many writes of each sector; 0: every write
  std::string hold_read{};    // reads wait until the mount's release()
  // The image file turns as a floppy drive (faultfs's --drive): reads take
  // simulated time, shown by clock(); a failing sector costs fail_turns
  // turns. sectors_per_track 0: by the image's size (1.44 MB or 720 KB).
  bool turning = false;
  unsigned sectors_per_track = 0;
  unsigned fail_turns = 3;
};

struct fault_mount {
  // Mirrors the folder that holds image_file, with the sector faults given:
  // reads of fail_read and writes of fail_write always fail, reads of
  // flaky_read fail until each of their sectors has failed flaky_tries
  // times. `file` is image_file as served.
  fault_mount(const std::string& image_file, const std::string& fail_read, const std::string& fail_write,
              const std::string& flaky_read = "", unsigned flaky_tries = 1);
  // The same with any of the sector faults.
  fault_mount(const std::string& image_file, const sector_faults& faults);
  // Mirrors the folder backing, with faults by name only.
  explicit fault_mount(const std::string& backing);
  ~fault_mount();
  fault_mount(const fault_mount&) = delete;
  fault_mount& operator=(const fault_mount&) = delete;

  bool mounted() const { return !mount_point.empty(); }

  // With hold_read: waits (10 s at most) until a read of a held sector is
  // waiting; true when one is. release() lets every held read go on, and
  // no read waits from then on.
  bool wait_for_hold() const;
  void release() const;

  // The read and fsync requests faultfs served so far, in order, as
  // "read OFFSET SIZE ok", "read OFFSET SIZE EIO" (bytes) and "fsync"; a
  // read of a turning drive with the clock at its end after it.
  std::vector<std::string> requests() const;

  // A turning drive's simulated clock, in seconds with nine decimals
  // ("47.800000000"), as faultfs shows it beside the image.
  std::string clock() const;

  scratch_dir dir;          // holds the mount point and faultfs's messages; removed last
  std::string mount_point;  // where the backing folder is served; empty when not mounted
  std::string file;         // the served image file; empty when not mounted or mirroring a folder
  std::string why_not;      // the reason when not mounted
  std::string clock_file;   // where a turning drive's clock is shown; empty when it does not turn

 private:
  std::string point;  // the mount point folder, mounted or not
  pid_t pid = -1;     // faultfs, while it runs
  void start(const std::string& backing, const std::vector<std::string>& fault_options);
  void stop();
};

// Why faultfs cannot be mounted here, or empty when it may be (faultfs
// built, /dev/fuse usable). Mounting may still be refused (a container
// without the right to mount); the constructor then says so.
std::string fault_mounts_unavailable();
