// A faultfs mount for tests: serves an image file as the regular file
// <mount point>/disk and fails reads and writes of chosen 512-byte sectors
// with a real I/O error (EIO) from the kernel.
//
// faultfs runs in the foreground as a child of the test from construction
// to the end of the scope, which unmounts it (fusermount3 -u, or umount as
// root) and waits for it, also when the test fails. Should the test process
// die instead, the kernel sends faultfs SIGTERM and it unmounts itself.
//
//   fault_mount disk(dir / "floppy.img", "1000", "1500-1510");
//   if (!disk.mounted()) GTEST_SKIP() << disk.why_not;
//   ... FLOPPY_DRIVE_A=disk.file ...
//
// Sector lists are faultfs's: sectors and ranges, comma-separated; empty
// for none. A bad list or an image file that cannot be opened throws
// std::runtime_error: a fault of the test, not a reason to skip.
#pragma once

#include <string>
#include <sys/types.h>

#include "common/scratch.h"

struct fault_mount {
  fault_mount(const std::string& image_file, const std::string& fail_read, const std::string& fail_write);
  ~fault_mount();
  fault_mount(const fault_mount&) = delete;
  fault_mount& operator=(const fault_mount&) = delete;

  bool mounted() const { return !file.empty(); }

  scratch_dir dir;      // holds the mount point and faultfs's messages; removed last
  std::string file;     // the served file; empty when not mounted
  std::string why_not;  // the reason when not mounted

 private:
  std::string mount_point;
  pid_t pid = -1;  // faultfs, while it runs
  void stop();
};

// Why faultfs cannot be mounted here, or empty when it may be (faultfs
// built, /dev/fuse usable). Mounting may still be refused (a container
// without the right to mount); the constructor then says so.
std::string fault_mounts_unavailable();
