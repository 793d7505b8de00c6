#include "media/described.h"

#include <string_view>
#include <vector>

#include "host/confined.h"
#include "media/decoding.h"
#include "media/libraries.h"

namespace media {
namespace {

// The longest description taken: a line of a screen or two.
constexpr size_t longest_description = 400;

}  // namespace

std::string describe_bytes(const unsigned char* bytes, size_t count) {
  host::confined_limits limits;
  limits.memory_bytes = 256 << 20;
  limits.cpu_seconds = 10;
  limits.wall_seconds = 30;
  limits.output_bytes = longest_description;
  magic_t cookie = nullptr;
  const host::confined_end end = host::run_confined(
      {}, limits,
      [&] {
        // The database is read here, before the filter: the library opens
        // its own files.
        const libmagic_calls& m = libmagic().calls;
        if (!libmagic().refusal.empty()) return;
        cookie = m.magic_open(MAGIC_NONE);
        if (cookie != nullptr && m.magic_load(cookie, nullptr) != 0) cookie = nullptr;
      },
      [&](host::confined_channel& channel) {
        if (cookie == nullptr) return;
        // The bytes are the parent's, in the child's copy of its memory.
        const char* said = libmagic().calls.magic_buffer(cookie, bytes, count);
        if (said == nullptr) return;
        const std::string_view text(said);
        (void)host::confined_send(channel, text.data(), std::min(text.size(), longest_description));
      });
  if (end.how != host::confined_how::finished) return {};
  const std::string text(end.output.begin(), end.output.end());
  if (text.empty() || !one_line_of_text(text)) return {};
  return text;
}

}  // namespace media
