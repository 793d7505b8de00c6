/*
 * Runs losetup to attach, resize and detach a loop device. The path doubles as the mark of
 * success: the constructor sets it last, and without it neither set_capacity nor the destructor
 * runs anything.
 */
#include "common/loop_device.h"

#include <unistd.h>

#include "common/run.h"

namespace {

// Looks in fixed places, so the PATH of the test does not matter; empty when none holds an
// executable losetup.
std::string losetup_program() {
  for (const char* p : {"/usr/sbin/losetup", "/sbin/losetup", "/usr/bin/losetup", "/bin/losetup"})
    if (::access(p, X_OK) == 0) return p;
  return {};
}

}  // namespace

std::string loop_devices_unavailable() {
  if (::geteuid() != 0) return "loop devices need root";
  if (::access("/dev/loop-control", F_OK) != 0) return "no /dev/loop-control: loop devices not available";
  if (losetup_program().empty()) return "losetup not installed (util-linux)";
  return {};
}

loop_device::loop_device(const std::string& backing_file, bool read_only) {
  why_not = loop_devices_unavailable();
  if (!why_not.empty()) return;
  // --find picks a free device and --show prints its name, the only way the path is learned here.
  std::vector<std::string> args = {"--find", "--show"};
  if (read_only) args.push_back("--read-only");
  args.push_back(backing_file);
  run_result r = run_program(losetup_program(), args);
  std::string out = r.out;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  if (r.exit_code != 0 || out.empty()) {
    why_not = "losetup failed: " + r.err;
    return;
  }
  path = out;
}

bool loop_device::set_capacity() {
  // The attached test comes first, so losetup is never run with an empty path.
  return attached() && run_program(losetup_program(), {"--set-capacity", path}).exit_code == 0;
}

loop_device::~loop_device() {
  if (!attached()) return;
  // A device that is still busy (a program of the test still has it open) is
  // detached by the kernel once it is closed.
  run_program(losetup_program(), {"--detach", path});
}
