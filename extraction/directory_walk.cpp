#include "extraction/directory_walk.h"

#include <cstring>
#include <string_view>

#include "extraction/bad_sectors.h"
#include "extraction/checked_io.h"
#include "extraction/fat.h"
#include "extraction/file_extraction.h"
#include "extraction/state.h"
#include "host/code_page.h"
#include "host/console.h"
#include "host/directories.h"
#include "host/dos_errors.h"
#include "host/fat_layout.h"
#include "host/file_stamps.h"
#include "host/runtime.h"
#include "support/question.h"
#include "support/support.h"

namespace extraction {
namespace {

constexpr std::string_view processing = "Processing new directory \"{name}\" at level {level}";
constexpr std::string_view not_entered = "**** DOS error {code} attempting to change to dir {name}";
constexpr std::string_view cd_failed_1 = "     If you continue, and the CD didn't succeed, the files";
constexpr std::string_view cd_failed_2 = "     will be written into the current directory, and the";
constexpr std::string_view cd_failed_3 = "     \"cd ..\" will NOT be executed at the end.";
constexpr std::string_view last_entry_found = "Last dir entry found, but more clusters for dir ";
constexpr std::string_view changing_back = "changing back to the parent directory";

constexpr std::string::size_type max_name = 79;

constexpr char end_of_directory = 0x00;
constexpr char e5_in_name = 0x05;
constexpr char dot = 0x2E;
constexpr char deleted = static_cast<char>(0xE5);

// One subdirectory level; each level of the recursion has its own.
struct subdirectory {
  t_dir dir_entry;
  std::string dir_name;
  bool finished = false;    // the cluster being walked is the last of the chain
  bool last_entry = false;  // the end-of-directory entry was met in this cluster
  uint16_t clus = 0, next_clus = 0;
  int32_t unreadable = 0;   // sectors of its clusters read that could not be read from the floppy
  uint8_t block[1024];      // one cluster of entries
};

// Follows the subdirectory's chain and walks the entries of each cluster.
// After the bad-cluster line, and after Y to the free, unrecognised and
// cross-link questions, the chain ends there.
void read_data(subdirectory& s) {
  const int32_t cluster_bytes = z_clus * 512;
  s.finished = false;
  s.clus = s.dir_entry.first_clus;
  // A directory whose first cluster was already taken (it contains itself
  // or an ancestor, or shares its clusters with another directory) is not
  // walked again.
  if (kind_of_cluster(s.clus) == cluster_kind::data && fat[s.clus] == visited) {
    report_chain_end(visited, chain_owner::directory, s.dir_name);
    return;
  }
  while (!s.finished) {
    if (kind_of_cluster(s.clus) != cluster_kind::data) {
      report_chain_end(s.clus, chain_owner::directory, s.dir_name);
      return;
    }
    s.next_clus = fat[s.clus];
    fat[s.clus] = visited;
    if (last_in_chain(s.next_clus)) s.finished = true;
    const int32_t offset = (s.clus - 2) * cluster_bytes + z_offset_data;
    seek(f, offset);
    fread(f, s.block, static_cast<uint16_t>(cluster_bytes));
    s.unreadable += unreadable_in(offset, cluster_bytes);
    uint16_t i = 0;
    s.last_entry = false;
    do {
      if (!lost_entry(offset + i * dir_entry_size)) {
        t_dir sub_dir_entry = load_dir_entry(s.block + i * dir_entry_size);
        process_directory_entry(sub_dir_entry, s.last_entry);
      }
      ++i;
    } while (i < z_clus * 16 && !s.last_entry);
    if (s.last_entry && !s.finished) err_msg(std::string(last_entry_found) + s.dir_name);
    s.clus = s.next_clus;
  }
}

}  // namespace

t_dir load_dir_entry(const uint8_t* raw) {
  t_dir d;
  std::memcpy(d.name, raw + host::de_name, sizeof d.name);
  std::memcpy(d.ext, raw + host::de_ext, sizeof d.ext);
  d.attr = raw[host::de_attr];
  std::memcpy(d.reserved, raw + host::de_reserved, sizeof d.reserved);
  d.upd_time = host::le16(raw, host::de_upd_time);
  d.upd_date = host::le16(raw, host::de_upd_date);
  d.first_clus = host::le16(raw, host::de_first_clus);
  d.file_size = static_cast<int32_t>(host::le32(raw, host::de_file_size));
  return d;
}

std::string fix_name(std::string name, std::string ext) {
  if (name.size() > max_name) name.resize(max_name);
  if (ext.size() > max_name) ext.resize(max_name);
  std::string joined = support::noblanks(name) + "." + support::noblanks(ext);
  if (joined.size() > max_name) joined.resize(max_name);
  if (!joined.empty() && joined.back() == '.') joined.pop_back();
  return joined;
}

std::string entry_name(const t_dir& d) {
  return host::host_name(fix_name(std::string(d.name, sizeof d.name), std::string(d.ext, sizeof d.ext)));
}

int32_t packed_time_of(const t_dir& d) {
  uint16_t year = static_cast<uint16_t>(1980 + (d.upd_date >> 9));
  uint16_t month = (d.upd_date >> 5) & 0x0F, day = d.upd_date & 0x1F;
  uint16_t hour = d.upd_time >> 11, minute = (d.upd_time >> 5) & 0x3F;
  uint16_t second = static_cast<uint16_t>((d.upd_time & 0x1F) * 2);
  uint32_t date_word = static_cast<uint32_t>((year - 1980) * 512 + month * 32 + day) & 0xFFFF;
  uint32_t time_word = static_cast<uint32_t>(hour * 2048 + minute * 32 + second / 2) & 0xFFFF;
  return static_cast<int32_t>(date_word << 16 | time_word);
}

bool refused_name(const std::string& name) { return name.empty() || name == "." || name == ".."; }

void process_root_directory() {
  int32_t seek_pos = z_offset_dir;
  bool final = false;
  int16_t i = 0;
  do {
    if (!lost_entry(seek_pos)) {
      uint8_t raw[dir_entry_size] = {};
      seek(f, seek_pos);
      fread(f, raw, dir_entry_size);
      process_directory_entry(load_dir_entry(raw), final);
    }
    ++i;
    seek_pos += dir_entry_size;
  } while (!final && static_cast<int32_t>(i) < z_num_dir);
}

void process_directory_entry(t_dir dir_entry, bool& finished) {
  finished = false;
  char first = dir_entry.name[0];
  if (first == end_of_directory) {
    finished = true;
    return;
  }
  if (first == e5_in_name) dir_entry.name[0] = deleted;
  else if (first == dot || first == deleted) return;
  process_file(dir_entry);
}

void process_subdirectory(t_dir dir_entry) {
  subdirectory s;
  s.dir_entry = dir_entry;
  ++dir_level;
  s.dir_name = entry_name(dir_entry);
  host::console_line(printable(support::fill(processing, {s.dir_name, std::to_string(dir_level)})));
  ++tot_dirs;

  // A name that would lead out of the current directory is refused as a
  // bad path, before anything is made.
  uint16_t result = host::dos_path_not_found;
  if (!refused_name(s.dir_name)) {
    (void)host::make_directory(s.dir_name);
    result = host::change_directory(s.dir_name).code;
  }
  bool dir_changed = result == 0;
  if (!dir_changed &&
      !support::ask_yes_no({printable(support::fill(not_entered, {std::to_string(result), s.dir_name})), cd_failed_1,
                            cd_failed_2, cd_failed_3},
                           support::continue_prompt, support::answer_echo::as_typed, true))
    host::host_exit(1);

  enter_directory(s.dir_name);
  read_data(s);

  if (dir_changed) {
    // Once the folder holds everything, it gets its entry's date, time and
    // attribute byte: best effort, without a question.
    (void)host::set_directory_stamps(packed_time_of(s.dir_entry), s.dir_entry.attr);
    host::outcome back = host::change_to_parent();
    if (back.code != 0) host::run_time_error(back.error, changing_back);
  }
  report_damaged_directory(s.unreadable);
  leave_directory();
  --dir_level;
}

}  // namespace extraction
