// The fuzz target of the rescue map reader (media/ddrescue_map.h).
//
//   map_fuzz FILE|FOLDER...   replays each input file (a folder: every file
//                             in it but README files and hidden ones),
//                             reports each one that fails and exits 1 if
//                             any did; no fuzzer needed.
//   map_fuzz                  built with afl-clang-fast: the AFL++
//                             persistent target, aborting on a failure so
//                             that the fuzzer keeps the input; built
//                             otherwise: one input from standard input.
//
// One input: byte 0 picks the floppy (its value modulo 8, 160 KB to
// 2.88 MB), bytes 1 and 2 the size of an image of it (floppy × byte 1 /
// 255 + byte 2, at most the floppy's size); the rest is the map's text.
// The text is read as the map of that floppy (dsksnap's reading) and as
// the map beside that image (imgspill's). A failure is a sanitizer's
// finding, or a reading that breaks the reader's contract: a refused text
// that changed the map; a map taken whose sectors do not cover the floppy,
// or that does not read back the same from the text written of it; an
// image's map shorter than the image or with sectors past its end read.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "media/ddrescue_map.h"
#include "replay_inputs.h"

extern "C" const char* __asan_default_options() { return "abort_on_error=1:detect_leaks=0"; }
extern "C" const char* __ubsan_default_options() { return "abort_on_error=1:halt_on_error=1:print_stacktrace=1"; }

#ifdef __AFL_FUZZ_TESTCASE_LEN
__AFL_FUZZ_INIT();
#endif

namespace {

constexpr int64_t floppy_sectors[] = {320, 360, 640, 720, 1440, 2400, 2880, 5760};

// The map's fields, for comparing two readings.
bool same(const media::rescue_map& a, const media::rescue_map& b) {
  return a.current_pos == b.current_pos && a.current_status == b.current_status &&
         a.current_pass == b.current_pass && a.sectors == b.sectors;
}

// What is wrong with the readings of one input; "" when nothing is.
std::string check(std::string_view input) {
  if (input.size() < 3) return "";
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(input[i]); };
  const int64_t floppy = floppy_sectors[byte(0) % 8] * media::map_sector_bytes;
  const int64_t image = std::min(floppy, floppy * byte(1) / 255 + byte(2));
  const std::string_view text = input.substr(3);
  const media::sector_statuses untouched(9, media::sector_status::non_scraped);

  media::rescue_map m;
  m.sectors = untouched;
  media::map_refusal why = media::parse_map(text, floppy, m);
  if (why) {
    if (m.sectors != untouched) return "parse_map refused the map (" + *why + ") but changed it";
  } else {
    if (static_cast<int64_t>(m.sectors.size()) * media::map_sector_bytes != floppy)
      return "parse_map took a map of " + std::to_string(m.sectors.size()) + " sectors for " +
             std::to_string(floppy) + " bytes";
    if (m.current_pos < 0 || m.current_pos > floppy || m.current_pass < 0)
      return "parse_map took a status line out of range";
    for (media::sector_status s : m.sectors)
      if (s > media::sector_status::finished)
        return "parse_map took a sector status of " + std::to_string(static_cast<int>(s));
    media::rescue_map back;
    const media::map_refusal again = media::parse_map(media::map_text(m, {"fuzz"}), floppy, back);
    if (again) return "the text written of a map taken is refused: " + *again;
    if (!same(m, back)) return "the text written of a map taken reads back otherwise";
  }

  media::rescue_map i;
  i.sectors = untouched;
  why = media::parse_image_map(text, image, i);
  if (why) {
    if (i.sectors != untouched) return "parse_image_map refused the map (" + *why + ") but changed it";
    return "";
  }
  const int64_t covered = static_cast<int64_t>(i.sectors.size()) * media::map_sector_bytes;
  const int64_t limit = std::max(image, media::largest_floppy_bytes);
  if (covered < image || covered - media::map_sector_bytes >= limit)
    return "parse_image_map took " + std::to_string(i.sectors.size()) + " sectors for an image of " +
           std::to_string(image) + " bytes";
  const size_t first_past = static_cast<size_t>(image / media::map_sector_bytes);
  for (size_t k = first_past; covered > image && k < i.sectors.size(); ++k)
    if (i.sectors[k] == media::sector_status::finished)
      return "parse_image_map took sector " + std::to_string(k) + " past the image's end as read";
  return "";
}

void one(std::string_view input) {
  std::string why = check(input);
  if (why.empty()) return;
  std::fprintf(stderr, "map_fuzz: %s\n", why.c_str());
  std::abort();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) return fuzz_inputs::replay(fuzz_inputs::inputs_of(argc, argv), check);
#ifdef __AFL_FUZZ_TESTCASE_LEN
  __AFL_INIT();
  const unsigned char* buf = __AFL_FUZZ_TESTCASE_BUF;
  while (__AFL_LOOP(100000)) one(std::string_view(reinterpret_cast<const char*>(buf), __AFL_FUZZ_TESTCASE_LEN));
#else
  one(std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()));
#endif
  return 0;
}
