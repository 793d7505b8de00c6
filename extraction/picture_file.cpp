/*
 * Opens the picture's replacement file early in a run and, at the end, builds the SVG in memory,
 * writes it and commits it.
 */
#include "extraction/picture_file.h"

#include <string_view>

#include "extraction/stops.h"

namespace extraction {
namespace {

constexpr std::string_view output_kind = "picture";

}  // namespace

void begin_picture_file(picture_file& f, const std::string& name) {
  f.given = true;
  f.name = name;
  begin_output_or_stop(f.file, name, output_kind);
}

void finish_picture_file(picture_file& f, const fat::fat_table& t, const std::string& image) {
  if (!f.given) return;
  // The FAT completes the picture first, since the SVG is drawn from it.
  fat::finish_picture(f.picture, t);
  const std::string svg = fat::picture_svg(f.picture, {image});
  write_or_stop(f.file.file, svg.data(), svg.size());
  commit_output_or_stop(f.file, f.name, output_kind);
}

}  // namespace extraction
