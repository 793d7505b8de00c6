// imgspill: recreates every file and directory of a FAT12 floppy image
// under the current directory and reports damage in its FAT. This file is
// the program's flow only: the command line, the image, the walk (fat/)
// pulled by the loop of walk_loop.h, the FAT report and the totals; the
// modules it calls never call back into it.
#include "extraction/imgspill.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "extraction/bad_sectors.h"
#include "extraction/damage.h"
#include "extraction/deleted.h"
#include "extraction/extract.h"
#include "extraction/fat_report.h"
#include "extraction/file_batch.h"
#include "extraction/listing.h"
#include "extraction/manifest.h"
#include "extraction/reports.h"
#include "extraction/stops.h"
#include "extraction/testing.h"
#include "extraction/walk_loop.h"
#include "fat/layout.h"
#include "fat/table.h"
#include "fat/volume.h"
#include "fat/walker.h"
#include "host/code_page.h"
#include "host/console.h"
#include "host/directories.h"
#include "host/files.h"
#include "host/keyboard.h"
#include "host/leftovers.h"
#include "host/runtime.h"
#include "media/image.h"
#include "media/unreadable_sectors.h"
#include "support/command_line.h"
#include "support/printable.h"
#include "support/support.h"

namespace extraction {
namespace {

constexpr std::string_view banner = "**** IMGSPILL version 1.0 - FAT12 floppy image extractor ****";
constexpr std::string_view one_parameter =
    "**** IMGSPILL requires one parameter, the name of the floppy image file";
constexpr std::string_view no_terminal =
    "imgspill: {count} images and no terminal: give --yes and --keep-old-files or --overwrite";
constexpr std::string_view several_images = "several images";
constexpr std::string_view value_for_image = "**** {option} needs {what} before the image";
// The last line of every refusal of the command line.
constexpr std::string_view help_hint = "(Type    imgspill --help    for help on using IMGSPILL)";
constexpr std::string_view unknown_code_page = "**** Unknown DOS code page \"{value}\" in DOS_CODEPAGE";
constexpr std::string_view code_page_hint =
    "     Give the number of a single-byte code page built on ASCII, such as 437, 850, 852 or 866";
constexpr std::string_view name_too_long = "**** File name longer than {limit} characters";
constexpr std::string_view map_name_missing = "**** --bad-sectors needs the name of a map file: IMGSPILL --bad-sectors MAP IMAGE";
constexpr std::string_view folder_name_missing = "**** {option} needs the name of a folder: IMGSPILL -C FOLDER IMAGE";
constexpr std::string_view manifest_name_missing =
    "**** --manifest needs the name of a file: IMGSPILL --manifest FILE IMAGE";
constexpr std::string_view picture_name_missing =
    "**** --picture needs the name of a file: IMGSPILL --picture FILE.svg IMAGE";
constexpr std::string_view report_name_missing =
    "**** {option} needs the name of a file: IMGSPILL {option} FILE IMAGE";
constexpr std::string_view fat_copy_missing =
    "**** --fat needs the number of a FAT copy, 1 or 2: IMGSPILL --fat 2 IMAGE";
constexpr std::string_view partition_missing =
    "**** --partition needs the number of a partition: IMGSPILL --partition 1 IMAGE";
constexpr std::string_view not_together = "**** {option} and {other} cannot be given together";
constexpr std::string_view folder_not_entered = "**** DOS error {code} making or entering folder \"{name}\"";
constexpr std::string_view image_missing = "**** File \"{name}\" does not exist";
constexpr std::string_view image_not_opened = "**** DOS error {code} opening file \"{name}\"";
constexpr std::string_view image_is_folder = "**** \"{name}\" is a folder, not a floppy image file";
constexpr std::string_view image_is_empty = "**** File \"{name}\" is empty, not a floppy image file";
constexpr std::string_view extracting = "Extracting files from {kind} \"{name}\" ...";
constexpr std::string_view listing = "Listing {kind} \"{name}\" ...";
constexpr std::string_view testing = "Testing {kind} \"{name}\" ...";
constexpr std::string_view tested =
    "Tested {bytes} bytes in {files} files and {dirs} subdirectories, {damage}.";
constexpr std::string_view container_refused = "**** Cannot read {kind} \"{name}\": {why}";
constexpr std::string_view compressed_refused = "**** Cannot read {compression} \"{name}\": {why}";
constexpr std::string_view no_partition_table = "**** \"{name}\" holds no partition table: --partition cannot be given";
constexpr std::string_view no_such_partition = "**** The partition table of \"{name}\" has no partition {number}";
constexpr std::string_view several_fat_volumes =
    "**** \"{name}\" holds {count} FAT volumes, in partitions {numbers}: give --partition N to choose one";
constexpr std::string_view map_of_partition =
    "**** --bad-sectors takes the map of a whole image: \"{name}\" is read from its partition {number}";
constexpr std::string_view partitions_of = "Partitions of disk image file \"{name}\" ({table}):";
constexpr std::string_view partition_line = "Partition {number}: {sectors} sectors from sector {first}, type {type}{fat}";
constexpr std::string_view partition_fat = ", a FAT volume";
constexpr std::string_view choose_partition = "Give --partition N to read one of them.";
constexpr std::string_view not_fat = "**** \"{name}\" holds {what}, not a FAT volume";
constexpr std::string_view decoder_failed =
    "**** The {decoder} decoder failed on \"{name}\" ({why}): the file is damaged or hostile; nothing was extracted";
// What the naming line calls a raw image; a container is called by its
// kind, a partition by its number; a compressed file adds its compression.
constexpr std::string_view raw_image_kind = "floppy image file";
constexpr std::string_view partition_kind = "partition {number} of disk image file";
constexpr std::string_view compressed_kind = "{compression}-compressed {kind}";
constexpr std::string_view zipped_kind = "{kind} in a zip archive";
// The decoder of a compressed file, in the line of its failure.
constexpr std::string_view decompressor = "libarchive";
constexpr std::string_view done = "Done. Copied {bytes} bytes in {files} files, and processed {dirs} subdirectories.";
// The last lines of a run over several images: one for each, then the total.
constexpr std::string_view image_done = "Image \"{name}\": {files} files, {bytes} bytes, {damage}.";
constexpr std::string_view image_done_into = "Image \"{name}\" into {folder}/: {files} files, {bytes} bytes, {damage}.";
constexpr std::string_view image_refused = "Image \"{name}\": refused.";
constexpr std::string_view image_stopped = "Image \"{name}\": stopped.";
constexpr std::string_view images_total_line =
    "Total: {images} images, {files} files, {bytes} bytes; {damaged} damaged, {refused} refused, {stopped} stopped.";
// The extensions of a compressed image, which its folder's name drops
// before the image's own: disk-001.img.gz into disk-001/.
constexpr std::array<std::string_view, 6> compression_extensions = {"gz", "xz", "zst", "bz2", "zip", "Z"};
// The folder of an image whose name is all extension or none at all.
constexpr std::string_view unnamed_image_folder = "image";

const char* const help_text[] = {
    "",
    "IMGSPILL recreates every file and subdirectory of a FAT12 floppy image file",
    "in the current directory, with their sizes, dates, times and attributes, and",
    "reports damage it finds in the image's FAT.",
    "",
    "  imgspill [--dos-names] [--deleted] [-C folder] [--manifest file]",
    "           [reports] [--picture file.svg] [--bad-sectors map] [--fat n]",
    "           [--partition n] [--yes] [--keep-old-files | --overwrite] filename...",
    "  imgspill --list [--long] [--dos-names] [--deleted] [--manifest file]",
    "           [reports] [--picture file.svg] [--bad-sectors map] [--fat n]",
    "           [--partition n] filename...",
    "  imgspill --test [--dos-names] [--deleted] [reports] [--picture file.svg]",
    "           [--bad-sectors map] [--fat n] [--partition n] filename...",
    "",
    "  \"filename\" is the floppy image file: raw sectors, as DSKSNAP makes them,",
    "    or a container of a floppy (ImageDisk, TeleDisk, CopyQM, EnCase), or a",
    "    disk image with an MBR or GPT partition table; any of them may be kept",
    "    compressed (gzip, xz, zstd, bzip2, or alone in a zip archive). A name",
    "    beginning with \"-\" is given as ./-name or after \"--\".",
    "  --partition n: read partition n of a disk image (--list without it lists",
    "    them where several hold a FAT volume; the only one is read without it).",
    "  \"map\" is the map of a rescue (DSKSNAP --rescue, or GNU ddrescue) that tells",
    "    which sectors of the image could not be read: IMGSPILL names the files and",
    "    directories they damaged.",
    "  -C folder, --directory folder: extract into that folder, made when missing.",
    "  Several images are each extracted into a folder of their own, named after",
    "    the image without its extension (disk-001.img into disk-001/, -2 added",
    "    where two would share it); --list and --test show each in turn. A last",
    "    line for each image and a total follow. The reports hold a volume of",
    "    each image walked to its end, and how each ended; --picture file.svg",
    "    makes file-disk-001.svg and so on; --manifest and --bad-sectors take",
    "    one image.",
    "  --manifest file: a line in the format of sha256sum for every file written",
    "    (with --list: for every file, written or not); sha256sum -c file in the",
    "    extraction folder checks them.",
    "  reports: --dfxml file (Digital Forensics XML, as fiwalk writes it),",
    "    --bodyfile file (the body file of fls -r -m /, for mactime -b file),",
    "    --json file (JSON Lines: the volume, each entry, the summary), each with",
    "    every file's MD5, SHA-1 and SHA-256 and the damage found; a file \"-\"",
    "    is standard output, and IMGSPILL's own lines go to standard error.",
    "  --picture file.svg: a picture of the floppy, every sector in its place,",
    "    coloured by what it holds and marked where it was not read (an SVG file",
    "    any web browser shows).",
    "  --list, -l: list the files and folders, make nothing and ask nothing.",
    "  --long, -v: with --list, each entry's creation time and access date too.",
    "  --test, -t: show the damage of every chain as if each answer were Y, make",
    "    nothing. --list and --test end with 2 when they found damage.",
    "  --dos-names: the short names exactly as DOS shows them (MYDOCU~1), in place",
    "    of the long names (as Windows 95 and later and Linux write them) and of",
    "    the lower case that Windows NT marks in short names.",
    "  --deleted: recover deleted files and folders too, where their clusters are",
    "    still free (a line says why where they are not); a lost first letter",
    "    becomes \"_\". With --list, they are marked <deleted>.",
    "  --fat n: read FAT copy n (1 or 2) first; where a sector of it cannot be",
    "    read, its entries come from the other copy, and a line names the entries",
    "    in which the copies differ.",
    "",
    "When the image is damaged, or a file would be overwritten, IMGSPILL asks",
    "\"Continue? (Y/N)\": press Y to go on or N to stop, without Enter. The end of",
    "the input answers N.",
    "  --yes, -y: answer Y to every question but that of a file to overwrite.",
    "  --keep-old-files, -k: never overwrite a file: it stays, the one of the",
    "    image is not made.",
    "  --overwrite: overwrite every file without the question.",
    "Several images to extract without a terminal need --yes and one of the two.",
    "Dates and times of the files are local time in the time zone of TZ. Short",
    "names are read in DOS code page 437, or in the one DOS_CODEPAGE names (850,",
    "...).",
    "--version shows the version of IMGSPILL. An option's value may also follow",
    "it after \"=\": --manifest=file.",
    "Exit codes: 0 after a complete run and after this help; 1 after every stop",
    "IMGSPILL makes itself and an N answer (several images: 1 when one of them",
    "was refused or stopped, else 2 when one was damaged); the system's error",
    "number after a run-time error report (for example 28 when the screen output",
    "fills the disk, 32 when it goes to a closed pipe; --list and --test end there",
    "silently).",
    "",
};

// --bad-sectors, -C and --manifest take the next parameter whole as their
// value (the last one given counts); every other parameter is a name,
// checked after the reading.
enum row_id : int {
  help, version, bad_sectors, list, test, directory, manifest_file_name, deleted, dos_names, fat_copy, partition_number,
  dfxml_file_name, bodyfile_file_name, json_file_name, picture_file_name, long_list, yes, keep_old_files, overwrite
};

constexpr support::command_row rows[] = {
    {"--help", support::row_match::option, support::row_action::help, help},
    {"-h", support::row_match::option, support::row_action::help, help},
    {"--version", support::row_match::option, support::row_action::version, version},
    {"--bad-sectors", support::row_match::option, support::row_action::value, bad_sectors},
    {"--list", support::row_match::option, support::row_action::set, list},
    {"-l", support::row_match::option, support::row_action::set, list},
    {"--test", support::row_match::option, support::row_action::set, test},
    {"-t", support::row_match::option, support::row_action::set, test},
    {"-C", support::row_match::option, support::row_action::value, directory},
    {"--directory", support::row_match::option, support::row_action::value, directory},
    {"--manifest", support::row_match::option, support::row_action::value, manifest_file_name},
    {"--dos-names", support::row_match::option, support::row_action::set, dos_names},
    {"--deleted", support::row_match::option, support::row_action::set, deleted},
    {"--fat", support::row_match::option, support::row_action::value, fat_copy},
    {"--partition", support::row_match::option, support::row_action::value, partition_number},
    {"--dfxml", support::row_match::option, support::row_action::value, dfxml_file_name},
    {"--bodyfile", support::row_match::option, support::row_action::value, bodyfile_file_name},
    {"--json", support::row_match::option, support::row_action::value, json_file_name},
    {"--picture", support::row_match::option, support::row_action::value, picture_file_name},
    {"--long", support::row_match::option, support::row_action::set, long_list},
    {"-v", support::row_match::option, support::row_action::set, long_list},
    {"--yes", support::row_match::option, support::row_action::set, yes},
    {"-y", support::row_match::option, support::row_action::set, yes},
    {"--keep-old-files", support::row_match::option, support::row_action::set, keep_old_files},
    {"-k", support::row_match::option, support::row_action::set, keep_old_files},
    {"--overwrite", support::row_match::option, support::row_action::set, overwrite},
};

// What the command line asks for.
struct spill_settings {
  std::vector<std::string> images;
  std::string map;        // --bad-sectors
  std::string folder;     // -C: where to extract, "" for the current folder
  std::string manifest;   // --manifest
  std::string dfxml, bodyfile, json;  // the reports' files
  std::string picture;    // --picture
  bool list = false;
  bool test = false;
  fat::naming naming;     // --dos-names
  bool deleted = false;   // --deleted
  int32_t fat_copy = 1;   // --fat: the FAT copy read first
  uint32_t partition = 0; // --partition: the partition read, from 1; 0 for none given
  bool long_list = false; // --long: the listing's creation and access times
  answers given;          // --yes, --keep-old-files, --overwrite
};

// The stop of a command line the program refuses: line, then the help hint.
[[noreturn]] void refuse(const std::string& line) { stop({line, "", std::string(help_hint)}); }

// What a value row's value is, for the line of its option given without it.
std::string value_named(int id) {
  if (id == directory) return "a folder name";
  if (id == manifest_file_name || id == dfxml_file_name || id == bodyfile_file_name || id == json_file_name ||
      id == picture_file_name)
    return "a file name";
  if (id == bad_sectors) return "a map file name";
  if (id == fat_copy) return "the number of a FAT copy";
  if (id == partition_number) return "the number of a partition";
  return "its value";
}

// Stops for a command line that asks for nothing the program can do.
spill_settings settings_of(const support::read_command_line& given) {
  if (given.stop == support::read_stop::unknown_option)
    refuse(support::printable("**** " + support::unknown_option_line(given.stopped_at)));
  if (given.stop == support::read_stop::value_missing) {
    if (given.stop_id == directory) refuse(support::fill(folder_name_missing, {given.stopped_at}));
    if (given.stop_id == manifest_file_name) refuse(std::string(manifest_name_missing));
    if (given.stop_id == picture_file_name) refuse(std::string(picture_name_missing));
    if (given.stop_id == fat_copy) refuse(std::string(fat_copy_missing));
    if (given.stop_id == partition_number) refuse(std::string(partition_missing));
    if (given.stop_id == dfxml_file_name || given.stop_id == bodyfile_file_name || given.stop_id == json_file_name)
      refuse(support::fill(report_name_missing, {given.stopped_at, given.stopped_at}));
    refuse(std::string(map_name_missing));
  }
  spill_settings s;
  for (const support::given_setting& g : given.settings) {
    if (g.id == bad_sectors) s.map = g.value;
    if (g.id == directory) s.folder = g.value;
    if (g.id == manifest_file_name) s.manifest = g.value;
    if (g.id == dfxml_file_name) s.dfxml = g.value;
    if (g.id == bodyfile_file_name) s.bodyfile = g.value;
    if (g.id == json_file_name) s.json = g.value;
    if (g.id == picture_file_name) s.picture = g.value;
    if (g.id == list) s.list = true;
    if (g.id == test) s.test = true;
    if (g.id == dos_names) s.naming.dos_names = true;
    if (g.id == deleted) s.deleted = true;
    if (g.id == long_list) s.long_list = true;
    if (g.id == yes) s.given.yes = true;
    if (g.id == keep_old_files || g.id == overwrite) {
      const taken_name t = g.id == keep_old_files ? taken_name::keep : taken_name::replace;
      if (s.given.taken != taken_name::ask && s.given.taken != t)
        refuse(support::fill(not_together, {"--keep-old-files", "--overwrite"}));
      s.given.taken = t;
    }
    if (g.id == fat_copy) {
      if (g.value != "1" && g.value != "2") refuse(std::string(fat_copy_missing));
      s.fat_copy = g.value[0] - '0';
    }
    if (g.id == partition_number) {
      const std::string& v = g.value;
      const bool number = !v.empty() && v.size() <= 4 && v[0] != '0' &&
                          std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
      if (!number) refuse(std::string(partition_missing));
      s.partition = static_cast<uint32_t>(std::stoul(v));
    }
  }
  // "--manifest disk.img": the image taken for the option's value.
  if (given.names.empty() && given.ended_in_value)
    refuse(support::printable(
        support::fill(value_for_image, {given.settings.back().option, value_named(given.settings.back().id)})));
  if (given.names.empty()) refuse(std::string(one_parameter));
  s.images = given.names;
  for (const std::string& name : s.images)
    if (name.size() > host::max_name_length)
      refuse(support::fill(name_too_long, {std::to_string(host::max_name_length)}));
  for (const std::string* name : {&s.map, &s.folder, &s.manifest, &s.dfxml, &s.bodyfile, &s.json, &s.picture})
    if (name->size() > host::max_name_length)
      refuse(support::fill(name_too_long, {std::to_string(host::max_name_length)}));
  if (s.list && s.test) refuse(support::fill(not_together, {"--list", "--test"}));
  if ((s.list || s.test) && !s.folder.empty())
    refuse(support::fill(not_together, {s.list ? "--list" : "--test", "-C"}));
  if (s.test && !s.manifest.empty()) refuse(support::fill(not_together, {"--test", "--manifest"}));
  if (s.images.size() > 1 && !s.manifest.empty()) refuse(support::fill(not_together, {"--manifest", several_images}));
  if (s.images.size() > 1 && !s.map.empty())
    refuse(support::fill(not_together, {"--bad-sectors", several_images}));
  return s;
}

// The exit code of a listing or a test: 2 when it found damage, else 0.
[[noreturn]] void exit_found(bool damaged) { host::host_exit(damaged ? 2 : 0); }

constexpr support::command_grammar grammar = {rows, false, 0};

// What the naming line calls the image.
std::string kind_of(const media::image& img) {
  const std::string kind = !img.container.empty() ? img.container
                           : img.partition != 0   ? support::fill(partition_kind, {std::to_string(img.partition)})
                                                  : std::string(raw_image_kind);
  if (img.compression == "zip") return support::fill(zipped_kind, {kind});
  if (!img.compression.empty()) return support::fill(compressed_kind, {img.compression, kind});
  return kind;
}

// A compressed file as the line of its refusal names it.
std::string compression_named(const media::image& img) {
  return img.compression == "zip" ? std::string("zip archive") : img.compression + "-compressed file";
}

// The partitions of img's table, one line each, after their heading.
void show_partitions(const media::image& img) {
  host::console_line(support::printable(support::fill(partitions_of, {img.name, media::table_name(img.table.kind)})));
  for (const media::partition& p : img.table.partitions)
    host::console_line(support::fill(partition_line, {std::to_string(p.number), std::to_string(p.bytes / 512),
                                                      std::to_string(p.start / 512), p.type,
                                                      p.fat ? std::string(partition_fat) : std::string()}));
  host::console_line(choose_partition);
}

// "1, 5 and 6": the partitions of img that hold a FAT volume.
std::string fat_partitions(const media::image& img, int& count) {
  std::vector<std::string> numbers;
  for (const media::partition& p : img.table.partitions)
    if (p.fat) numbers.push_back(std::to_string(p.number));
  count = static_cast<int>(numbers.size());
  std::string text;
  for (size_t i = 0; i < numbers.size(); ++i)
    text += (i == 0 ? "" : i + 1 == numbers.size() ? " and " : ", ") + numbers[i];
  return text;
}

// A directory level of the walk needs a cluster of its own that no other
// level took: at most 4085 levels.
constexpr int max_walk_levels = 4085;

// The largest image read into memory whole, and the most of one held in
// part: every floppy type (2.88 MB at most) with room to spare. A larger
// file, or the rest of one, is read where the program needs.
constexpr int64_t image_memory_bytes = 4 * 1024 * 1024;

// What the run of one image reached, however it ended: where the run over
// several images finds it, in memory it shares with that run (plain bytes).
struct image_tally {
  bool walked = false;    // the image was read up to its walk: not refused
  bool complete = false;  // the run reached its totals
  bool damaged = false;   // it found damage (found_damage)
  int32_t files = 0;
  int64_t bytes = 0;
  char damage[512] = {};  // damage_text (every kind of damage fits)
};

void keep_tally(image_tally* t, int32_t files, int64_t bytes, const damage_tally& d) {
  if (t == nullptr) return;
  t->complete = true;
  t->damaged = found_damage(d);
  t->files = files;
  t->bytes = bytes;
  const std::string text = damage_text(d);
  text.copy(t->damage, sizeof t->damage - 1);
}

// The path of name in folder ("" for the current one).
std::string path_in(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + (folder.back() == '/' ? "" : "/") + name;
}

// One image of a run and where what it makes goes.
struct image_place {
  std::string image;    // as the user named it
  std::string folder;   // where it is extracted: "" for the current folder
  std::string picture;  // --picture's file of it, "" for none
};

// The run of one image, as the command line settings ask, its volume
// written into the reports: ends the process; the totals reached go into
// tally where it is given. A run over several images calls it for each, in
// a process of its own.
[[noreturn]] void spill(const spill_settings& settings, const image_place& place, host::code_page& code_page,
                        reports& report, image_tally* tally) {
  const std::string& image_name = place.image;
  const std::string& folder = place.folder;
  fat::naming naming = settings.naming;
  naming.page = &code_page;

  // A manifest and the reports read every file's bytes, and a rescue map
  // may pad the image with zeros: the image is served from memory whole
  // from here on.
  // Otherwise only the system area is held, once it is known; a test or a
  // listing reads no file's bytes, and an extraction copies them from the
  // image file inside the system. Where memory cannot be had, every read
  // goes to the file and meets its failure where the program reads.
  const bool hold_whole = !settings.manifest.empty() || !settings.map.empty() || any_report(report);
  media::image img;
  const media::image_opening opening = media::open_image(img, image_name, image_memory_bytes, hold_whole, true);
  const std::string& name = img.name;
  switch (opening.refusal) {
    case media::image_refusal::missing:
      stop(support::printable(support::fill(image_missing, {name})));
    case media::image_refusal::folder:
      stop(support::printable(support::fill(image_is_folder, {name})));
    case media::image_refusal::not_opened:
      stop(support::printable(support::fill(image_not_opened, {std::to_string(opening.code), name})));
    case media::image_refusal::empty:
      stop(support::printable(support::fill(image_is_empty, {name})));
    case media::image_refusal::container:
      stop(support::printable(support::fill(container_refused, {img.container, name, opening.why})));
    case media::image_refusal::compressed:
      stop(support::printable(support::fill(compressed_refused, {compression_named(img), name, opening.why})));
    case media::image_refusal::decoder_failed: {
      const std::string decoder = img.container.empty() ? std::string(decompressor) : media::decoder_name(img.container);
      stop(support::printable(support::fill(decoder_failed, {decoder, name, opening.why})));
    }
    case media::image_refusal::failed:
      stop_at(*opening.failed);
    case media::image_refusal::none:
      break;
  }
  const media::volume_choice volume = media::choose_volume(img, settings.partition, image_memory_bytes, hold_whole);
  switch (volume.refusal) {
    case media::volume_refusal::no_table:
      stop(support::printable(support::fill(no_partition_table, {name})));
    case media::volume_refusal::no_such:
      stop(support::printable(support::fill(no_such_partition, {name, std::to_string(settings.partition)})));
    case media::volume_refusal::several: {
      if (settings.list) {
        show_partitions(img);
        host::console_line();
        keep_tally(tally, 0, 0, damage_tally{});
        host::host_exit(0);
      }
      int count = 0;
      const std::string numbers = fat_partitions(img, count);
      stop(support::printable(support::fill(several_fat_volumes, {name, std::to_string(count), numbers})));
    }
    case media::volume_refusal::failed:
      stop_at(*volume.failed);
    case media::volume_refusal::none:
      break;
  }
  if (img.partition != 0 && !settings.map.empty())
    stop(support::printable(support::fill(map_of_partition, {name, std::to_string(img.partition)})));
  media::unreadable_sectors unreadable;
  media::take_recorded(img, unreadable);
  if (!settings.map.empty()) load_bad_sectors(img, settings.map, unreadable);
  const std::string mismatch = media::md5_mismatch_line(img);
  // The manifest's folder is found, and the manifest begun, before the
  // extraction folder becomes current.
  manifest hashes;
  if (!settings.manifest.empty()) begin_manifest(hashes, settings.manifest);
  if (!place.picture.empty()) begin_picture_file(report.picture, place.picture);
  if (!report.several) begin_reports(report, {image_name}, hashes.given);

  const std::string kind = kind_of(img);
  host::console_line(support::printable(
      support::fill(settings.list ? listing : settings.test ? testing : extracting, {kind, name})));
  if (!mismatch.empty()) host::console_line(mismatch);
  if (settings.map.empty()) report_map_beside(name);
  if (!folder.empty()) {
    const host::outcome entered = host::enter_user_folder(folder);
    if (entered.code != 0)
      stop(support::printable(support::fill(folder_not_entered, {std::to_string(entered.code), folder})));
  }
  report_boot_sector(unreadable);
  const fat::layout_reading layout_read = fat::read_layout(img, unreadable);
  if (layout_read.failed) {
    // A volume refused as an unknown disk that does not look like FAT is
    // named by what it holds, where libmagic can tell.
    const bool boot_unreadable = media::unreadable_in(unreadable, 0, media::fat_sector_bytes) > 0;
    if (!layout_read.failed->read && !media::looks_like_fat(img, boot_unreadable)) {
      const std::string what = media::what_it_holds(img);
      if (!what.empty()) stop(support::printable(support::fill(not_fat, {name, what})));
    }
    stop_at(*layout_read.failed);
  }
  if (!layout_read.warning.empty()) host::console_line(layout_read.warning);
  const media::volume_layout& layout = layout_read.layout;
  const media::missing_sectors missing =
      media::take_missing(img, layout.z_offset_data, fat::described_bytes(layout), image_memory_bytes, unreadable);
  if (missing.failed) stop_at(*missing.failed);
  report_missing_sectors(missing);
  if (!hold_whole) media::hold_front(img, std::min<int64_t>(layout.z_offset_data, image_memory_bytes));
  fat::fat_table table;
  const fat::fat_reading fat_copies = fat::unpack_fat(img, layout, unreadable, settings.fat_copy, table);
  if (fat_copies.failed) stop_at(*fat_copies.failed);
  report_system_areas(unreadable, layout);
  report_fat_reading(fat_copies);
  if (tally != nullptr) tally->walked = true;
  begin_volume(report, img, layout, unreadable);
  if (report.picture.given) report.picture.picture = fat::begin_picture(img, layout, unreadable);

  if (settings.list) {
    listing_run run(img, hashes, report.file_digests);
    run.long_form = settings.long_list;
    run.volume = fat::read_volume_facts(img, layout, unreadable);
    fat::walker walk(img, layout, table, unreadable, naming, settings.deleted);
    walk_loop(walk, run, report);
    end_volume(report);
    const std::vector<fat::lost_directory>& lost = fat::lost_directories(walk);
    close_image_or_stop(img);
    tally_volume(run.damage, unreadable, table, fat_copies, layout, img);
    show_listing(run);
    if (settings.deleted) host::console_line(deleted_totals_line(run.deleted, false));
    report_damage_totals(unreadable, run.damage.unreadable, lost, table, layout);
    finish_manifest(hashes);
    finish_reports(report);
    finish_picture_file(report.picture, table, name);
    host::console_line();
    keep_tally(tally, run.files, run.bytes, run.damage);
    exit_found(found_damage(run.damage));
  }
  if (settings.test) {
    test_run run;
    fat::walker walk(img, layout, table, unreadable, naming, settings.deleted);
    walk_loop(walk, run, report);
    end_volume(report);
    const std::vector<fat::lost_directory>& lost = fat::lost_directories(walk);
    close_image_or_stop(img);
    tally_volume(run.damage, unreadable, table, fat_copies, layout, img);
    if (lost.empty()) check_fat(table, layout);
    host::console_line(support::fill(tested, {std::to_string(run.bytes), std::to_string(run.files),
                                              std::to_string(run.dirs), damage_text(run.damage)}));
    if (settings.deleted) host::console_line(deleted_totals_line(run.deleted, false));
    report_damage_totals(unreadable, run.damage.unreadable, lost, table, layout);
    finish_reports(report);
    finish_picture_file(report.picture, table, name);
    host::console_line();
    keep_tally(tally, run.files, run.bytes, run.damage);
    exit_found(found_damage(run.damage));
  }

  extraction_run extraction(img, hashes, report.file_digests, wants_bytes(report), settings.given);
  fat::walker walk(img, layout, table, unreadable, naming, settings.deleted);
  walk_loop(walk, extraction, report);
  end_volume(report);
  const std::vector<fat::lost_directory>& lost = fat::lost_directories(walk);
  close_image_or_stop(img);
  // The image's line in a run of several images counts the volume's own
  // damage, as --list and --test do: an extraction of one image ends with
  // 0 however damaged its volume, its questions answered.
  if (tally != nullptr) tally_volume(extraction.totals.damage, unreadable, table, fat_copies, layout, img);
  // Entries lost to unreadable sectors leave their clusters unreached:
  // counted in the damage report rather than reported one by one.
  if (lost.empty()) check_fat(table, layout);
  finish_manifest(hashes);
  finish_reports(report);
  finish_picture_file(report.picture, table, name);
  host::keep_leftovers();

  const run_totals& totals = extraction.totals;
  host::console_line(support::fill(
      done, {std::to_string(totals.bytes), std::to_string(totals.files), std::to_string(totals.dirs)}));
  if (settings.deleted) host::console_line(deleted_totals_line(totals.recovered, true));
  report_damage_totals(unreadable, totals.damage.unreadable, lost, table, layout);
  host::console_line();
  keep_tally(tally, totals.files, totals.bytes, totals.damage);
  host::host_exit(0);
}

// The folder name of image (a path) in a run over several images: the
// image's name without its last extension (nor a compression's before
// it), "-2", "-3" ... added while the name is one another image of the run
// took, or, where the run makes the folders in under (-C's folder, "" for
// the current one), one that stands there and is no folder (the image
// itself, when it has no extension; a link). Each image's run makes its
// folder as -C does.
std::string folder_of(const std::string& image, const std::string& under, bool made, std::vector<std::string>& taken) {
  std::string name = host::last_part_of_name(image);
  for (bool compressed = true; compressed;) {
    const std::size_t dot = support::parts_of_name(name).extension;
    if (dot == name.size()) break;
    const std::string extension = name.substr(dot + 1);
    compressed = std::find(compression_extensions.begin(), compression_extensions.end(), extension) !=
                 compression_extensions.end();
    name.resize(dot);
  }
  if (name.empty() || name == "." || name == "..") name = unnamed_image_folder;
  std::string folder = name;
  for (int n = 2;; ++n) {
    bool stands = false;
    if (made) {
      const host::name_status there = host::look_at_name(path_in(under, folder));
      // What cannot be looked at is left to the making of the folder to refuse.
      stands = there.what == host::name_status::kind::regular || there.what == host::name_status::kind::link ||
               there.what == host::name_status::kind::other;
    }
    if (std::find(taken.begin(), taken.end(), folder) == taken.end() && !stands) break;
    folder = name + "-" + std::to_string(n);
  }
  taken.push_back(folder);
  return folder;
}

// The picture of one image of several: FILE's name with "-" and the
// image's folder name put before its extension (box.svg: box-disk-001.svg).
std::string picture_of(const std::string& picture, const std::string& folder) {
  const std::size_t at = support::parts_of_name(picture).extension;
  return picture.substr(0, at) + "-" + folder + picture.substr(at);
}

// What the process of one image is given.
struct image_work {
  const spill_settings* settings;
  const image_place* place;
  host::code_page* code_page;
  reports* report;
};

void spill_apart(void* context, void* shared) {
  const image_work& w = *static_cast<const image_work*>(context);
  spill(*w.settings, *w.place, *w.code_page, *w.report, static_cast<image_tally*>(shared));
}

// The run over several images: each in a process of its own, as the run
// of one image goes (spill), into a folder of its own when it extracts,
// its volume written into the reports the run holds; then a line for each
// and the total. Exit code 1 when an image was refused or stopped, else 2
// when one was damaged, else 0.
[[noreturn]] void spill_all(const spill_settings& settings, host::code_page& code_page, reports& report) {
  const bool extracts = !settings.list && !settings.test;
  if (extracts && !host::keyboard_is_terminal() && !(settings.given.yes && settings.given.taken != taken_name::ask))
    stop(support::fill(no_terminal, {std::to_string(settings.images.size())}));
  // Every image's folder, and the files the run writes beside them
  // checked against each image, before the first runs: a report may lie
  // beside the images' folders, not in one.
  std::vector<std::string> taken;  // the folder name of each image, in order
  std::vector<image_place> places;
  for (const std::string& image : settings.images) {
    const std::string name = folder_of(image, settings.folder, extracts, taken);
    image_place p{image, extracts ? path_in(settings.folder, name) : std::string(),
                  settings.picture.empty() ? std::string() : picture_of(settings.picture, name)};
    check_report_names(report, "", p.picture, image, "", extracts, p.folder);
    if (!p.picture.empty()) check_output_name("--picture", p.picture, image, "", extracts, p.folder);
    places.push_back(std::move(p));
  }
  report.several = true;
  begin_reports(report, settings.images, false);

  std::vector<std::string> lines;
  images_total total;
  total.images = static_cast<int32_t>(settings.images.size());
  for (std::size_t i = 0; i < places.size(); ++i) {
    const image_place& place = places[i];
    report_image_begin(report, taken[i]);
    image_work work{&settings, &place, &code_page, &report};
    image_tally t;
    const host::apart_end end = host::run_apart(spill_apart, &work, &t, sizeof t);
    const std::string name = support::printable(place.image);
    image_end ended{place.image, taken[i]};
    if (!t.complete || end.signal != 0 || (end.code != 0 && end.code != 2)) {
      // A stop ends its lines without the empty line of a complete run.
      host::console_line();
      ended.outcome = t.walked ? image_outcome::stopped : image_outcome::refused;
      ++(t.walked ? total.stopped : total.refused);
      lines.push_back(support::fill(t.walked ? image_stopped : image_refused, {name}));
    } else {
      ended.outcome = image_outcome::complete;
      ended.files = t.files;
      ended.bytes = t.bytes;
      ended.damaged = t.damaged;
      total.files = media::wrapping_add(total.files, t.files);
      total.bytes += t.bytes;
      if (t.damaged) ++total.damaged;
      const std::string f = std::to_string(t.files), b = std::to_string(t.bytes);
      lines.push_back(extracts
                          ? support::fill(image_done_into, {name, support::printable(place.folder), f, b, t.damage})
                          : support::fill(image_done, {name, f, b, t.damage}));
    }
    report_image_end(report, ended);
  }
  for (const std::string& line : lines) host::console_line(line);
  host::console_line(support::fill(images_total_line,
                                   {std::to_string(total.images), std::to_string(total.files),
                                    std::to_string(total.bytes), std::to_string(total.damaged),
                                    std::to_string(total.refused), std::to_string(total.stopped)}));
  finish_run_reports(report, total);
  host::console_line();
  host::host_exit(total.refused + total.stopped > 0 ? 1 : total.damaged > 0 ? 2 : 0);
}

// parameters: those of the command line, the program's name not among them.
void run(const std::vector<std::string>& parameters) {
  const support::read_command_line given = support::read_parameters(parameters, grammar);
  // A listing or a test is read as far as its reader wants (| head): a
  // closed pipe ends it silently, as it ends ls. An extraction reports it.
  for (const support::given_setting& g : given.settings)
    if (g.id == list || g.id == test) host::console_quiet_at_closed_pipe();
  if (given.stop == support::read_stop::version) {
    for (const std::string& line : support::version_lines("imgspill")) host::console_line(line);
    host::host_exit(0);
  }
  // A report written to standard output takes it before the first line.
  reports report;
  for (const support::given_setting& g : given.settings)
    for (auto [id, file] : {std::pair{dfxml_file_name, &report.dfxml}, std::pair{bodyfile_file_name, &report.bodyfile},
                            std::pair{json_file_name, &report.json}})
      if (g.id == id) {
        file->given = !g.value.empty();
        file->name = g.value;
      }
  if (given.stop == support::read_stop::none) take_output_for_report(report);
  host::console_line();
  host::console_line(banner);

  if (given.stop == support::read_stop::help) {
    for (const char* line : help_text) host::console_line(line);
    host::host_exit(0);
  }
  const spill_settings settings = settings_of(given);
  // The names of a run of several images are checked where their folders are known (spill_all).
  const bool one = settings.images.size() == 1;
  if (one) {
    if (!settings.manifest.empty())
      check_manifest_name(settings.manifest, settings.images[0], settings.map, !settings.list, settings.folder);
    check_report_names(report, settings.manifest, settings.picture, settings.images[0], settings.map,
                       !settings.list && !settings.test, settings.folder);
    if (!settings.picture.empty())
      check_output_name("--picture", settings.picture, settings.images[0], settings.map,
                        !settings.list && !settings.test, settings.folder);
  }

  const std::string code_page_number = host::code_page_number();
  host::code_page code_page;
  if (host::open_code_page(code_page, code_page_number).code != 0)
    stop({support::fill(unknown_code_page, {support::printable(code_page_number)}), std::string(code_page_hint)});
  if (one) spill(settings, {settings.images[0], settings.folder, settings.picture}, code_page, report, nullptr);
  spill_all(settings, code_page, report);
}

}  // namespace

// Does not return.
void start(int argc, char** argv) {
  host::open_standard_descriptors();
  const std::vector<std::string> parameters(argv + 1, argv + argc);
  // The files a batch holds open come on top of the walk's levels.
  host::reserve_directory_levels(max_walk_levels + static_cast<int>(file_batch::most));
  run(parameters);
}

}  // namespace extraction
