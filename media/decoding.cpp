/*
 * Runs a decoder or an encoder in a confined child and turns what comes back into a result, a
 * refusal or a failure. On the decoding side the child sends one stream, either through
 * send_decoded or as send_head, the data and send_tail; decode_confined collects it and
 * take_stream checks it field by field before filling the result. Writer and reader share no
 * description of the stream but the order and width of their fields, so both must change together.
 * Encoding goes the other way round: the encoded bytes come back in a memory file, and the channel
 * carries only the text of an error.
 */
#include "media/decoding.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "media/floppy_types.h"
#include "media/ddrescue_map.h"
#include "support/hashes.h"

namespace media {
namespace {

// The stream a decoder sends: a start mark; the refusal's length and text;
// cylinders, heads and sectors (32 bits each); the lengths of the data and
// of the status (64 bits each); whether an MD5 is stored (a byte) and its
// 16 bytes; the data; the status; an end mark. In the machine's own byte
// order: both ends are the same program.
constexpr char start_mark[4] = {'D', 'E', 'C', '1'};
constexpr char end_mark[4] = {'E', 'N', 'D', '1'};


std::string malformed(const std::string& what) { return "it sent a malformed result: " + what; }

// The child's end, as the parenthesis of the line naming a failed decoder.
std::string failure_of(const host::confined_end& end, const host::confined_limits& limits) {
  switch (end.how) {
    case host::confined_how::exited: return "exited with status " + std::to_string(end.status);
    case host::confined_how::signalled: return "killed by signal " + std::to_string(end.status);
    case host::confined_how::filtered: return "stopped at a system call it may not make";
    case host::confined_how::out_of_memory:
      // Shifting by 20 turns bytes into MB: 67108864 is shown as 64.
      return "out of its " + std::to_string(limits.memory_bytes >> 20) + " MB of memory";
    case host::confined_how::over_time:
      return "out of its " + std::to_string(limits.cpu_seconds) + " seconds of time";
    case host::confined_how::over_wall_time:
      return "still running after " + std::to_string(limits.wall_seconds) + " seconds";
    case host::confined_how::over_output:
      return "it sent more than " + std::to_string(limits.output_bytes) + " bytes";
    // These two have no text here because the callers handle them before they ask for a failure.
    case host::confined_how::finished:
    case host::confined_how::not_started: break;
  }
  return {};
}

// Whether the bytes status hold only the statuses a decoder sends.
bool statuses_known(const char* status, uint64_t count) {
  // An unknown byte must be refused here, since take_stream would otherwise turn it into a bad
  // sector without notice.
  for (uint64_t k = 0; k < count; ++k)
    switch (static_cast<decoded_status>(status[k])) {
      case decoded_status::read:
      case decoded_status::unreadable:
      case decoded_status::data_error:
      case decoded_status::missing: break;
      default: return false;
    }
  return true;
}

constexpr const char* not_one_line = "a refusal that is not one line of text";

// Whether the text reason a child that could not be started or confined
// gave is shown: its first line, its line end cut off, when that is one
// line of text.
bool reason_shown(const host::confined_end& end, std::string& why) {
  // Without a line feed, find gives npos and substr keeps the whole text.
  why = end.errors.substr(0, end.errors.find('\n'));
  if (!why.empty() && why.back() == '\r') why.pop_back();
  return one_line_of_text(why);
}

// Checks the stream s and takes it into c: its refusal, or its medium; a
// stream that does not check out sets c.failure.
void take_stream(std::vector<unsigned char>& s, int64_t most_bytes, bool geometry_must_fit, container_contents& c) {
  // The reader hands out pointers into s, so s must stay unchanged until the fields have been
  // copied out.
  stream_reader r{s};
  const char* mark = r.bytes(sizeof start_mark);
  // r.ok is tested before the comparison, because bytes returns null when the stream is too short.
  if (!r.ok || std::memcmp(mark, start_mark, sizeof start_mark) != 0) {
    c.failure = malformed(s.empty() ? "nothing" : "no start");
    return;
  }
  const uint32_t refusal_bytes = r.take<uint32_t>();
  // The announced length is bounded before that many bytes are asked for.
  if (refusal_bytes > longest_refusal) {
    c.failure = malformed("a refusal of " + std::to_string(refusal_bytes) + " bytes");
    return;
  }
  const char* refusal = r.bytes(refusal_bytes);
  const uint32_t cylinders = r.take<uint32_t>(), heads = r.take<uint32_t>(), sectors = r.take<uint32_t>();
  const uint64_t data_bytes = r.take<uint64_t>(), status_count = r.take<uint64_t>();
  const uint8_t has_md5 = r.take<uint8_t>();
  const char* md5 = r.bytes(16);
  // One test covers the fields above: once a read has run short, bytes never sets ok back to true.
  if (!r.ok) {
    c.failure = malformed("it ends early");
    return;
  }
  // A refusal has no sectors after it: the end mark must follow the MD5 field at once and be the
  // last thing in the stream. The geometry and lengths read above are ignored.
  if (refusal_bytes > 0) {
    const char* end = r.bytes(sizeof end_mark);
    if (!r.ok || std::memcmp(end, end_mark, sizeof end_mark) != 0 || r.at != s.size()) {
      c.failure = malformed("no end after its refusal");
      return;
    }
    if (!one_line_of_text({refusal, refusal_bytes})) {
      c.failure = malformed(not_one_line);
      return;
    }
    c.refusal.assign(refusal, refusal_bytes);
    return;
  }
  // This bound also keeps the rounding below from wrapping around, which a length close to the
  // 64-bit limit would do.
  if (data_bytes == 0 || data_bytes > static_cast<uint64_t>(most_bytes)) {
    c.failure = malformed(std::to_string(data_bytes) + " bytes of sectors");
    return;
  }
  // Rounded up, so a partial last sector has a status too: 1000 bytes need 2 statuses, 1024 also
  // 2.
  const uint64_t sector_count = (data_bytes + map_sector_bytes - 1) / map_sector_bytes;
  if (status_count != sector_count) {
    c.failure = malformed(std::to_string(status_count) + " statuses for " + std::to_string(sector_count) + " sectors");
    return;
  }
  if (geometry_must_fit) {
    // For example 80 × 2 × 18 gives 2880 sectors, which fit only 1474560 bytes. A product of huge
    // values may wrap, but the limits of 255 are tested first and refuse them; they also keep the
    // casts to int32_t in range.
    const uint64_t geometry_sectors = uint64_t{cylinders} * heads * sectors;
    if (cylinders > 255 || heads > 255 || sectors > 255 ||
        type_of_geometry(static_cast<int32_t>(cylinders), static_cast<int32_t>(heads), static_cast<int32_t>(sectors)) ==
            nullptr ||
        geometry_sectors * map_sector_bytes != data_bytes) {
      c.failure = malformed(std::to_string(data_bytes) + " bytes in a geometry of " + std::to_string(cylinders) +
                            " tracks, " + std::to_string(heads) + " sides, " + std::to_string(sectors) +
                            " sectors a track");
      return;
    }
  }
  if (has_md5 > 1) {
    c.failure = malformed("an MD5 mark of " + std::to_string(has_md5));
    return;
  }
  const char* data = r.bytes(data_bytes);
  const char* status = r.bytes(status_count);
  const char* end = r.bytes(sizeof end_mark);
  // Comparing r.at with the size refuses extra bytes after the end mark, not just a missing mark.
  if (!r.ok || std::memcmp(end, end_mark, sizeof end_mark) != 0 || r.at != s.size()) {
    c.failure = malformed(r.ok ? "no end after its sectors" : "fewer bytes than it announced");
    return;
  }
  if (!statuses_known(status, status_count)) {
    c.failure = malformed("a sector status it may not send");
    return;
  }
  // Nothing is stored in c before this point except a refusal or failure, so a stream refused
  // above leaves no half-filled medium.
  std::array<uint8_t, 16> stored{};
  std::memcpy(stored.data(), md5, stored.size());
  c.status.resize(status_count);
  c.data_errors.assign(status_count, false);
  for (uint64_t k = 0; k < status_count; ++k) {
    // Unreadable, data_error and missing all become bad_sector; data_errors keeps the one
    // distinction that would be lost by this.
    c.status[k] = static_cast<decoded_status>(status[k]) == decoded_status::read ? sector_status::finished
                                                                                 : sector_status::bad_sector;
    c.data_errors[k] = static_cast<decoded_status>(status[k]) == decoded_status::data_error;
  }
  // The sectors are taken where they arrived: the fields before them moved
  // out, those after cut off.
  const size_t data_at = static_cast<size_t>(data - reinterpret_cast<const char*>(s.data()));
  // Erasing moves the bytes and makes data, status and md5 stale, which is why the offset, the
  // statuses and the MD5 were taken first.
  s.erase(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(data_at));
  s.resize(static_cast<size_t>(data_bytes));
  c.bytes = std::move(s);
  // Both sums are only recorded here, the stored one and that of the bytes received; a difference
  // between them is not treated as a failure.
  if (has_md5 == 1) {
    c.stored_md5 = support::hex(stored);
    c.read_md5 = support::hex(support::hashes_of(support::hash_md5, c.bytes.data(), c.bytes.size()).md5);
  }
}

// Whether a send to the parent went: the stream ends at the first that
// did not.
bool sent(const host::outcome& o) { return o.code == 0; }

}  // namespace

// Without a refusal, the caller must go on to send exactly data_bytes bytes and then send_tail
// with status_count statuses. With one, the head already ends the stream and nothing may follow.
bool send_head(host::confined_channel& ch, const decoded_medium& d, uint64_t data_bytes, uint64_t status_count) {
  std::string head(start_mark, sizeof start_mark);
  // Cut to the length take_stream accepts; a longer text would turn the refusal into a malformed
  // result.
  const uint32_t refusal_bytes = static_cast<uint32_t>(std::min<size_t>(d.refusal.size(), longest_refusal));
  put_number(head, refusal_bytes);
  head.append(d.refusal, 0, refusal_bytes);
  put_number(head, d.cylinders);
  put_number(head, d.heads);
  put_number(head, d.sectors);
  // With a refusal both lengths go out as 0, whatever the caller passed, because no data will
  // follow.
  put_number(head, refusal_bytes > 0 ? uint64_t{0} : data_bytes);
  put_number(head, refusal_bytes > 0 ? uint64_t{0} : status_count);
  put_number(head, static_cast<uint8_t>(d.has_md5 ? 1 : 0));
  head.append(reinterpret_cast<const char*>(d.md5.data()), d.md5.size());
  if (refusal_bytes > 0) head.append(end_mark, sizeof end_mark);
  return sent(host::confined_send(ch, head.data(), head.size()));
}

bool send_tail(host::confined_channel& ch, const std::vector<decoded_status>& status) {
  return sent(host::confined_send(ch, status.data(), status.size())) &&
         sent(host::confined_send(ch, end_mark, sizeof end_mark));
}

// The chain stops at the first send that fails, and its result is dropped: the parent finds the
// stream incomplete and reports that itself.
void send_decoded(host::confined_channel& ch, const decoded_medium& d) {
  (void)(send_head(ch, d, d.data.size(), d.status.size()) &&
         (!d.refusal.empty() ||
          (sent(host::confined_send(ch, d.data.data(), d.data.size())) && send_tail(ch, d.status))));
}

std::string confined_failure(const host::confined_end& end, const host::confined_limits& limits) {
  return failure_of(end, limits);
}

// Sets just one of the two: a refusal quoting the child's reason, or a failure when that reason
// cannot be shown as one line. The word done completes the sentence, as in "it cannot be decoded".
confined_refusal not_started_refusal(const host::confined_end& end, const std::string& done) {
  std::string why;
  if (!reason_shown(end, why)) return {{}, malformed(not_one_line)};
  return {"it cannot be " + done + " apart from the program: " + why, {}};
}

const char* stream_reader::bytes(uint64_t count) {
  // The count is compared with what is left rather than added to at, since a 64-bit count taken
  // from the stream could make that sum wrap.
  if (!ok || s.size() - at < count) {
    ok = false;
    return nullptr;
  }
  const char* p = reinterpret_cast<const char*>(s.data()) + at;
  at += static_cast<size_t>(count);
  return p;
}

bool one_line_of_text(std::string_view text) {
  // The cast matters where char is signed: bytes from 0x80 up would be negative and count as
  // control characters. Tabs and line ends are refused, and an empty text passes.
  for (const char ch : text)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == '\x7f') return false;
  return true;
}

container_contents decode_confined(const std::string& kind, const std::vector<host::confined_file>& files,
                                   int64_t most_bytes, bool geometry_must_fit, const std::function<void()>& prepare,
                                   const decoder& decode) {
  container_contents c;
  c.kind = kind;
  // For most_bytes of 1474560 the output limit comes to 1474560 + 2880 + 1 + 4096 = 1481537; the 1
  // is for the status of a partial last sector.
  host::confined_limits limits;
  // The sectors of the largest medium, their status and the stream's own
  // fields: nothing a decoder may send is larger.
  limits.output_bytes = static_cast<size_t>(most_bytes + most_bytes / map_sector_bytes + 1 + 4096);
  // A scratch file a decoder writes (an unpacked container): far above any
  // floppy's container, which it holds.
  limits.file_bytes = 16 << 20;
  host::confined_end end = host::run_confined(files, limits, prepare, decode);
  // A child that never ran gives mostly a refusal, one that ran but did not finish gives a
  // failure, and only a finished one has its output read as a stream.
  if (end.how == host::confined_how::not_started) {
    confined_refusal r = not_started_refusal(end, "decoded");
    c.refusal = std::move(r.refusal);
    c.failure = std::move(r.failure);
  } else if (end.how != host::confined_how::finished) {
    c.failure = failure_of(end, limits);
  } else {
    take_stream(end.output, most_bytes, geometry_must_fit, c);
  }
  // A caller that finds a refusal or failure set gets no sectors or sums beside it; kind remains,
  // so that the image can still be named.
  if (!c.refusal.empty() || !c.failure.empty()) {
    c.bytes.clear();
    c.status.clear();
    c.data_errors.clear();
    c.stored_md5.clear();
    c.read_md5.clear();
  }
  return c;
}

encoded_file encode_confined(const std::string& name, int64_t most_bytes, const std::function<void()>& prepare,
                             const encoder& encode) {
  encoded_file written;
  host::memory_file out;
  if (host::memory_file_create(out).code != 0) {
    written.failed = "no memory file can be made for its encoder";
    return written;
  }
  const std::vector<host::confined_file> files = {{name, &out, true}};
  host::confined_limits limits;
  // The channel carries only an error text here, and the encoder's message is cut to this limit
  // when sent, so a long one cannot end as over_output and lose its reason.
  limits.output_bytes = 512;
  limits.file_bytes = most_bytes;
  const host::confined_end end = host::run_confined(files, limits, prepare, [&](host::confined_channel& ch) {
    const std::string failed = encode();
    (void)host::confined_send(ch, failed.data(), std::min<size_t>(failed.size(), limits.output_bytes));
  });
  if (end.how == host::confined_how::not_started) {
    const confined_refusal r = not_started_refusal(end, "encoded");
    written.failed = r.refusal.empty() ? "its encoder failed (" + r.failure + ")" : r.refusal;
    return written;
  }
  if (end.how != host::confined_how::finished) {
    written.failed = "its encoder failed (" + failure_of(end, limits) + ")";
    return written;
  }
  // Any output means that the encoder gave an error; an empty one is its sign of success.
  if (!end.output.empty()) {
    written.failed.assign(end.output.begin(), end.output.end());
    return written;
  }
  // The memory file is read only after the child has finished, and an empty one counts as a
  // failure even though the encoder reported none.
  host::counted<std::string> bytes = host::memory_file_content(out, static_cast<size_t>(most_bytes));
  if (bytes.result.code != 0 || bytes.count.empty()) {
    written.failed = "its encoder wrote nothing";
    return written;
  }
  written.bytes = std::move(bytes.count);
  return written;
}

}  // namespace media
