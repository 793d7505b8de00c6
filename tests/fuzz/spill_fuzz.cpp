// The fuzz target of imgspill (see spill_case.h for what one input is).
//
//   spill_fuzz FILE|FOLDER...   replays each input file (a folder: every
//                               file in it but README files and hidden
//                               ones), reports each one that fails and
//                               exits 1 if any did; no fuzzer needed.
//   spill_fuzz                  built with afl-clang-fast: the AFL++
//                               persistent target, aborting on a failure so
//                               that the fuzzer keeps the input; built
//                               otherwise: one input from standard input.
//
// Environment: SPILL_FUZZ_DEADLINE_MS (default 10000) bounds one run;
// SPILL_FUZZ_SHOW_OUTPUT=1 shows the program's screen output on standard
// error. The runs take place under TMPDIR (default /tmp).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "replay_inputs.h"
#include "spill_case.h"

// A sanitizer's finding in the child must end it by a signal, so that it
// cannot pass for one of the program's own exit codes. The child ends by
// exit on every run, with blocks the program never frees on purpose. A
// small quarantine keeps the parent small, and so each fork fast.
extern "C" const char* __asan_default_options() {
  return "abort_on_error=1:detect_leaks=0:quarantine_size_mb=16";
}
extern "C" const char* __ubsan_default_options() { return "abort_on_error=1:halt_on_error=1:print_stacktrace=1"; }

#ifdef __AFL_FUZZ_TESTCASE_LEN
__AFL_FUZZ_INIT();
#endif

namespace {

namespace fs = std::filesystem;

spill_fuzz::settings settings_from_environment() {
  spill_fuzz::settings s;
  if (const char* d = std::getenv("SPILL_FUZZ_DEADLINE_MS")) s.deadline_ms = std::max(1, std::atoi(d));
  if (const char* o = std::getenv("SPILL_FUZZ_SHOW_OUTPUT")) s.show_output = std::string(o) == "1";
  return s;
}

int replay(int argc, char** argv, const spill_fuzz::settings& s) {
  std::vector<fs::path> files = fuzz_inputs::inputs_of(argc, argv);
  spill_fuzz::workspace ws = spill_fuzz::open_workspace();
  const int code = fuzz_inputs::replay(
      files, [&](const std::string& input) { return spill_fuzz::run_case(ws, input, s).failure; });
  spill_fuzz::close_workspace(ws);
  return code;
}

void one(const std::string& input, spill_fuzz::workspace& ws, const spill_fuzz::settings& s) {
  spill_fuzz::verdict v = spill_fuzz::run_case(ws, input, s);
  if (v.ok) return;
  std::fprintf(stderr, "spill_fuzz: %s\n", v.failure.c_str());
  std::abort();
}

}  // namespace

int main(int argc, char** argv) {
  spill_fuzz::settings s = settings_from_environment();
  if (argc > 1) return replay(argc, argv, s);

  spill_fuzz::workspace ws = spill_fuzz::open_workspace();
#ifdef __AFL_FUZZ_TESTCASE_LEN
  __AFL_INIT();
  const unsigned char* buf = __AFL_FUZZ_TESTCASE_BUF;
  while (__AFL_LOOP(1000)) {
    std::string input(reinterpret_cast<const char*>(buf), __AFL_FUZZ_TESTCASE_LEN);
    one(input, ws, s);
  }
#else
  one(std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()), ws, s);
  spill_fuzz::close_workspace(ws);
#endif
  return 0;
}
