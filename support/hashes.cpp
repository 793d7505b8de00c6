/*
 * Computes the MD5, SHA-1 and SHA-256 digests chosen by the bits of kinds, in the caller's thread
 * or in a queue's worker. For a queue, the caller gathers pieces in batch without the lock,
 * queue_send moves them to items under it, and the worker appends each ended stream's digests to
 * finished, in stream order. Pieces are spans, not copies, so their bytes must stay valid and
 * unchanged until hashed. begin_hashing_queue comes first, and end_hashing_queue joins the worker.
 */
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

namespace {

// The thread of a queue: every item handed on is taken in a batch, hashed
// outside the lock, and the digests of each stream it ended put out.
void hash_queue(hashing_queue& q) {
  host::take_no_signals();
  hashing stream = begin_hashing(q.kinds);
  std::vector<hashing_queue::item> batch;
  std::vector<digests> ended;
  std::unique_lock<std::mutex> held(q.lock);
  for (;;) {
    // The loop guards against spurious wake-ups. idle changes only under the lock, so a sender
    // that sees it false can leave out the notify: the worker will look at items again before it
    // waits.
    while (q.items.empty() && !q.closed) {
      q.idle = true;
      q.more.wait(held);
      q.idle = false;
    }
    // Items can be empty here only once the queue is closed, so everything sent before the closing
    // is hashed first.
    if (q.items.empty()) return;
    // The swap keeps the time under the lock short and leaves the senders an empty list to fill
    // while this batch is hashed.
    batch.swap(q.items);
    held.unlock();
    for (const hashing_queue::item& i : batch) {
      if (!i.piece.empty()) hash_bytes(stream, i.piece.data(), i.piece.size());
      // The same hashing state serves the next stream, which relies on finish_hashing starting
      // each hash afresh.
      if (i.ends) ended.push_back(finish_hashing(stream));
    }
    batch.clear();
    held.lock();
    q.finished.insert(q.finished.end(), ended.begin(), ended.end());
    ended.clear();
    if (q.waiting) q.done.notify_one();
  }
}

}  // namespace

void queue_send(hashing_queue& q) {
  if (q.batch.empty()) return;
  {
    std::lock_guard<std::mutex> held(q.lock);
    if (q.items.empty())
      q.items.swap(q.batch);
    else
      q.items.insert(q.items.end(), q.batch.begin(), q.batch.end());
    if (q.idle) q.more.notify_one();
  }
  // After the insert the batch still holds its items, and they would be sent twice without this.
  q.batch.clear();
  q.batch_held = 0;
}

void begin_hashing_queue(hashing_queue& q, uint8_t kinds) {
  q.kinds = kinds;
  q.batch.clear();
  q.batch_held = 0;
  q.items.clear();
  q.finished.clear();
  q.idle = q.waiting = q.closed = false;
  q.streams = 0;
  q.worker = std::thread(hash_queue, std::ref(q));
}

void queue_piece(hashing_queue& q, std::span<const uint8_t> piece) {
  if (piece.empty()) return;
  q.batch.push_back({piece, false});
  q.batch_held += piece.size();
  if (q.batch_held >= hashing_queue::batch_bytes) queue_send(q);
}

// Streams are numbered from 0, and the number returned is the one to give queue_digests. The end
// mark stays in the batch until the next send.
uint32_t queue_stream_end(hashing_queue& q) {
  q.batch.push_back({{}, true});
  return q.streams++;
}

// Stream n is ready once the count returned is greater than n.
uint32_t queue_finished(hashing_queue& q) {
  std::lock_guard<std::mutex> held(q.lock);
  return static_cast<uint32_t>(q.finished.size());
}

digests queue_digests(hashing_queue& q, uint32_t n) {
  // Without this send the end mark of stream n could still lie in the batch, and the wait would
  // not end. For the same reason n must be a stream already ended.
  queue_send(q);
  std::unique_lock<std::mutex> held(q.lock);
  q.waiting = true;
  q.done.wait(held, [&] { return q.finished.size() > n; });
  q.waiting = false;
  return q.finished[n];
}

void end_hashing_queue(hashing_queue& q) {
  queue_send(q);
  {
    std::lock_guard<std::mutex> held(q.lock);
    // Set after the last send, so the worker empties the list before it returns. The digests stay
    // in finished after the join.
    q.closed = true;
    if (q.idle) q.more.notify_one();
  }
  q.worker.join();
}

// out must have room for two characters a byte, and no terminating zero is written. The high half
// comes first: 3Ah gives "3a".
void write_hex(char* out, std::span<const uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  for (const uint8_t b : bytes) {
    *out++ = digits[b >> 4];
    *out++ = digits[b & 0x0F];
  }
}

void add_hex(std::string& text, std::span<const uint8_t> bytes) {
  const std::size_t at = text.size();
  text.resize(at + bytes.size() * 2);
  write_hex(text.data() + at, bytes);
}

std::string hex(std::span<const uint8_t> bytes) {
  std::string text;
  add_hex(text, bytes);
  return text;
}

// Backslash, line feed and carriage return become two characters each, so the name stays on one
// line; marked tells the caller that at least one was replaced.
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
