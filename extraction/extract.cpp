#include "extraction/extract.h"

#include <cerrno>
#include <string>
#include <string_view>

#include "extraction/stops.h"
#include "host/console.h"
#include "host/directories.h"
#include "host/dos_errors.h"
#include "host/file_stamps.h"
#include "host/runtime.h"
#include "support/printable.h"
#include "support/question.h"
#include "support/support.h"

namespace extraction {
namespace {

constexpr std::string_view volume_label = "Volume label = ";
constexpr std::string_view about_to_overwrite = "WARNING: About to overwrite file ";
constexpr std::string_view not_created = "**** DOS error {code} opening file {name} for rewrite";
constexpr std::string_view time_not_set = "Error {code} setting file time for file {name}";
constexpr std::string_view attributes_not_set = "Error {code} setting file attributes for file {name}";
constexpr std::string_view processing = "Processing new directory \"{name}\" at level {level}";
constexpr std::string_view processing_recovered = "Processing recovered directory \"{name}\" at level {level}";
constexpr std::string_view recovered_file = "Recovered deleted file \"{path}\"";
constexpr std::string_view not_entered = "**** DOS error {code} attempting to change to dir {name}";
constexpr std::string_view cd_failed_1 = "     If you continue, and the CD didn't succeed, the files";
constexpr std::string_view cd_failed_2 = "     will be written into the current directory, and the";
constexpr std::string_view cd_failed_3 = "     \"cd ..\" will NOT be executed at the end.";
constexpr std::string_view changing_back = "changing back to the parent directory";
constexpr std::string_view error_prefix = "**** ";

extraction_run& run_of(void* context) { return *static_cast<extraction_run*>(context); }

// Shows "**** " and msg, asks "Continue? (Y/N)" and returns on Y or y; N, n
// or the end of input end the program with exit code 1. No beep.
void continue_or_stop(std::string_view msg) {
  if (!support::ask_yes_no({std::string(error_prefix) + support::printable(msg)}, support::continue_prompt,
                           support::answer_echo::as_typed, false))
    host::host_exit(1);
}

// A file put off, made one by one as if it had never been: its pieces were
// counted when the walk handed them on.
void make_one_by_one(extraction_run& run, const batched_file& f);

// Names the files put off, in order. From the first that was not made, or
// whose name is taken, every one is dropped unnamed and made one by one, so
// that it meets what it would have met; a failure other than a name taken
// ends the batch for the rest of the run.
void settle(extraction_run& run) {
  file_batch& b = run.batch;
  for (std::size_t i = 0; i < b.files.size(); ++i) {
    if (batch_take_last(b, i)) {
      make_one_by_one(run, *b.files[i]);
      break;
    }
    batched_file& f = batch_wait(b, i);
    if (f.now == batched_file::state::made) {
      const host::outcome named = host::file_give_name(f.file, f.e.name);
      if (named.code == 0) {
        close_or_stop(f.file);
        run.totals.files = host::wrapping_add(run.totals.files, 1);
        continue;
      }
      if (named.error != EEXIST) b.off = true;
    } else {
      b.off = true;
    }
    batch_drop_from(b, i);
    for (; i < b.files.size(); ++i) make_one_by_one(run, *b.files[i]);
    break;
  }
  batch_clear(b);
}

void settle_run(void* context) { settle(run_of(context)); }

void show_label(void* context, const fat::entry& e) {
  settle(run_of(context));
  host::console_line(label_line(e));
}

// A name that would lead out of the current directory is refused as a bad
// path, before anything is made.
void enter_subdirectory(extraction_run& run, const fat::entry& e) {
  host::console_line(support::printable(
      support::fill(e.deleted ? processing_recovered : processing, {e.name, std::to_string(e.level)})));
  if (e.deleted)
    count_recovered(run.totals.recovered, e);
  else
    ++run.totals.dirs;
  uint16_t result = host::dos_path_not_found;
  if (!fat::refused_name(e.name)) {
    (void)host::make_directory(e.name);
    result = host::change_directory(e.name).code;
  }
  bool entered = result == 0;
  if (!entered &&
      !support::ask_yes_no({support::printable(support::fill(not_entered, {std::to_string(result), e.name})),
                            cd_failed_1, cd_failed_2, cd_failed_3},
                           support::continue_prompt, support::answer_echo::as_typed, true))
    host::host_exit(1);
  run.entered.push_back(entered);
}

void leave_subdirectory(extraction_run& run, const fat::entry& e) {
  const bool entered = run.entered.back();
  run.entered.pop_back();
  if (entered) {
    // Once the folder holds everything, it gets its entry's date, time and
    // attribute byte: best effort, without a question.
    (void)host::set_directory_stamps(fat::packed_time_of(e.stored), e.stored.attr);
    const host::outcome back = host::change_to_parent();
    if (back.code != 0) host::run_time_error(back.error, changing_back);
  }
  report_damaged_entry(e);
}

// A name that would lead out of the current directory is refused as a bad
// path; such a name never exists as a file. The file is made without its
// name (host/files.h), which it takes in finish_file. Whatever stands under
// the name, of any type, owner or mode, exists: the question comes as the
// file is begun, before anything of it is shown or asked.
void create_file(extraction_run& run, const fat::entry& e) {
  uint16_t result = host::dos_path_not_found;
  run.replacing = false;
  if (!fat::refused_name(e.name)) {
    const host::name_status there = host::look_at_name(e.name);
    if (there.what != host::name_status::kind::absent && there.what != host::name_status::kind::unknown) {
      continue_or_stop(std::string(about_to_overwrite) + e.name);
      run.replacing = true;
    }
    result = host::file_create_for(run.file, e.name).code;
  }
  if (result != 0) stop(support::printable(support::fill(not_created, {std::to_string(result), e.name})));
  if (e.deleted)
    count_recovered(run.totals.recovered, e);
  else
    run.totals.files = host::wrapping_add(run.totals.files, 1);
}

// The complete file takes its name where the name is free; what came to
// stand under it since the file was begun is asked about too before it is
// replaced.
void name_file(extraction_run& run, const fat::entry& e) {
  host::outcome named = host::file_give_name(run.file, e.name);
  if (named.error == EEXIST) {
    if (!run.replacing) continue_or_stop(std::string(about_to_overwrite) + e.name);
    named = host::file_give_name_over(run.file, e.name, run.image.file);
  }
  if (named.code != 0)
    stop(support::printable(support::fill(not_created, {std::to_string(named.code), e.name})));
}

// The file gets its date and time once its last byte is written, then its
// attributes with the archive bit, and its name, all through the one
// descriptor before its close; a failure to set the attributes is asked
// about after the close, as if they had been set after it.
void finish_file(extraction_run& run, const fat::entry& e) {
  write_joined(run.writes);
  uint16_t error = host::set_file_time(run.file, fat::packed_time_of(e.stored)).code;
  if (error != 0) continue_or_stop(support::fill(time_not_set, {std::to_string(error), e.name}));
  const uint8_t attributes = static_cast<uint8_t>(e.stored.attr | host::attr_archive);
  error = host::set_new_file_attributes(run.file, attributes).code;
  name_file(run, e);
  close_or_stop(run.file);
  if (error != 0) continue_or_stop(support::fill(attributes_not_set, {std::to_string(error), e.name}));
  manifest_file(run.hashes, e.path);
  if (e.deleted) host::console_line(support::printable(support::fill(recovered_file, {e.path})));
  report_damaged_entry(e);
}

void begin(void* context, const fat::entry& e) {
  extraction_run& run = run_of(context);
  tally_begin(run.totals.damage);
  if (batch_takes(run.batch, e)) {
    batch_begin(run.batch, e);
    return;
  }
  settle(run);
  if (e.kind == fat::entry_kind::directory)
    enter_subdirectory(run, e);
  else
    create_file(run, e);
}

void end(void* context, const fat::entry& e) {
  extraction_run& run = run_of(context);
  tally_end(run.totals.damage, e);
  if (run.batch.open) {
    if (batch_end(run.batch)) settle(run);
    return;
  }
  if (e.kind == fat::entry_kind::directory) {
    settle(run);
    leave_subdirectory(run, e);
  } else {
    finish_file(run, e);
  }
}

// One piece's transfer, put off and joined with the next ones: from the
// image in memory, or copied from the image file where it is not held
// there. Every transfer writes all its bytes or stops the program.
void put_piece(extraction_run& run, const unsigned char* data, int32_t offset, uint16_t count) {
  if (data == nullptr && run.hashes.given) {
    // The manifest needs the bytes themselves: read, hashed, written.
    write_joined(run.writes);
    read_or_stop(run.image, offset, run.block, count);
    manifest_bytes(run.hashes, run.block, count);
    write_or_stop(run.file, run.block, count);
    return;
  }
  if (data != nullptr) manifest_bytes(run.hashes, data, count);
  write_later(run.writes, run.file, run.image, offset, data, count);
}

void write_piece(void* context, const fat::entry& e, const fat::chain_piece& p) {
  extraction_run& run = run_of(context);
  (e.deleted ? run.totals.recovered.bytes : run.totals.bytes) += p.count;
  const unsigned char* data = host::file_view(run.image.file, p.offset, p.count);
  if (run.batch.open)
    batch_piece(run.batch, data, p.offset, p.count);
  else
    put_piece(run, data, p.offset, p.count);
}

void make_one_by_one(extraction_run& run, const batched_file& f) {
  create_file(run, f.e);
  for (const batched_piece& p : f.pieces) put_piece(run, p.data, p.offset, p.count);
  finish_file(run, f.e);
}

// The line of the damage, and its question where it asks; what was put off
// is written before either.
bool decide(void* context, const fat::damage& d) {
  tally_chain_damage(run_of(context).totals.damage);
  // An empty file loses nothing by its first cluster: it is made as it is.
  if (d.kind == fat::damage_kind::bad_start_cluster) return true;
  settle(run_of(context));
  write_joined(run_of(context).writes);
  const std::string line = support::printable(fat::damage_line(d));
  if (!fat::damage_asks(d.kind)) {
    host::console_line(line);
    return true;
  }
  const std::string owner = support::printable(fat::owner_line(d));
  if (!owner.empty())
    return support::ask_yes_no({line, owner}, support::continue_prompt, support::answer_echo::as_typed, false);
  return support::ask_yes_no({line}, support::continue_prompt, support::answer_echo::as_typed, false);
}

void show_unrecovered(void* context, const fat::entry& e) {
  settle(run_of(context));
  host::console_line(support::printable(fat::recovery_line(e)));
  extraction_run& run = run_of(context);
  run.totals.recovered.not_recovered = host::wrapping_add(run.totals.recovered.not_recovered, 1);
}

}  // namespace

std::string label_line(const fat::entry& e) { return support::printable(std::string(volume_label) + e.name); }

fat::sink extraction_sink(extraction_run& run) {
  return {&run, show_label, begin, write_piece, decide, end, show_unrecovered, settle_run};
}

}  // namespace extraction
