/*
 * Ends the program when an operation on the image or an output file fails. The helpers return only
 * on success; a failure becomes either message lines passed to stop, which exits with status 1, or
 * a run-time error report.
 */
#include "extraction/stops.h"

#include "host/console.h"
#include "host/runtime.h"
#include "support/printable.h"
#include "support/support.h"
#include "support/transfer_report.h"

namespace extraction {
namespace {

// The placeholders are filled by position, so their order must match the value lists passed to
// support::fill below.
constexpr std::string_view not_made = "**** DOS error {code} creating {what} \"{name}\"";
constexpr std::string_view not_completed = "**** DOS error {code} completing {what} \"{name}\"";

}  // namespace

void stop(const std::vector<std::string>& lines) {
  support::beep();
  for (const std::string& line : lines) host::console_line(line);
  host::host_exit(1);
}

void stop(std::string_view line) { stop(std::vector<std::string>{std::string(line)}); }

void stop_at(const media::image_failure& f) {
  // A failure without lines of its own is reported by its error and what was being done.
  if (f.lines.empty()) host::run_time_error(f.error, f.doing);
  stop(f.lines);
}

void stop_at(const fat::failure& f) {
  // A failed image read beneath the failure takes precedence over the failure's own lines.
  if (f.read) stop_at(*f.read);
  stop(f.lines);
}

void read_or_stop(media::image& img, int64_t offset, void* buf, std::size_t count) {
  if (const std::optional<media::image_failure> failed = media::read_image(img, offset, buf, count)) stop_at(*failed);
}

void close_image_or_stop(media::image& img) {
  if (const std::optional<media::image_failure> failed = media::close_image(img)) stop_at(*failed);
}

void check_write(host::dos_file& file, std::size_t requested, host::counted<std::size_t> moved) {
  // Both tests are needed: a write of 512 bytes that moves 300 with code 0 still stops the
  // program.
  if (moved.result.code == 0 && moved.count == requested) return;
  // This must precede stop, which does not come back here.
  host::file_keep_written(file);
  stop(support::write_report(moved.result.code, requested, moved.count));
}

void write_or_stop(host::dos_file& file, const void* buf, std::size_t count) {
  const host::file_part whole{buf, count};
  check_write(file, count, host::file_write_parts(file, &whole, 1));
}

void close_or_stop(host::dos_file& file) {
  const host::outcome closed = host::file_close(file);
  if (closed.code != 0) host::run_time_error(closed.error, "closing a file");
}

void begin_output_or_stop(host::replacement_file& f, const std::string& name, std::string_view what) {
  const host::outcome made = host::replacement_begin(f, name);
  // The name is filled in first, so that printable covers it too.
  if (made.code != 0)
    stop(support::printable(support::fill(not_made, {std::to_string(made.code), what, name})));
}

void commit_output_or_stop(host::replacement_file& f, const std::string& name, std::string_view what) {
  const host::outcome done = host::replacement_commit(f);
  if (done.code != 0)
    stop(support::printable(support::fill(not_completed, {std::to_string(done.code), what, name})));
}

}  // namespace extraction
