// imgspill: recreates every file and directory of a FAT12 floppy image
// under the current directory and reports damage in its FAT.
#include "extraction/imgspill.h"

#include <string>
#include <vector>

#include "extraction/bad_sectors.h"
#include "extraction/directory_walk.h"
#include "extraction/fat.h"
#include "extraction/geometry.h"
#include "host/code_page.h"
#include "host/console.h"
#include "host/directories.h"
#include "host/dos_errors.h"
#include "host/runtime.h"
#include "host/stack.h"
#include "support/question.h"
#include "support/support.h"

namespace extraction {

host::dos_file f;
std::string fname;
int32_t tot_bytes = 0;
int32_t tot_files = 0;
int32_t tot_dirs = 0;
int16_t dir_level = 0;

namespace {

constexpr std::string_view banner = "**** IMGSPILL version 1.0 - FAT12 floppy image extractor ****";
constexpr std::string_view one_parameter =
    "**** IMGSPILL requires one parameter, the name of the floppy image file";
constexpr std::string_view unknown_code_page = "**** Unknown DOS code page \"";
constexpr std::string_view in_code_page_variable = "\" in DOS_CODEPAGE";
constexpr std::string_view code_page_hint =
    "     Give the number of a single-byte code page, such as 437, 850, 852 or 866";
constexpr std::string_view unknown_option = "**** Unknown option \"";
constexpr std::string_view written_as = "\" (a file of that name is given as ./";
constexpr std::string_view name_too_long = "**** File name longer than ";
constexpr std::string_view map_wanted = "**** --bad-sectors needs the name of a map file: IMGSPILL --bad-sectors MAP IMAGE";
constexpr std::string_view file_prefix = "**** File \"";
constexpr std::string_view does_not_exist = "\" does not exist";
constexpr std::string_view dos_error = "**** DOS error ";
constexpr std::string_view opening_file = " opening file \"";
constexpr std::string_view extracting = "Extracting files from floppy image file \"";
constexpr std::string_view ellipsis = "\" ...";
constexpr std::string_view done = "Done. Copied ";
constexpr std::string_view bytes_in = " bytes in ";
constexpr std::string_view files_and = " files, and processed ";
constexpr std::string_view subdirectories = " subdirectories.";
constexpr std::string_view read_failure = "**** Failure to read file";
constexpr std::string_view disk_full = "**** Disk full writing file";
constexpr std::string_view write_failure = "**** Failure to write file";
constexpr std::string_view dos_error_number = "     DOS error number = ";
constexpr std::string_view requested = "     Requested ";
constexpr std::string_view bytes_read = " bytes, read ";
constexpr std::string_view bytes_wrote = " bytes, wrote ";
constexpr std::string_view bytes_end = " bytes";
constexpr std::string_view error_prefix = "**** ";
constexpr std::string_view positioning = "positioning a file";
constexpr std::string_view closing = "closing a file";

// Any failure still pending from an earlier operation is no business of
// the next one.
void clear_pending() { (void)host::io_result(); }

void check_automatic(std::string_view what) {
  if (host::io_result() != 0) host::run_time_error(host::last_system_error(), what);
}

void transfer_report(std::string_view first, int16_t result, uint16_t requestcount,
                     std::string_view verb, uint16_t resultcount) {
  support::beep();
  host::console_line(first);
  host::console_line(std::string(dos_error_number) + std::to_string(result));
  host::console_line(std::string(requested) + std::to_string(requestcount) + std::string(verb) +
                     std::to_string(resultcount) + std::string(bytes_end));
  host::host_exit(1);
}

const char* const help_text[] = {
    "",
    "IMGSPILL recreates every file and subdirectory of a FAT12 floppy image file",
    "in the current directory, with their sizes, dates, times and attributes, and",
    "reports damage it finds in the image's FAT.",
    "",
    "  IMGSPILL filename",
    "  IMGSPILL --bad-sectors map filename",
    "",
    "  \"filename\" is the floppy image file, for example one made by DSKSNAP.",
    "  \"map\" is the map of a rescue (DSKSNAP --rescue, or GNU ddrescue) that tells",
    "    which sectors of the image could not be read: IMGSPILL names the files and",
    "    directories they damaged.",
    "",
    "When the image is damaged, or a file would be overwritten, IMGSPILL asks",
    "\"Continue? (Y/N)\": press Y to go on or N to stop, without Enter. The end of",
    "the input answers N.",
    "Dates and times of the files are local time in the time zone of TZ. Names",
    "are read in DOS code page 437, or in the one DOS_CODEPAGE names (850, ...).",
    "Exit codes: 0 after a complete run; 1 after every stop IMGSPILL makes itself,",
    "an N answer and this help; the system's error number after a run-time error",
    "report (for example 28 when the screen output fills the disk, 32 when it goes",
    "to a closed pipe).",
    "",
};

// What the command line asks for: the parameters as the shell split them,
// empty ones passed over. A parameter beginning with "-" is an option; the
// first option that is not --bad-sectors decides, and every other
// parameter is a name. --bad-sectors takes the next parameter whole as the
// map's name (the last one given counts).
enum class request { extract, help, version, unknown_option, map_wanted };

struct command_line {
  request what = request::extract;
  std::string option;              // unknown_option: the parameter
  std::vector<std::string> names;  // extract: the names given
  std::string map;                 // extract: the map of --bad-sectors, or ""
};

command_line read_command_line(int argc, char** argv) {
  command_line c;
  for (int a = 1; a < argc; ++a) {
    std::string param = argv[a];
    if (param.empty()) continue;
    if (param[0] != '-') {
      c.names.push_back(param);
    } else if (param == "--bad-sectors") {
      if (a + 1 < argc && argv[a + 1][0] != '\0')
        c.map = argv[++a];
      else if (c.what == request::extract)
        c.what = request::map_wanted;
    } else if (c.what == request::extract) {
      if (param == "--help" || param == "-h")
        c.what = request::help;
      else if (param == "--version")
        c.what = request::version;
      else
        c.what = request::unknown_option, c.option = param;
    }
  }
  return c;
}

}  // namespace

void fread(host::dos_file& file, void* buf, uint16_t count) {
  clear_pending();
  uint16_t requestcount = count;
  uint16_t resultcount = host::file_read(file, buf, count);
  int16_t result = static_cast<int16_t>(host::io_result());
  if (result != 0) resultcount = 0;
  if (result == 0 && requestcount == resultcount) return;
  transfer_report(read_failure, result, requestcount, bytes_read, resultcount);
}

void fwrite(host::dos_file& file, const void* buf, uint16_t count) {
  clear_pending();
  uint16_t requestcount = count;
  uint16_t resultcount = host::file_write(file, buf, count);
  int16_t result = static_cast<int16_t>(host::io_result());
  if (result != 0) resultcount = 0;
  if (result == 0 && requestcount == resultcount) return;
  transfer_report(requestcount != resultcount ? disk_full : write_failure, result, requestcount,
                  bytes_wrote, resultcount);
}

void fwrite_later(joined_writes& w, host::dos_file& file, const unsigned char* buf, uint16_t count) {
  if (w.parts == joined_writes::max_parts || (w.parts > 0 && w.file != &file)) fwrite_joined(w);
  w.file = &file;
  w.data[w.parts] = buf;
  w.count[w.parts] = count;
  ++w.parts;
}

void fwrite_joined(joined_writes& w) {
  if (w.parts == 0) return;
  host::file_part parts[joined_writes::max_parts];
  size_t total = 0;
  for (int i = 0; i < w.parts; ++i) {
    parts[i] = {w.data[i], w.count[i]};
    total += w.count[i];
  }
  int n = w.parts;
  w.parts = 0;
  clear_pending();
  size_t written = host::file_write_parts(*w.file, parts, static_cast<size_t>(n));
  clear_pending();
  if (written == total) return;

  // From the first byte not written on, the writes are made one by one,
  // as they would have been: the part it falls in writes its rest and
  // reports for its whole count; a failure stops the program there.
  int i = 0;
  size_t start = 0;
  while (start + w.count[i] <= written) start += w.count[i++];
  uint16_t already = static_cast<uint16_t>(written - start);
  uint16_t rest = host::file_write(*w.file, w.data[i] + already, static_cast<uint16_t>(w.count[i] - already));
  int16_t result = static_cast<int16_t>(host::io_result());
  uint16_t resultcount = result != 0 ? 0 : static_cast<uint16_t>(already + rest);
  if (result != 0 || resultcount != w.count[i])
    transfer_report(w.count[i] != resultcount ? disk_full : write_failure, result, w.count[i], bytes_wrote,
                    resultcount);
  for (++i; i < n; ++i) fwrite(*w.file, w.data[i], w.count[i]);
}

void err_msg(std::string_view msg) {
  if (!support::ask_yes_no({std::string(error_prefix) + printable(msg)}, support::continue_prompt,
                           support::answer_echo::as_typed, false))
    host::host_exit(1);
}

void seek(host::dos_file& file, int32_t pos) {
  clear_pending();
  host::file_seek(file, pos);
  check_automatic(positioning);
}

void close_file(host::dos_file& file) {
  clear_pending();
  host::file_close(file);
  check_automatic(closing);
}

std::string printable(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b == 0x7F) {
      shown.push_back('?');
    } else if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0 &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80) {
      shown.push_back('?');  // U+0080-U+009F in UTF-8
      ++i;
    } else {
      shown.push_back(text[i]);
    }
  }
  return shown;
}

int32_t wrapping_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

namespace {

// The walk recurses once per directory level, and a level needs a cluster
// of its own that no other level took: at most 4085 levels. 16 KB a level
// leaves room for any build of the program.
constexpr int max_walk_levels = 4085;
constexpr std::size_t walk_stack_bytes = std::size_t{max_walk_levels} * 16 * 1024;

// The largest image read into memory whole: every floppy type (2.88 MB at
// most) with room to spare. A larger file is read where the program needs.
constexpr int64_t image_memory_bytes = 4 * 1024 * 1024;

int program_argc = 0;
char** program_argv = nullptr;

void run() {
  command_line given = read_command_line(program_argc, program_argv);
  if (given.what == request::version) {
    host::console_line(banner);
    host::host_exit(0);
  }
  host::console_line();
  host::console_line(banner);

  if (given.what == request::help) {
    for (const char* line : help_text) host::console_line(line);
    host::host_exit(1);
  }
  if (given.what == request::unknown_option) {
    support::beep();
    host::console_line(std::string(unknown_option) + given.option + std::string(written_as) + given.option +
                       ")");
    host::host_exit(1);
  }
  if (given.what == request::map_wanted) {
    support::beep();
    host::console_line(map_wanted);
    host::host_exit(1);
  }
  if (given.names.size() != 1) {
    support::beep();
    host::console_line(one_parameter);
    host::host_exit(1);
  }
  if (given.names[0].size() > host::max_name_length || given.map.size() > host::max_name_length) {
    support::beep();
    host::console_line(std::string(name_too_long) + std::to_string(host::max_name_length) + " characters");
    host::host_exit(1);
  }
  fname = given.names[0];

  std::string code_page = host::code_page_number();
  if (!host::open_code_page(code_page)) {
    support::beep();
    host::console_line(std::string(unknown_code_page) + printable(code_page) +
                       std::string(in_code_page_variable));
    host::console_line(code_page_hint);
    host::host_exit(1);
  }

  clear_pending();
  host::file_open(f, fname, host::open_mode::read_only);
  int16_t result = static_cast<int16_t>(host::io_result());
  if (result != 0) {
    support::beep();
    if (result == host::dos_file_not_found)
      host::console_line(std::string(file_prefix) + fname + std::string(does_not_exist));
    else
      host::console_line(std::string(dos_error) + std::to_string(result) + std::string(opening_file) +
                         fname + "\"");
    host::host_exit(1);
  }

  // Served from memory from here on; where that cannot be, every read goes
  // to the file and meets its failure where the program reads.
  host::file_load(f, image_memory_bytes);
  if (!given.map.empty()) load_bad_sectors(given.map);

  host::console_line(std::string(extracting) + fname + std::string(ellipsis));
  report_boot_sector();
  get_disk_parameters();
  unpack_fat();
  report_system_areas();
  process_root_directory();
  close_file(f);
  check_fat();

  host::console_line(std::string(done) + std::to_string(tot_bytes) + std::string(bytes_in) +
                     std::to_string(tot_files) + std::string(files_and) + std::to_string(tot_dirs) +
                     std::string(subdirectories));
  report_damage_totals();
  host::console_line();
  host::host_exit(0);
}

}  // namespace

// Runs the program on a stack that holds the deepest tree an image can
// have. Does not return.
void start(int argc, char** argv) {
  program_argc = argc;
  program_argv = argv;
  host::reserve_directory_levels(max_walk_levels);
  host::run_with_stack(walk_stack_bytes, run);
}

}  // namespace extraction
