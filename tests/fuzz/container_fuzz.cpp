// The fuzz target of the containers' decoding: hostile container files
// (ImageDisk, TeleDisk in both forms, CopyQM, CPCEMU and extended DSK,
// LDBS, EnCase in segments) opened through media::open_image, as the three
// programs open an image.
//
//   container_fuzz FILE|FOLDER...   replays each input file (a folder:
//                                   every file in it but README files and
//                                   hidden ones), reports each one that
//                                   fails and exits 1 if any did; no
//                                   fuzzer needed.
//   container_fuzz                  built with afl-clang-fast: the AFL++
//                                   persistent target, aborting on a
//                                   failure so that the fuzzer keeps the
//                                   input; built otherwise: one input from
//                                   standard input.
//
// One input is the files of one image (container_input.h): written as
// image.E01, image.E02 ... (the name says nothing to any reader but the
// EnCase one, which finds the segments after the first by it) in a folder
// of their own under TMPDIR (or /tmp), stamped with a time long past, and
// image.E01 opened. A failure is a crash, a hang or a sanitizer's finding
// in this process (a decoder's child that fails is a refusal, not a
// failure); a file of the image changed (bytes, size, modification or
// change time) or a file made beside them; a refusal that is not one line;
// an image taken whose sectors are not those of a floppy type (an EnCase
// medium: whole 512-byte sectors, within the bound), whose status does not
// name each sector read or unreadable, or whose MD5 of the sectors read is
// not theirs.
//
// Environment: CONTAINER_FUZZ_TALLY names a file to which the failure of
// each decoder's child (as the refusal names it: "killed by signal 11",
// ...) is added as a line, for a campaign's count of them, and each
// failure of the target's own checks as "finding: WHAT".
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "container_input.h"
#include "media/floppy_types.h"
#include "media/image.h"
#include "media/ddrescue_map.h"
#include "replay_inputs.h"
#include "support/hashes.h"

extern "C" const char* __asan_default_options() { return "abort_on_error=1:detect_leaks=0"; }
extern "C" const char* __ubsan_default_options() { return "abort_on_error=1:halt_on_error=1:print_stacktrace=1"; }

#ifdef __AFL_FUZZ_TESTCASE_LEN
__AFL_FUZZ_INIT();
#endif

namespace {

namespace fs = std::filesystem;

// The bound of an image's sectors, as dsksnap and dskpour give it.
constexpr int64_t memory_bytes = media::largest_floppy_bytes;

using container_input::files_of;
using container_input::input_file_name;

struct stamp {
  off_t size = 0;
  timespec modified{}, changed{};
};

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// The folder of the runs, emptied for each, and the tally's descriptor
// (-1: none).
struct workspace {
  fs::path dir;
  int tally = -1;
};

workspace open_workspace() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/container_fuzz.XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("container_fuzz: mkdtemp");
    std::exit(2);
  }
  workspace ws{pattern};
  if (const char* tally = std::getenv("CONTAINER_FUZZ_TALLY"); tally != nullptr && *tally != '\0') {
    ws.tally = ::open(tally, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (ws.tally < 0) {
      std::perror("container_fuzz: opening the tally");
      std::exit(2);
    }
  }
  return ws;
}

std::set<std::string> entries(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

bool is_hex_digest(const std::string& s) {
  return s.size() == 32 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// What is wrong with the image opened from files (the input's), "" when
// nothing is.
std::string check_opening(const workspace& ws, const std::vector<std::string_view>& files) {
  for (const auto& e : fs::directory_iterator(ws.dir)) fs::remove_all(e.path());
  std::vector<stamp> before(files.size());
  for (size_t k = 0; k < files.size(); ++k) {
    const std::string path = ws.dir / input_file_name(k);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, files[k].data(), files[k].size()) != static_cast<ssize_t>(files[k].size())) {
      std::perror("container_fuzz: writing an input file");
      std::exit(2);
    }
    const timespec long_past[2] = {{946684800, 0}, {946684800, 0}};  // 2000-01-01
    struct stat st {};
    if (::futimens(fd, long_past) != 0 || ::fstat(fd, &st) != 0 || ::close(fd) != 0) {
      std::perror("container_fuzz: stamping an input file");
      std::exit(2);
    }
    before[k] = {st.st_size, st.st_mtim, st.st_ctim};
  }
  const std::set<std::string> made = entries(ws.dir);

  media::image img;
  const media::image_opening opening = media::open_image(img, ws.dir / input_file_name(0), memory_bytes);
  std::string why;
  if (opening.refusal == media::image_refusal::container ||
      opening.refusal == media::image_refusal::decoder_failed) {
    if (opening.why.empty() || opening.why.find('\n') != std::string::npos)
      why = "a refusal that is not one line: \"" + opening.why + "\"";
    if (opening.refusal == media::image_refusal::decoder_failed && ws.tally >= 0) {
      const std::string line = opening.why + "\n";
      (void)!::write(ws.tally, line.data(), line.size());
    }
  } else if (opening.refusal != media::image_refusal::none) {
    if (!(opening.refusal == media::image_refusal::empty && files[0].empty()))
      why = "refused as no container is: " + std::to_string(static_cast<int>(opening.refusal));
  } else if (!img.container.empty()) {
    const media::image_size size = media::image_bytes(img);
    const int64_t bytes = size.bytes;
    bool floppy = false;
    for (const media::floppy_type& t : media::floppy_types)
      floppy = floppy || bytes == int64_t{t.nominal} * media::map_sector_bytes;
    const bool ewf = img.container == "EnCase image";
    if (size.failed)
      why = "an image that cannot be sized";
    else if (ewf ? bytes <= 0 || bytes % media::map_sector_bytes != 0 || bytes > memory_bytes : !floppy)
      why = img.container + " of " + std::to_string(bytes) + " bytes taken";
    else if (static_cast<int64_t>(img.recorded.size()) * media::map_sector_bytes != bytes ||
             std::any_of(img.recorded.begin(), img.recorded.end(), [](media::sector_status s) {
               return s != media::sector_status::finished && s != media::sector_status::bad_sector;
             }))
      why = "a status of " + std::to_string(img.recorded.size()) + " sectors, not each read or unreadable";
    else if (!ewf ? !img.stored_md5.empty() || !img.read_md5.empty()
                  : !is_hex_digest(img.read_md5) || (!img.stored_md5.empty() && !is_hex_digest(img.stored_md5)))
      why = "MD5s \"" + img.stored_md5 + "\" stored and \"" + img.read_md5 + "\" read";
    else if (ewf) {
      support::hashing md5 = support::begin_hashing(support::hash_md5);
      std::vector<unsigned char> piece(32768);
      for (int64_t at = 0; at < bytes; at += static_cast<int64_t>(piece.size())) {
        const uint16_t count = static_cast<uint16_t>(std::min<int64_t>(bytes - at, piece.size()));
        if (media::read_image(img, static_cast<int32_t>(at), piece.data(), count)) {
          why = "a read of the decoded sectors that failed";
          break;
        }
        support::hash_bytes(md5, piece.data(), count);
      }
      if (why.empty() && support::hex(support::finish_hashing(md5).md5) != img.read_md5)
        why = "an MD5 read that is not the sectors'";
    }
  }
  // A refused image is left open by open_image (the programs stop then).
  if (img.file.fd >= 0 && media::close_image(img) && why.empty()) why = "a close of the image that failed";
  if (!why.empty()) return why;

  if (entries(ws.dir) != made) return "a file made beside the image";
  for (size_t k = 0; k < files.size(); ++k) {
    const std::string path = ws.dir / input_file_name(k);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return input_file_name(k) + " is gone";
    if (st.st_size != before[k].size || !same_time(st.st_mtim, before[k].modified) ||
        !same_time(st.st_ctim, before[k].changed))
      return input_file_name(k) + " was changed (its size or times)";
    if (fuzz_inputs::read_input(path) != files[k]) return input_file_name(k) + " was changed (its bytes)";
  }
  return "";
}

void one(const workspace& ws, std::string_view input) {
  const std::string why = check_opening(ws, files_of(input));
  if (why.empty()) return;
  std::fprintf(stderr, "container_fuzz: %s\n", why.c_str());
  // The fuzzer keeps the input, not what the target said of it.
  if (ws.tally >= 0) {
    const std::string line = "finding: " + why + "\n";
    (void)!::write(ws.tally, line.data(), line.size());
  }
  std::abort();
}

}  // namespace

int main(int argc, char** argv) {
  const workspace ws = open_workspace();
  int code = 0;
  if (argc > 1) {
    code = fuzz_inputs::replay(fuzz_inputs::inputs_of(argc, argv),
                               [&](const std::string& input) { return check_opening(ws, files_of(input)); });
  } else {
#ifdef __AFL_FUZZ_TESTCASE_LEN
    __AFL_INIT();
    const unsigned char* buf = __AFL_FUZZ_TESTCASE_BUF;
    // One input a process: a decoder that damages this process's memory
    // without stopping it must not have the crash blamed on a later input.
    // The workspace is that of every process the fuzzer starts: it stays
    // (scripts/fuzz runs each instance under a TMPDIR it removes).
    // The input is copied out of the fuzzer's shared memory, which the
    // decoder's child inherits writable: a child that writes through a
    // wild pointer must not change what the checks compare the files with.
    while (__AFL_LOOP(1)) one(ws, std::string(reinterpret_cast<const char*>(buf), __AFL_FUZZ_TESTCASE_LEN));
    return 0;
#else
    one(ws, std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()));
#endif
  }
  std::error_code ignored;
  fs::remove_all(ws.dir, ignored);
  return code;
}
