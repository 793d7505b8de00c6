#include "media/compressed.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "media/decoding.h"
#include "media/libraries.h"

namespace media {
namespace {

// The largest image a compressed file may hold, written to the temporary
// file: beyond every size the program reads.
constexpr int64_t most_decompressed_bytes = int64_t{8} << 30;

// The names the child's opens find its two files under.
constexpr const char* input_name = "compressed";
constexpr const char* output_name = "decompressed";

// What the child sends (decoding.h: put_number, stream_reader): a start
// mark; how it ended ('r' refused, 'm' the bytes follow, 'f' they are in
// the output file); the refusal's length and text; the bytes' count (64
// bits) and, for 'm', the bytes.
constexpr char start_mark[4] = {'C', 'M', 'P', '1'};

struct mark {
  std::string_view bytes;
  const char* name;
};
constexpr mark marks[] = {
    {{"\x1f\x8b", 2}, "gzip"},
    {{"\xfd" "7zXZ\0", 6}, "xz"},
    {{"\x28\xb5\x2f\xfd", 4}, "zstd"},
    {{"BZh", 3}, "bzip2"},
    {{"PK\x03\x04", 4}, "zip"},
};

// The head of what the child sends: how it ended, its refusal, the count
// of bytes.
std::string head_of(char how, std::string why, uint64_t total) {
  if (why.size() > longest_refusal) why.resize(longest_refusal);
  std::string s(start_mark, sizeof start_mark);
  s += how;
  put_number(s, static_cast<uint32_t>(why.size()));
  s += why;
  put_number(s, total);
  return s;
}

void send_refusal(host::confined_channel& channel, const std::string& why) {
  const std::string s = head_of('r', why, 0);
  (void)host::confined_send(channel, s.data(), s.size());
}

// The child's work: the file decompressed, held up to memory_bytes, then
// written to the output file.
void decompress_here(host::confined_channel& channel, bool zip, int64_t memory_bytes) {
  const libarchive_calls& a = libarchive().calls;
  archive* ar = a.archive_read_new();
  if (ar == nullptr) return send_refusal(channel, "libarchive has no memory for it");
  if (zip) {
    (void)a.archive_read_support_format_zip(ar);
  } else {
    (void)a.archive_read_support_filter_gzip(ar);
    (void)a.archive_read_support_filter_xz(ar);
    (void)a.archive_read_support_filter_zstd(ar);
    (void)a.archive_read_support_filter_bzip2(ar);
    (void)a.archive_read_support_format_raw(ar);
  }
  const auto refused = [&](const std::string& what) {
    const char* said = a.archive_error_string(ar);
    send_refusal(channel, what + (said != nullptr ? std::string(": ") + said : std::string()));
  };
  if (a.archive_read_open_filename(ar, input_name, 1 << 16) != ARCHIVE_OK) return refused("it cannot be decompressed");
  // A zip archive: its one regular file, whatever folders it holds.
  archive_entry* entry = nullptr;
  for (;;) {
    const int r = a.archive_read_next_header(ar, &entry);
    if (r == ARCHIVE_EOF) return send_refusal(channel, "it holds no file");
    if (r < ARCHIVE_WARN) return refused("it cannot be decompressed");
    if (!zip || a.archive_entry_filetype(entry) == AE_IFREG) break;
    (void)a.archive_read_data_skip(ar);
  }
  std::vector<unsigned char> held;
  host::dos_file out;
  bool in_file = false;
  uint64_t total = 0;
  std::vector<unsigned char> block(1 << 20);
  for (;;) {
    const la_ssize_t n = a.archive_read_data(ar, block.data(), block.size());
    if (n < 0) return refused("it cannot be decompressed");
    if (n == 0) break;
    total += static_cast<uint64_t>(n);
    if (!in_file && static_cast<int64_t>(held.size()) + n <= memory_bytes) {
      held.insert(held.end(), block.data(), block.data() + n);
      continue;
    }
    if (!in_file) {
      if (host::file_open(out, output_name, host::open_mode::read_write).code != 0)
        return send_refusal(channel, "its temporary file cannot be opened");
      const host::file_part part{held.data(), held.size()};
      if (host::file_write_parts(out, &part, 1).count != held.size())
        return send_refusal(channel, "its temporary file cannot be written");
      std::vector<unsigned char>().swap(held);
      in_file = true;
    }
    const host::file_part part{block.data(), static_cast<size_t>(n)};
    if (host::file_write_parts(out, &part, 1).count != static_cast<size_t>(n))
      return send_refusal(channel, "its temporary file cannot be written");
  }
  if (zip) {
    for (;;) {
      const int r = a.archive_read_next_header(ar, &entry);
      if (r == ARCHIVE_EOF) break;
      if (r < ARCHIVE_WARN) return refused("it cannot be decompressed");
      if (a.archive_entry_filetype(entry) == AE_IFREG) return send_refusal(channel, "it holds more than one file");
    }
  }
  const std::string s = head_of(in_file ? 'f' : 'm', {}, total);
  if (host::confined_send(channel, s.data(), s.size()).code != 0) return;
  if (!in_file) (void)host::confined_send(channel, held.data(), held.size());
}

}  // namespace

std::string compression_of(const unsigned char* head, size_t count) {
  for (const mark& m : marks)
    if (count >= m.bytes.size() && std::memcmp(head, m.bytes.data(), m.bytes.size()) == 0) return m.name;
  return {};
}

decompressed decompress(const host::dos_file& f, const std::string& compression, int64_t memory_bytes) {
  decompressed d;
  // Read by the child from the user's file itself as it decompresses, not
  // from a copy: memory holds no more of it than libarchive's blocks.
  if (!host::file_is_regular(f)) {
    d.refusal = "it is not a regular file";
    return d;
  }
  if (host::temporary_file_create(d.file).code != 0) {
    d.refusal = "no temporary file can be made for it in $TMPDIR";
    return d;
  }
  const std::vector<host::confined_file> files = {{input_name, nullptr, false, false, &f},
                                                  {output_name, &d.file, true, false}};
  host::confined_limits limits;
  limits.memory_bytes = memory_bytes + (int64_t{512} << 20);
  limits.cpu_seconds = 600;
  limits.wall_seconds = 1200;
  limits.output_bytes = static_cast<size_t>(memory_bytes) + 4096;
  limits.file_bytes = most_decompressed_bytes;
  const bool zip = compression == "zip";
  std::string not_loaded;
  host::confined_end end = host::run_confined(
      files, limits,
      [&] {
        if (!libarchive().refusal.empty()) not_loaded = libarchive().refusal;
      },
      [&](host::confined_channel& channel) {
        if (!not_loaded.empty()) return send_refusal(channel, not_loaded);
        decompress_here(channel, zip, memory_bytes);
      });
  if (end.how == host::confined_how::not_started) {
    confined_refusal r = not_started_refusal(end, "decompressed");
    d.refusal = std::move(r.refusal);
    d.failure = std::move(r.failure);
    return d;
  }
  if (end.how != host::confined_how::finished) {
    d.failure = confined_failure(end, limits);
    return d;
  }
  stream_reader r{end.output};
  const char* mark = r.bytes(sizeof start_mark);
  const char how = r.take<char>();
  const uint32_t refusal_bytes = r.take<uint32_t>();
  const char* refusal = refusal_bytes <= longest_refusal ? r.bytes(refusal_bytes) : nullptr;
  const uint64_t total = r.take<uint64_t>();
  if (!r.ok || refusal == nullptr || std::memcmp(mark, start_mark, sizeof start_mark) != 0) {
    d.failure = "it sent a malformed result";
    return d;
  }
  const size_t data_at = r.at;
  const std::vector<unsigned char>& s = end.output;
  if (how == 'r') {
    const std::string why(refusal, refusal_bytes);
    if (!one_line_of_text(why) || data_at != s.size()) {
      d.failure = "it sent a malformed result";
      return d;
    }
    d.refusal = why;
    return d;
  }
  if (how == 'm' && total <= static_cast<uint64_t>(memory_bytes) && s.size() - data_at == total) {
    // The bytes kept where they arrived: only the head before them goes.
    d.bytes = std::move(end.output);
    d.bytes.erase(d.bytes.begin(), d.bytes.begin() + static_cast<std::ptrdiff_t>(data_at));
    d.file = host::memory_file();
    return d;
  }
  if (how == 'f' && data_at == s.size() && total > static_cast<uint64_t>(memory_bytes) &&
      host::memory_file_bytes(d.file) == static_cast<int64_t>(total)) {
    d.in_file = true;
    return d;
  }
  d.failure = "it sent a malformed result";
  return d;
}

}  // namespace media
