#include "extraction/file_batch.h"

#include <algorithm>
#include <system_error>

#include "fat/directory_entry.h"
#include "host/file_stamps.h"
#include "host/runtime.h"

namespace extraction {
namespace {

// Makes f as an unnamed file with all its bytes (joined_writes.h:
// write_pieces), its time, then its attributes with the archive bit, as
// finish_file gives them. False at the first step that fails or falls
// short.
bool make_unnamed(media::image& img, batched_file& f) {
  if (host::file_create_unnamed(f.file).code != 0) return false;
  if (!write_pieces(f.file, img, f.pieces.data(), f.pieces.size())) return false;
  if (host::set_file_time(f.file, fat::packed_time_of(f.e.stored), fat::access_date_of(f.e.stored)).code != 0) return false;
  const uint8_t attributes = static_cast<uint8_t>(f.e.stored.attr | host::attr_archive);
  return host::set_new_file_attributes(f.file, attributes).code == 0;
}

void serve(file_batch& b) {
  host::take_no_signals();
  std::unique_lock<std::mutex> held(b.lock);
  for (;;) {
    b.work.wait(held, [&b] { return b.stopping || b.taken < b.files.size(); });
    if (b.stopping) return;
    batched_file& f = *b.files[b.taken++];
    held.unlock();
    const bool made = make_unnamed(b.image, f);
    held.lock();
    f.now = made ? batched_file::state::made : batched_file::state::failed;
    b.done.notify_all();
  }
}

// Workers beside the program's own thread, which names the files; with
// fewer than two to spare, making files unnamed and naming them costs more
// than it saves. The tests may force the most or none.
unsigned workers_wanted() {
  switch (host::helpers_forced_by_tests()) {
    case host::helpers_forced::most: return file_batch::most_workers;
    case host::helpers_forced::none: return 0;
    case host::helpers_forced::nothing: break;
  }
  const unsigned processors = host::usable_processors();
  return processors < 3 ? 0 : std::min(file_batch::most_workers, processors - 1);
}

}  // namespace

file_batch::file_batch(media::image& img, bool wanted)
    : image(img), most_helping(wanted ? workers_wanted() : 0), off(most_helping == 0) {}

file_batch::~file_batch() {
  {
    std::lock_guard<std::mutex> held(lock);
    stopping = true;
  }
  work.notify_all();
  for (std::thread& t : workers) t.join();
  for (std::unique_ptr<batched_file>& f : files) (void)host::file_close(f->file);
}

bool batch_takes(const file_batch& b, const fat::entry& e) {
  return !b.off && e.kind == fat::entry_kind::file && !e.deleted && e.chain.harm.kind == fat::damage_kind::none &&
         e.unreadable == 0 && !fat::refused_name(e.name);
}

void batch_begin(file_batch& b, const fat::entry& e) {
  b.open = std::make_unique<batched_file>();
  b.open->e = e;
}

void batch_piece(file_batch& b, const unsigned char* data, int64_t offset, uint16_t count) {
  b.open->pieces.push_back({data, offset, count});
}

bool batch_end(file_batch& b) {
  std::size_t waiting = 0;
  {
    std::lock_guard<std::mutex> held(b.lock);
    b.files.push_back(std::move(b.open));
    waiting = b.files.size() - b.taken;
  }
  if (waiting >= 2 && b.workers.size() < b.most_helping) {
    if (b.workers.empty()) host::share_file_making();
    try {
      b.workers.emplace_back(serve, std::ref(b));
    } catch (const std::system_error&) {
      // No more threads to be had: the program's own thread makes what no
      // worker takes.
      b.most_helping = static_cast<unsigned>(b.workers.size());
    }
  }
  b.work.notify_one();
  return b.files.size() >= file_batch::most;
}

bool batch_take_last(file_batch& b, std::size_t i) {
  std::lock_guard<std::mutex> held(b.lock);
  if (b.taken != i || i + 1 != b.files.size()) return false;
  b.taken = b.files.size();
  return true;
}

// While the file it waits for is being made, the program's own thread
// makes the next one no worker has taken yet.
batched_file& batch_wait(file_batch& b, std::size_t i) {
  std::unique_lock<std::mutex> held(b.lock);
  batched_file& f = *b.files[i];
  while (f.now == batched_file::state::waiting) {
    if (b.taken == b.files.size()) {
      b.done.wait(held);
      continue;
    }
    batched_file& next = *b.files[b.taken++];
    held.unlock();
    const bool made = make_unnamed(b.image, next);
    held.lock();
    next.now = made ? batched_file::state::made : batched_file::state::failed;
  }
  return f;
}

void batch_drop_from(file_batch& b, std::size_t i) {
  {
    std::lock_guard<std::mutex> held(b.lock);
    for (; b.taken < b.files.size(); ++b.taken) b.files[b.taken]->now = batched_file::state::failed;
  }
  for (; i < b.files.size(); ++i) (void)host::file_close(batch_wait(b, i).file);
}

void batch_clear(file_batch& b) {
  std::lock_guard<std::mutex> held(b.lock);
  b.files.clear();
  b.taken = 0;
}

}  // namespace extraction
