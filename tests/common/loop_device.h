// A loop device over an image file, for tests that need a real block device
// as a floppy drive. Attached with losetup on construction, detached at the
// end of its scope.
//
// Loop devices need root and /dev/loop-control; when either is missing, or
// losetup fails, the device is not attached and why_not says why, so that a
// test can skip:
//
//   loop_device loop(dir / "disk.img");
//   if (!loop.attached()) GTEST_SKIP() << loop.why_not;
#pragma once

#include <string>

struct loop_device {
  // read_only: the device refuses every write, like a write-protected floppy.
  explicit loop_device(const std::string& backing_file, bool read_only = false);
  ~loop_device();
  loop_device(const loop_device&) = delete;
  loop_device& operator=(const loop_device&) = delete;

  bool attached() const { return !path.empty(); }

  // Makes the device take the present size of its backing file (losetup
  // --set-capacity): a backing file emptied meanwhile leaves a device of no
  // size, a drive whose medium is taken out. True on success.
  bool set_capacity();

  std::string path;     // e.g. /dev/loop3; empty when not attached
  std::string why_not;  // the reason when not attached
};

// Why loop devices cannot be used here, or empty when they can (root and
// /dev/loop-control present). Does not attach anything.
std::string loop_devices_unavailable();
