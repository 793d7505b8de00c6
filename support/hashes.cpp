#include "support/hashes.h"

#include "host/runtime.h"

namespace support {

hashing begin_hashing(uint8_t kinds) {
  hashing h;
  h.kinds = kinds;
  if (kinds & hash_md5) md5_init(&h.md5);
  if (kinds & hash_sha1) sha1_init(&h.sha1);
  if (kinds & hash_sha256) sha256_init(&h.sha256);
  return h;
}

void hash_bytes(hashing& h, const void* data, std::size_t count) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  if (h.kinds & hash_md5) md5_update(&h.md5, count, p);
  if (h.kinds & hash_sha1) sha1_update(&h.sha1, count, p);
  if (h.kinds & hash_sha256) sha256_update(&h.sha256, count, p);
}

digests finish_hashing(hashing& h) {
  // Each digest call also starts its hash afresh.
  digests d;
  d.kinds = h.kinds;
  if (h.kinds & hash_md5) md5_digest(&h.md5, d.md5.size(), d.md5.data());
  if (h.kinds & hash_sha1) sha1_digest(&h.sha1, d.sha1.size(), d.sha1.data());
  if (h.kinds & hash_sha256) sha256_digest(&h.sha256, d.sha256.size(), d.sha256.data());
  return d;
}

digests hashes_of(uint8_t kinds, const void* data, std::size_t count) {
  hashing h = begin_hashing(kinds);
  hash_bytes(h, data, count);
  return finish_hashing(h);
}

void begin_hashing_apart(hashing_apart& h, uint8_t kinds, std::vector<std::span<const uint8_t>> pieces) {
  h.worker = std::thread([&h, kinds, pieces = std::move(pieces)] {
    host::take_no_signals();
    hashing whole = begin_hashing(kinds);
    for (const std::span<const uint8_t> p : pieces) hash_bytes(whole, p.data(), p.size());
    h.result = finish_hashing(whole);
  });
}

digests finish_hashing_apart(hashing_apart& h) {
  h.worker.join();
  return h.result;
}

void add_hex(std::string& text, std::span<const uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  const std::size_t at = text.size();
  text.resize(at + bytes.size() * 2);
  char* out = text.data() + at;
  for (const uint8_t b : bytes) {
    *out++ = digits[b >> 4];
    *out++ = digits[b & 0x0F];
  }
}

std::string hex(std::span<const uint8_t> bytes) {
  std::string text;
  add_hex(text, bytes);
  return text;
}

checksum_name checksum_file_name(const std::string& name) {
  checksum_name n;
  for (char c : name) {
    if (c == '\\' || c == '\n' || c == '\r') {
      n.marked = true;
      n.text += '\\';
      n.text += c == '\n' ? 'n' : c == '\r' ? 'r' : '\\';
    } else {
      n.text += c;
    }
  }
  return n;
}

}  // namespace support
