// Files of one directory made side by side. An extracted file that needs
// no line and no question on its way is put off into the batch: worker
// threads make it as an unnamed file of the current directory, write it
// from the image and stamp it, and it takes its name when the batch
// settles (extract.cpp), in the walk's order, before anything else is
// shown, asked or made: the loop over the walk's events (walk_loop.h)
// settles it before every event but a file put off. Where a file put off
// could not be made, written, stamped or named, it and every later one are
// dropped unnamed, and made again one by one as any other file, so that
// each line, question and stop is the one it would have been.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "extraction/joined_writes.h"
#include "fat/entry.h"
#include "host/files.h"
#include "media/image.h"

namespace extraction {

struct batched_file {
  enum class state : uint8_t { waiting, made, failed };
  fat::entry e;
  std::vector<image_piece> pieces;
  host::dos_file file;  // the unnamed file, once made
  state now = state::waiting;
};

struct file_batch {
  static constexpr std::size_t most = 32;  // files put off at a time
  static constexpr unsigned most_workers = 3;

  file_batch(media::image& img, bool wanted);
  file_batch(const file_batch&) = delete;
  file_batch& operator=(const file_batch&) = delete;
  ~file_batch();  // the workers stopped; files still unnamed are dropped

  media::image& image;
  unsigned most_helping;                // workers at most, beside the program's own thread
  bool off;                             // every file made one by one, for the rest of the run
  std::unique_ptr<batched_file> open;   // begun, its pieces being gathered
  std::vector<std::unique_ptr<batched_file>> files;  // put off, in the walk's order

  // Shared with the workers, under lock.
  std::mutex lock;
  std::condition_variable work;  // a file to take, or the end
  std::condition_variable done;  // a file made or failed
  std::size_t taken = 0;         // files of files taken by a worker
  bool stopping = false;
  std::vector<std::thread> workers;
};

// Whether e is put off: a live file whose chain holds no damage and no
// unreadable sector, under a name that is no bad path, while the batch is
// on.
bool batch_takes(const file_batch& b, const fat::entry& e);

// Begins putting off e, whose pieces follow.
void batch_begin(file_batch& b, const fat::entry& e);
void batch_piece(file_batch& b, const unsigned char* data, int64_t offset, uint16_t count);

// Hands the file begun to the workers, one more of whom starts while two
// files or more wait for one. True when the batch is full and must settle.
bool batch_end(file_batch& b);

// Takes the i-th file put off for the program's own thread, to be made one
// by one, when it is the last one and no worker has taken it: nothing is
// made behind it. False otherwise.
bool batch_take_last(file_batch& b, std::size_t i);

// The i-th file put off, once made unnamed or failed; while a worker makes
// it, the program's own thread makes later ones no worker has taken.
batched_file& batch_wait(file_batch& b, std::size_t i);

// Drops the files put off from the i-th on, unnamed, once the workers are
// done with them; those no worker has taken yet are never made.
void batch_drop_from(file_batch& b, std::size_t i);

// Forgets the files put off, every one named or dropped.
void batch_clear(file_batch& b);

}  // namespace extraction
