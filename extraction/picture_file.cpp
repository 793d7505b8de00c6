#include "extraction/picture_file.h"

#include <string_view>

#include "extraction/stops.h"
#include "support/printable.h"
#include "support/support.h"

namespace extraction {
namespace {

constexpr std::string_view not_made = "**** DOS error {code} creating picture \"{name}\"";
constexpr std::string_view not_completed = "**** DOS error {code} completing picture \"{name}\"";

}  // namespace

void begin_picture_file(picture_file& f, const std::string& name) {
  f.given = true;
  f.name = name;
  const host::outcome made = host::replacement_begin(f.file, name);
  if (made.code != 0) stop(support::printable(support::fill(not_made, {std::to_string(made.code), name})));
}

void finish_picture_file(picture_file& f, const fat::fat_table& t, const std::string& image) {
  if (!f.given) return;
  fat::finish_picture(f.picture, t);
  const std::string svg = fat::picture_svg(f.picture, {image});
  write_or_stop(f.file.file, svg.data(), svg.size());
  const host::outcome done = host::replacement_commit(f.file);
  if (done.code != 0)
    stop(support::printable(support::fill(not_completed, {std::to_string(done.code), f.name})));
}

}  // namespace extraction
