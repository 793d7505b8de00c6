#include "extraction/extract.h"

#include <cerrno>
#include <string>
#include <string_view>

#include "extraction/damage_lines.h"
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
constexpr std::string_view kept_old = "!!!! WARNING - File {name} exists: kept, not extracted";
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

// Shows report and asks "Continue? (Y/N)", or shows it answered Y where
// answered: true on Y or y, false on N, n or the end of input.
bool ask(std::initializer_list<std::string_view> report, bool answered, bool beep_first) {
  if (!answered) return support::ask_yes_no(report, support::continue_prompt, support::answer_echo::as_typed, beep_first);
  support::show_answered_yes(report, support::continue_prompt);
  return true;
}

// Shows "**** " and msg and asks "Continue? (Y/N)", as ask does. No beep.
bool go_on(std::string_view msg, bool answered) {
  return ask({std::string(error_prefix) + support::printable(msg)}, answered, false);
}

// A file put off, made one by one as if it had never been: its pieces were
// counted when the walk handed them on. False at an N.
bool make_one_by_one(extraction_run& run, const batched_file& f);

}  // namespace

bool settle(extraction_run& run) {
  file_batch& b = run.batch;
  for (std::size_t i = 0; i < b.files.size(); ++i) {
    if (batch_take_last(b, i)) {
      if (!make_one_by_one(run, *b.files[i])) return false;
      break;
    }
    batched_file& f = batch_wait(b, i);
    if (f.now == batched_file::state::made) {
      const host::outcome named = host::file_give_name(f.file, f.e.name);
      if (named.code == 0) {
        close_or_stop(f.file);
        run.totals.files = media::wrapping_add(run.totals.files, 1);
        continue;
      }
      if (named.error != EEXIST) b.off = true;
    } else {
      b.off = true;
    }
    batch_drop_from(b, i);
    for (; i < b.files.size(); ++i)
      if (!make_one_by_one(run, *b.files[i])) return false;
    break;
  }
  batch_clear(b);
  return true;
}

namespace {

// A name that would lead out of the current directory is refused as a bad
// path, before anything is made. False at an N.
bool enter_subdirectory(extraction_run& run, const fat::entry& e) {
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
  if (!entered && !ask({support::printable(support::fill(not_entered, {std::to_string(result), e.name})),
                        cd_failed_1, cd_failed_2, cd_failed_3},
                       run.given.yes, true))
    return false;
  run.entered.push_back(entered);
  return true;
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

// The bytes of file e, counted as its pieces were taken.
int64_t chain_bytes(const fat::entry& e) {
  int64_t bytes = 0;
  for (const fat::chain_piece& p : e.chain.pieces) bytes += p.count;
  return bytes;
}

// File e, counted as made, is not: its name was taken and what stands
// there kept.
void uncount(extraction_run& run, const fat::entry& e) {
  if (e.deleted) {
    run.totals.recovered.bytes -= chain_bytes(e);
    run.totals.recovered.files = media::wrapping_add(run.totals.recovered.files, -1);
  } else {
    run.totals.bytes -= chain_bytes(e);
    run.totals.files = media::wrapping_add(run.totals.files, -1);
  }
}

// Whether a file may replace what stands under the name of e: asked, or
// answered by the command line (false for --keep-old-files, with its
// line); false too at an N, which *stop says.
bool may_replace(extraction_run& run, const fat::entry& e, bool& stop) {
  stop = false;
  if (run.given.taken == taken_name::keep) {
    host::console_line(support::printable(support::fill(kept_old, {e.name})));
    return false;
  }
  stop = !go_on(std::string(about_to_overwrite) + e.name, run.given.taken == taken_name::replace);
  return !stop;
}

// A name that would lead out of the current directory is refused as a bad
// path; such a name never exists as a file. The file is made without its
// name (host/files.h), which it takes in finish_file. Whatever stands under
// the name, of any type, owner or mode, exists: the question comes as the
// file is begun, before anything of it is shown or asked; a file kept
// (--keep-old-files) is not made and not counted. False at an N.
bool create_file(extraction_run& run, const fat::entry& e) {
  uint16_t result = host::dos_path_not_found;
  run.replacing = false;
  run.kept = false;
  if (!fat::refused_name(e.name)) {
    const host::name_status there = host::look_at_name(e.name);
    if (there.what != host::name_status::kind::absent && there.what != host::name_status::kind::unknown) {
      bool stop = false;
      if (!may_replace(run, e, stop)) {
        run.kept = !stop;
        return !stop;
      }
      run.replacing = true;
    }
    result = host::file_create_for(run.file, e.name).code;
  }
  if (result != 0) stop(support::printable(support::fill(not_created, {std::to_string(result), e.name})));
  if (e.deleted)
    count_recovered(run.totals.recovered, e);
  else
    run.totals.files = media::wrapping_add(run.totals.files, 1);
  return true;
}

// The complete file takes its name where the name is free; what came to
// stand under it since the file was begun is asked about too before it is
// replaced; where it is kept, the file is closed unnamed, gone (*kept
// set). False at an N.
bool name_file(extraction_run& run, const fat::entry& e, bool& kept) {
  kept = false;
  host::outcome named = host::file_give_name(run.file, e.name);
  if (named.error == EEXIST) {
    bool stop = false;
    if (!run.replacing && !may_replace(run, e, stop)) {
      kept = !stop;
      return !stop;
    }
    named = host::file_give_name_over(run.file, e.name, media::users_file(run.image));
  }
  if (named.code != 0)
    stop(support::printable(support::fill(not_created, {std::to_string(named.code), e.name})));
  return true;
}

// The file gets its date and time once its last byte is written, then its
// attributes with the archive bit, and its name, all through the one
// descriptor before its close; a failure to set the attributes is asked
// about after the close, as if they had been set after it. False at an N.
bool finish_file(extraction_run& run, const fat::entry& e) {
  if (run.kept) {
    report_damaged_entry(e);
    return true;
  }
  write_joined(run.writes);
  uint16_t error = host::set_file_time(run.file, fat::packed_time_of(e.stored), fat::access_date_of(e.stored)).code;
  if (error != 0 && !go_on(support::fill(time_not_set, {std::to_string(error), e.name}), run.given.yes)) return false;
  const uint8_t attributes = static_cast<uint8_t>(e.stored.attr | host::attr_archive);
  error = host::set_new_file_attributes(run.file, attributes).code;
  bool kept = false;
  if (!name_file(run, e, kept)) return false;
  close_or_stop(run.file);
  if (kept) {
    // Closed unnamed, it is gone: neither it nor its bytes were copied.
    uncount(run, e);
    return true;
  }
  if (error != 0 && !go_on(support::fill(attributes_not_set, {std::to_string(error), e.name}), run.given.yes))
    return false;
  manifest_file(run.hashes, e.path, run.digests);
  if (e.deleted) host::console_line(support::printable(support::fill(recovered_file, {e.path})));
  report_damaged_entry(e);
  return true;
}

// One piece's transfer, put off and joined with the next ones: from the
// image in memory, or copied from the image file where it is not held
// there. Every transfer writes all its bytes or stops the program.
void put_piece(extraction_run& run, const unsigned char* data, int64_t offset, uint16_t count) {
  write_later(run.writes, run.file, run.image, offset, data, count);
}

bool make_one_by_one(extraction_run& run, const batched_file& f) {
  if (!create_file(run, f.e)) return false;
  if (run.kept) {
    run.totals.bytes -= chain_bytes(f.e);
    return finish_file(run, f.e);
  }
  for (const image_piece& p : f.pieces) put_piece(run, p.data, p.offset, p.count);
  return finish_file(run, f.e);
}

}  // namespace

std::string label_line(const fat::entry& e) { return support::printable(std::string(volume_label) + e.name); }

bool puts_off(const extraction_run& run, const fat::entry& e) { return batch_takes(run.batch, e); }

bool put_off(extraction_run& run, const fat::entry& e) {
  tally_begin(run.totals.damage);
  batch_begin(run.batch, e);
  for (const fat::chain_piece& p : e.chain.pieces) {
    run.totals.bytes += p.count;
    batch_piece(run.batch, host::file_view(run.image.file, p.offset, p.count), p.offset, p.count);
  }
  tally_end(run.totals.damage, e);
  return !batch_end(run.batch) || settle(run);
}

void show_label(extraction_run&, const fat::entry& e) { host::console_line(label_line(e)); }

bool begin_entry(extraction_run& run, const fat::entry& e) {
  tally_begin(run.totals.damage);
  if (e.kind == fat::entry_kind::directory) return enter_subdirectory(run, e);
  return create_file(run, e);
}

void take_piece(extraction_run& run, const fat::entry& e, const fat::chain_piece& p) {
  if (run.kept) return;
  (e.deleted ? run.totals.recovered.bytes : run.totals.bytes) += p.count;
  put_piece(run, host::file_view(run.image.file, p.offset, p.count), p.offset, p.count);
}

bool decide(extraction_run& run, const fat::entry& e, const fat::damage& d) {
  tally_chain_damage(run.totals.damage);
  // An empty file loses nothing by its first cluster: it is made as it is.
  if (d.kind == fat::damage_kind::bad_start_cluster) return true;
  write_joined(run.writes);
  const std::string line = support::printable(damage_line(e, d));
  if (!damage_asks(d.kind)) {
    host::console_line(line);
    return true;
  }
  const std::string owner = support::printable(owner_line(d));
  if (!owner.empty()) return ask({line, owner}, run.given.yes, false);
  return ask({line}, run.given.yes, false);
}

bool end_entry(extraction_run& run, const fat::entry& e) {
  tally_end(run.totals.damage, e);
  if (e.kind == fat::entry_kind::file) return finish_file(run, e);
  leave_subdirectory(run, e);
  return true;
}

void show_unrecovered(extraction_run& run, const fat::entry& e) {
  host::console_line(support::printable(recovery_line(e)));
  run.totals.recovered.not_recovered = media::wrapping_add(run.totals.recovered.not_recovered, 1);
}

}  // namespace extraction
