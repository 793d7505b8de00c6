#include "extraction/manifest.h"

#include <algorithm>
#include <string_view>

#include "support/checked_io.h"
#include "support/printable.h"
#include "support/support.h"

namespace extraction {
namespace {

constexpr std::string_view not_made = "**** DOS error {code} creating manifest \"{name}\"";
constexpr std::string_view not_completed = "**** DOS error {code} completing manifest \"{name}\"";

}  // namespace

void begin_manifest(manifest& m, const std::string& name) {
  m.given = true;
  m.name = name;
  const host::outcome made = host::replacement_begin(m.file, name);
  if (made.code != 0) support::stop(support::printable(support::fill(not_made, {std::to_string(made.code), name})));
}

void manifest_bytes(manifest& m, const void* data, std::size_t count) {
  if (m.given) support::sha256_update(m.hash, data, count);
}

std::string manifest_line(const std::string& digest, const std::string& path) {
  std::string escaped;
  bool marked = false;
  for (char c : path) {
    if (c == '\\' || c == '\n' || c == '\r') {
      marked = true;
      escaped += '\\';
      escaped += c == '\n' ? 'n' : c == '\r' ? 'r' : '\\';
    } else {
      escaped += c;
    }
  }
  // sha256sum -c reads standard input for the name "-": the file of that
  // name is "./-".
  if (escaped == "-") escaped = "./-";
  return (marked ? "\\" : "") + digest + "  " + escaped + "\n";
}

void manifest_file(manifest& m, const std::string& path) {
  if (!m.given) return;
  const std::string line = manifest_line(support::sha256_hex(m.hash), path);
  m.hash = {};
  for (std::size_t at = 0; at < line.size(); at += 0xFFFF) {
    const std::size_t n = std::min<std::size_t>(0xFFFF, line.size() - at);
    support::fwrite(m.file.file, line.data() + at, static_cast<uint16_t>(n));
  }
}

void finish_manifest(manifest& m) {
  if (!m.given) return;
  const host::outcome done = host::replacement_commit(m.file);
  if (done.code != 0)
    support::stop(support::printable(support::fill(not_completed, {std::to_string(done.code), m.name})));
}

}  // namespace extraction
