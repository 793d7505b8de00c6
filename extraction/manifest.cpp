/*
 * Vets the names of output files and writes the checksum manifest. check_output_name runs an
 * ordered chain of tests that leaves a reason for refusal, or nothing, and stops the run when
 * there is one; check_manifest_name is the same check with the option fixed. begin_manifest opens
 * a replacement file, manifest_file adds a line to it for each call, and finish_manifest commits
 * it under the final name. The given flag, set by begin_manifest, is what makes the later two
 * return at once in a run without a manifest.
 */
#include "extraction/manifest.h"

#include <string_view>

#include "extraction/stops.h"
#include "media/ddrescue_map.h"
#include "media/ewf.h"
#include "support/printable.h"
#include "support/support.h"

namespace extraction {
namespace {

constexpr std::string_view output_kind = "manifest";
constexpr std::string_view refused = "**** {option} \"{name}\" {why}";
constexpr std::string_view is_image = "is the floppy image file";
constexpr std::string_view is_segment = "is a segment of the EnCase image";
constexpr std::string_view is_map = "is the map file";
constexpr std::string_view is_map_beside = "is the rescue map beside the image";
constexpr std::string_view is_folder = "is a folder";
constexpr std::string_view is_special = "is neither a regular file nor a new name";
// Where it lies in the extraction folder, the way out is said too.
constexpr std::string_view in_current_folder =
    "lies in the extraction folder (the current one without -C): name a file outside it or extract with -C FOLDER";
constexpr std::string_view in_folder = "lies in the extraction folder \"{folder}\": name a file outside it";

}  // namespace

void check_manifest_name(const std::string& name, const std::string& image, const std::string& map,
                         bool extracting, const std::string& folder) {
  check_output_name("--manifest", name, image, map, extracting, folder);
}

// An empty map skips the map test, and an empty folder stands for the current one. The folder
// counts only when extracting.
void check_output_name(const char* option, const std::string& name, const std::string& image,
                       const std::string& map, bool extracting, const std::string& folder) {
  const host::name_status status = host::look_at_name(name);
  std::string why;
  using kind = host::name_status::kind;
  // The first test that matches gives the reason. A name ending in a slash is refused as a folder
  // even where nothing exists yet, so "out/" fails while a new name "out" goes on to the later
  // tests.
  if (status.what == kind::folder || (!name.empty() && name.back() == '/'))
    why = is_folder;
  else if (status.what != kind::regular && status.what != kind::absent && status.what != kind::unknown)
    why = is_special;
  else if (host::same_file(status, image))
    why = is_image;
  else if (!map.empty() && host::same_file(status, map))
    why = is_map;
  else if (host::same_file(status, media::map_name_beside(image)))
    why = is_map_beside;
  else if (media::is_later_segment_name(name, image))
    why = is_segment;
  else if (extracting && host::name_within_folder(name, folder.empty() ? std::string(".") : folder))
    why = folder.empty() ? std::string(in_current_folder) : support::fill(in_folder, {folder});
  if (!why.empty()) stop(support::printable(support::fill(refused, {option, name, why})));
}

void begin_manifest(manifest& m, const std::string& name) {
  m.given = true;
  m.name = name;
  begin_output_or_stop(m.file, name, output_kind);
}

// For the path "-" the result is the digest, two spaces, "./-" and a newline. A path marked by the
// escaping gets its backslash before the digest.
std::string manifest_line(const std::string& digest, const std::string& path) {
  support::checksum_name escaped = support::checksum_file_name(path);
  // sha256sum -c reads standard input for the name "-": the file of that
  // name is "./-".
  if (escaped.text == "-") escaped.text = "./-";
  return (escaped.marked ? "\\" : "") + digest + "  " + escaped.text + "\n";
}

void manifest_file(manifest& m, const std::string& path, const support::digests& d) {
  if (!m.given) return;
  const std::string line = manifest_line(support::hex(d.sha256), path);
  write_or_stop(m.file.file, line.data(), line.size());
}

void finish_manifest(manifest& m) {
  if (!m.given) return;
  commit_output_or_stop(m.file, m.name, output_kind);
}

}  // namespace extraction
