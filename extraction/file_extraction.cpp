#include "extraction/file_extraction.h"

#include <cerrno>
#include <string>
#include <string_view>

#include "extraction/bad_sectors.h"
#include "extraction/checked_io.h"
#include "extraction/fat.h"
#include "extraction/state.h"
#include "host/code_page.h"
#include "host/console.h"
#include "host/dos_errors.h"
#include "host/file_stamps.h"
#include "host/files.h"
#include "host/runtime.h"
#include "support/support.h"

namespace extraction {
namespace {

constexpr std::string_view volume_label = "Volume label = ";
constexpr std::string_view about_to_overwrite = "WARNING: About to overwrite file ";
constexpr std::string_view not_created = "**** DOS error {code} opening file {name} for rewrite";
constexpr std::string_view size_mismatch = "EOF and file size don't match in file ";
constexpr std::string_view time_not_set = "Error {code} setting file time for file {name}";
constexpr std::string_view attributes_not_set = "Error {code} setting file attributes for file {name}";

constexpr int32_t block_size = 1024;

// The count of the last cluster's transfer after Y to the size question:
// what is left of the recorded size, never below 0 (the chain was longer
// than the size needs: nothing more is written) and never above the block
// (the chain ended too early: the file keeps one block's worth from the
// start of the last cluster, running on into the image bytes behind it).
uint16_t last_transfer_count(int32_t remaining_bytes) {
  if (remaining_bytes <= 0) return 0;
  if (remaining_bytes > block_size) return block_size;
  return static_cast<uint16_t>(remaining_bytes);
}

}  // namespace

void process_file(t_dir dir_entry) {
  if (dir_entry.attr & attr_volume) {
    host::console_line(printable(std::string(volume_label) +
                                 host::from_code_page(std::string(dir_entry.name, sizeof dir_entry.name) +
                                                      std::string(dir_entry.ext, sizeof dir_entry.ext))));
  } else if (dir_entry.attr & attr_directory) {
    process_subdirectory(dir_entry);
  } else {
    copy_file(dir_entry);
  }
}

void copy_file(t_dir dir_entry) {
  const int32_t cluster_bytes = z_clus * 512;
  std::string filename = entry_name(dir_entry);

  // A name that would lead out of the current directory is refused as a
  // bad path; such a name never exists as a file. The file is created at
  // once where its name is free; whatever else stands under the name, of
  // any type, owner or mode, exists: the question comes before it is
  // replaced.
  bool refused = refused_name(filename);
  host::dos_file fnew;
  uint16_t result = host::dos_path_not_found;
  if (!refused) {
    host::outcome created = host::file_create_absent(fnew, filename);
    if (created.error == EEXIST) {
      err_msg(std::string(about_to_overwrite) + filename);
      created = host::file_create_new(fnew, filename, f);
    }
    result = created.code;
  }
  if (result != 0) {
    support::beep();
    host::console_line(printable(support::fill(not_created, {std::to_string(result), filename})));
    host::host_exit(1);
  }

  bool finished = false;
  uint16_t clus = dir_entry.first_clus;
  int32_t remaining_bytes = dir_entry.file_size;
  tot_files = wrapping_add(tot_files, 1);

  // After the bad-cluster line, and after Y to the free, unrecognised and
  // cross-link questions, the chain ends there and the file keeps what it
  // has.
  // An empty file reads and marks no cluster.
  uint8_t block[block_size];
  int32_t unreadable = 0;  // sectors of the image the file's data came from that could not be read
  // One cluster's transfer of count bytes at offset of the image. From the
  // image in memory its write is put off and joined with the next ones;
  // otherwise what was put off is written first, and the cluster is read
  // into block and written at once.
  joined_writes writes;
  // Every transfer writes all its bytes or stops the program.
  auto transfer = [&](int32_t offset, uint16_t count) {
    tot_bytes += count;
    if (const unsigned char* data = host::file_view(f, offset, count)) {
      unreadable += unreadable_in(offset, count);
      fwrite_later(writes, fnew, data, count);
      return;
    }
    fwrite_joined(writes);
    seek(f, offset);
    fread(f, block, count);
    unreadable += unreadable_in(offset, count);
    fwrite(fnew, block, count);
  };

  if (remaining_bytes == 0) finished = true;
  while (!finished) {
    if (kind_of_cluster(clus) != cluster_kind::data) {
      fwrite_joined(writes);  // before a line or a question
      report_chain_end(clus, chain_owner::file, filename);
      break;
    }
    uint16_t next_clus = fat[clus];
    fat[clus] = visited;
    int32_t offset = (clus - 2) * cluster_bytes + z_offset_data;
    if (last_in_chain(next_clus)) {
      finished = true;
      uint16_t count = static_cast<uint16_t>(remaining_bytes > 0 ? remaining_bytes : 0);
      if (remaining_bytes < 1 || remaining_bytes > cluster_bytes) {
        fwrite_joined(writes);
        err_msg(std::string(size_mismatch) + filename);
        count = last_transfer_count(remaining_bytes);
      }
      if (count > 0) transfer(offset, count);
      remaining_bytes = 0;
    } else {
      transfer(offset, static_cast<uint16_t>(cluster_bytes));
      remaining_bytes = wrapping_add(remaining_bytes, -cluster_bytes);
    }
    clus = next_clus;
  }

  fwrite_joined(writes);

  uint16_t error = host::set_file_time(fnew, packed_time_of(dir_entry)).code;
  if (error != 0)
    err_msg(support::fill(time_not_set, {std::to_string(error), filename}));
  // The attributes come after the close, through a second handle of the
  // same file (by name only when there is none).
  host::dos_file same_file;
  (void)host::file_duplicate(fnew, same_file);
  close_file(fnew);

  uint8_t attributes = static_cast<uint8_t>(dir_entry.attr | host::attr_archive);
  error = (same_file.fd >= 0 ? host::set_new_file_attributes(same_file, attributes)
                             : host::set_file_attributes(filename, attributes))
              .code;
  (void)host::file_close(same_file);
  if (error != 0)
    err_msg(support::fill(attributes_not_set, {std::to_string(error), filename}));
  report_damaged_file(filename, unreadable);
}

}  // namespace extraction
