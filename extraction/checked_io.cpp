/*
 * Wraps file operations so that callers handle no errors: a call returns with its work done or the
 * program ends. Single transfers go through check_read or check_write, which share
 * transfer_report, while seek and close_file rely on check_automatic. fwrite_later collects
 * buffers in a joined_writes, and fwrite_joined sends them in one call, going back to single
 * checked writes when fewer bytes went out than were queued. Two helpers make image text printable
 * and add with wrap-around.
 */
#include "extraction/checked_io.h"

#include "host/console.h"
#include "host/runtime.h"
#include "support/question.h"
#include "support/support.h"

namespace extraction {
namespace {

constexpr std::string_view read_failure = "**** Failure to read file";
constexpr std::string_view disk_full = "**** Disk full writing file";
constexpr std::string_view write_failure = "**** Failure to write file";
constexpr std::string_view dos_error_number = "     DOS error number = {code}";
constexpr std::string_view counts_read = "     Requested {requested} bytes, read {read} bytes";
constexpr std::string_view counts_wrote = "     Requested {requested} bytes, wrote {written} bytes";
constexpr std::string_view error_prefix = "**** ";
constexpr std::string_view positioning = "positioning a file";
constexpr std::string_view closing = "closing a file";

void check_automatic(const host::outcome& result, std::string_view what) {
  // code decides whether the operation failed; error is the number handed to the run-time report.
  if (result.code != 0) host::run_time_error(result.error, what);
}

[[noreturn]] void transfer_report(std::string_view first, uint16_t result, uint16_t requestcount,
                                  std::string_view counts, uint16_t resultcount) {
  support::beep();
  host::console_line(first);
  host::console_line(support::fill(dos_error_number, {std::to_string(result)}));
  host::console_line(support::fill(counts, {std::to_string(requestcount), std::to_string(resultcount)}));
  host::host_exit(1);
}

// The check of a read or write of requestcount bytes that moved
// moved.count: returns when all of them moved without an error; otherwise
// reports (no count after an error) and ends the program.
void check_read(uint16_t requestcount, host::counted<uint16_t> moved) {
  uint16_t result = moved.result.code;
  uint16_t resultcount = result != 0 ? 0 : moved.count;
  // A short read without an error fails too: 512 of 1024 bytes is reported with DOS error number 0
  // and both counts.
  if (result == 0 && requestcount == resultcount) return;
  transfer_report(read_failure, result, requestcount, counts_read, resultcount);
}

void check_write(uint16_t requestcount, host::counted<uint16_t> moved) {
  uint16_t result = moved.result.code;
  uint16_t resultcount = result != 0 ? 0 : moved.count;
  if (result == 0 && requestcount == resultcount) return;
  transfer_report(requestcount != resultcount ? disk_full : write_failure, result, requestcount, counts_wrote,
                  resultcount);
}

}  // namespace

void fread(host::dos_file& file, void* buf, uint16_t count) { check_read(count, host::file_read(file, buf, count)); }

void fwrite(host::dos_file& file, const void* buf, uint16_t count) {
  check_write(count, host::file_write(file, buf, count));
}

void fwrite_later(joined_writes& w, host::dos_file& file, const unsigned char* buf, uint16_t count) {
  // Flushing a full queue keeps the index below max_parts. The file is compared only while parts
  // are queued, since an empty queue may still hold the pointer of an earlier file.
  if (w.parts == joined_writes::max_parts || (w.parts > 0 && w.file != &file)) fwrite_joined(w);
  w.file = &file;
  // Only the pointer is stored, so the buffer must outlive the queue as well as stay unchanged.
  w.data[w.parts] = buf;
  w.count[w.parts] = count;
  ++w.parts;
}

void fwrite_joined(joined_writes& w) {
  if (w.parts == 0) return;
  host::file_part parts[joined_writes::max_parts];
  size_t total = 0;
  for (int i = 0; i < w.parts; ++i) {
    parts[i] = {w.data[i], w.count[i]};
    total += w.count[i];
  }
  int n = w.parts;
  // Empties the queue before writing; data and count stay in place for the recovery below, which
  // uses n instead.
  w.parts = 0;
  size_t written = host::file_write_parts(*w.file, parts, static_cast<size_t>(n)).count;
  if (written == total) return;

  // From the first byte not written on, the writes are made one by one,
  // as they would have been: the part it falls in writes its rest and
  // reports for its whole count; a failure stops the program there.
  int i = 0;
  // Finds the part where writing stopped. With three parts of 1024 and 1500 bytes written, start
  // ends at 1024 and i at 1, so 476 bytes of the second part are already out and 548 remain. The
  // loop stays inside the array because written is below total here.
  size_t start = 0;
  while (start + w.count[i] <= written) start += w.count[i++];
  uint16_t already = static_cast<uint16_t>(written - start);
  host::counted<uint16_t> rest =
      host::file_write(*w.file, w.data[i] + already, static_cast<uint16_t>(w.count[i] - already));
  // Adds the earlier bytes to the rest, so that the check compares against the whole part, as a
  // single fwrite would.
  check_write(w.count[i], {static_cast<uint16_t>(already + rest.count), rest.result});
  for (++i; i < n; ++i) fwrite(*w.file, w.data[i], w.count[i]);
}

void err_msg(std::string_view msg) {
  if (!support::ask_yes_no({std::string(error_prefix) + printable(msg)}, support::continue_prompt,
                           support::answer_echo::as_typed, false))
    host::host_exit(1);
}

void seek(host::dos_file& file, int32_t pos) { check_automatic(host::file_seek(file, pos), positioning); }

void close_file(host::dos_file& file) { check_automatic(host::file_close(file), closing); }

std::string printable(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    // Bytes from 80h up are not caught here, since they may belong to a UTF-8 character.
    if (b < 0x20 || b == 0x7F) {
      shown.push_back('?');
    } else if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0 &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80) {
      shown.push_back('?');  // U+0080-U+009F in UTF-8
      // Skips the second byte, so the pair C2 85 gives one '?', while C2 A9 is kept whole.
      ++i;
    } else {
      shown.push_back(text[i]);
    }
  }
  return shown;
}

int32_t wrapping_add(int32_t a, int32_t b) {
  // Unsigned addition wraps where signed overflow would be undefined: 2147483647 + 1 gives
  // -2147483648.
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

}  // namespace extraction
