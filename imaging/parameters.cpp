/*
 * Turns the command line of either floppy program into checked settings. The two programs share
 * one set of ids, but each has its own table of rows and its own help text. read_command_line
 * picks the table by program.kind and only records what was given; process_parameters acts on that
 * record: first on a reason to stop, then on the settings one by one, then on the rules about
 * which options go together. The image format is settled late, since it depends on both --format
 * and the final file name.
 */
#include "imaging/parameters.h"

#include <cctype>

#include "host/console.h"
#include "host/files.h"
#include "host/runtime.h"
#include "imaging/fatal_stop.h"
#include "imaging/program.h"
#include "imaging/series.h"

namespace imaging {

namespace {

// Each string is one console line, the empty ones blank lines. Nothing ties this text to
// dsksnap_rows or to the defaults in command_settings, so a change there has to be carried over
// here by hand.
const char* const dsksnap_help[] = {
    "",
    "DSKSNAP reads the entire contents of a floppy disk into a Linux file. You may",
    "specify the following parameters in any order :-",
    "",
    "  dsksnap [drive] [filename] [P]",
    "  dsksnap --rescue [drive] [filename] [--map mapfile] [--files-only]",
    "          [--picture file.svg]",
    "  dsksnap --format imd|td0|e01 [drive] [filename]",
    "  dsksnap --any [drive] [filename]",
    "  dsksnap --hashes sumsfile [drive] [filename]",
    "  dsksnap --format e01 [--case text] [--evidence text] [--examiner text]",
    "          [--description text] [--notes text] [drive] [filename.E01]",
    "  dsksnap --series [--rescue] [drive] folder/name-001.img",
    "",
    "  \"drive\" is either A or B. The default is A. Drive A is the device or file",
    "    that FLOPPY_DRIVE_A names (default /dev/fd0), drive B the one that",
    "    FLOPPY_DRIVE_B names (default /dev/fd1).",
    "  \"filename\" is the output file. The default is FLOPPYA.FIL in the current",
    "    directory. A name beginning with \"-\" is given as ./-name or after \"--\".",
    "  \"P\" means pause after establishing media characteristics, but before reading",
    "    any data. This allows you to change disks and read a non-DOS floppy",
    "    based on the media characteristics of the first floppy.",
    "  --rescue reads on past unreadable sectors, tries each up to 3 times and",
    "    writes those that never read as zeros. It reads the boot sector, the",
    "    FATs, the folders and the files first, free clusters last, and tries",
    "    again only when all has been read once. A map of what was read goes to",
    "    filename.map, or to \"mapfile\" with --map; run again with the map, on",
    "    either drive, it reads only what is still missing. Exit code 2: sectors",
    "    left unreadable. Ctrl-C stops it after the read under way, its map",
    "    saved to go on. --files-only leaves the free clusters unread.",
    "    --picture draws the floppy into \"file.svg\" each time the map is saved,",
    "    every sector coloured by what it holds and marked where it is not read.",
    "  --format imd writes an ImageDisk image, td0 a TeleDisk image, e01 an EnCase",
    "    image (its name ends in .E01), raw the bare sectors. Without --format, a",
    "    name ending in .imd, .td0 or .E01 (in any case) asks for that image, any",
    "    other name for raw sectors. With --rescue, imd and e01 record the sectors",
    "    that never read as unreadable in the image.",
    "  --any reads a floppy that is not DOS's, or of no standard size, by the",
    "    drive's geometry (the floppy driver's, or the size of the file or",
    "    device): every sector, as raw sectors.",
    "  Every run that writes an image ends with its MD5, SHA-1 and SHA-256, those",
    "    of the floppy's sectors it holds. --hashes appends them to \"sumsfile\" in",
    "    the format of md5sum --tag, sha1sum --tag and sha256sum --tag, which",
    "    cksum -c checks (sha256sum -c and md5sum -c their own lines).",
    "  --case, --evidence, --examiner, --description and --notes give the case",
    "    number, evidence number, examiner's name, description and notes that an",
    "    EnCase image keeps, beside its MD5 and SHA-1; ewfinfo shows them.",
    "  --series images floppy after floppy: after each it asks for the next (any",
    "    key; N ends), counts the name on (name-002.img) and appends a line of JSON",
    "    to folder/name.catalogue.jsonl: image, type, hashes, unreadable sectors,",
    "    times, and the label and serial number of the boot sector.",
    "  --help shows this text, --version the version of DSKSNAP.",
    "",
    "Use the DSKPOUR program to copy the file back to another floppy.",
    "",
};

// Shown in place of dsksnap_help when DSKPOUR runs; it has to be kept in step with dskpour_rows in
// the same way.
const char* const dskpour_help[] = {
    "",
    "DSKPOUR reads a file created previously by DSKSNAP, and writes it to an",
    "entire floppy disk. You may specify the following parameters in any order :-",
    "",
    "  dskpour [drive] [filename]",
    "  dskpour --verify [drive] [filename]",
    "  dskpour --force [drive] [filename]",
    "  dskpour --any [drive] [filename]",
    "",
    "  \"drive\" is either A or B. The default is A. Drive A is the device or file",
    "    that FLOPPY_DRIVE_A names (default /dev/fd0), drive B the one that",
    "    FLOPPY_DRIVE_B names (default /dev/fd1).",
    "  \"filename\" is the input file. The default is FLOPPYA.FIL in the current",
    "    directory. A name beginning with \"-\" is given as ./-name or after \"--\".",
    "  --verify reads every transfer back from the floppy after writing it and",
    "    compares it with the file, writing it again where it differs, up to 3",
    "    writes. This costs a second pass over the floppy. Exit code 1: a sector",
    "    still differs or does not read back after its third write.",
    "  --force writes a container (an ImageDisk or TeleDisk image, say) that",
    "    records unreadable sectors, those sectors as zeros, and names them.",
    "  --any writes onto a floppy that is not DOS's, or of no standard size, an",
    "    image of the same size, by the drive's geometry (the floppy driver's, or",
    "    the size of the file or device).",
    "  --help shows this text, --version the version of DSKPOUR.",
    "",
    "The file must have been created first by DSKSNAP, or be a container of a",
    "floppy (ImageDisk, TeleDisk, CopyQM, APRIDISK, CPCEMU, EnCase), and the",
    "type of floppy must be the same as the one originally read by DSKSNAP.",
    "",
};

// The settings and requests the rows stand for.
enum row_id : int {
  // An unscoped enum over int, so that its values go into the rows and compare with the ids that
  // come back without a cast. help_option and help_switch show the same text and differ only in
  // the exit code.
  drive_a, drive_b, pause_on, rescue_on, map_file, files_only_on, format_choice, verify_on, force_on, any_on,
  help_option, help_switch, version, hashes_file, case_number, evidence_number, examiner, description, notes,
  series_on, picture_file
};

using support::row_action;
using support::row_match;

// Several rows may share an id, as the three DOS help switches do. A new setting needs a row here
// and a case in the switch of process_parameters: that switch has no default, so an id without a
// case would be accepted and then have no effect.
constexpr support::command_row dsksnap_rows[] = {
    {"A", row_match::dos_word, row_action::set, drive_a},
    {"B", row_match::dos_word, row_action::set, drive_b},
    {"P", row_match::dos_word, row_action::set, pause_on},
    {"/?", row_match::dos_switch, row_action::help, help_switch},
    {"/h", row_match::dos_switch, row_action::help, help_switch},
    {"/help", row_match::dos_switch, row_action::help, help_switch},
    {"--help", row_match::option, row_action::help, help_option},
    {"-h", row_match::option, row_action::help, help_option},
    {"--version", row_match::option, row_action::version, version},
    {"--rescue", row_match::option, row_action::set, rescue_on},
    {"--map", row_match::option, row_action::value, map_file},
    {"--files-only", row_match::option, row_action::set, files_only_on},
    {"--picture", row_match::option, row_action::value, picture_file},
    {"--format", row_match::option, row_action::value, format_choice},
    {"--any", row_match::option, row_action::set, any_on},
    {"--hashes", row_match::option, row_action::value, hashes_file},
    {"--case", row_match::option, row_action::value, case_number},
    {"--evidence", row_match::option, row_action::value, evidence_number},
    {"--examiner", row_match::option, row_action::value, examiner},
    {"--description", row_match::option, row_action::value, description},
    {"--notes", row_match::option, row_action::value, notes},
    {"--series", row_match::option, row_action::set, series_on},
};

// The values --format takes, in any case, and the ending of a file name
// that asks for each without --format (in any case; none for raw).
struct format_name {
  // Both value and ending must be in lower case, because the user's text is lowered before it is
  // compared with them.
  const char* value;
  image_format format;
  const char* ending;
  const char* kind;  // as the messages name the image
};
// The raw row stays first, since format_row falls back on it. Each image_format has exactly one
// row, which makes the lookup by format unambiguous.
constexpr format_name format_names[] = {
    {"raw", image_format::raw, nullptr, "raw sectors"},
    {"imd", image_format::imd, ".imd", "an ImageDisk image"},
    {"td0", image_format::td0, ".td0", "a TeleDisk image"},
    {"e01", image_format::e01, ".e01", "an EnCase image"},
};

std::string lower_case(std::string text) {
  // The cast comes first because std::tolower is undefined for negative values other than EOF,
  // which a plain char above 0x7F can be.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The row of value, or nullptr.
const format_name* format_named(const std::string& value) {
  const std::string lower = lower_case(value);
  for (const format_name& f : format_names)
    if (lower == f.value) return &f;
  return nullptr;
}

// The row whose ending file_name has, in any case, or nullptr.
const format_name* format_of_ending(const std::string& file_name) {
  const std::string lower = lower_case(file_name);
  for (const format_name& f : format_names) {
    // The raw row has no ending, and a string_view must not be built from a null pointer.
    if (f.ending == nullptr) continue;
    const std::string_view ending = f.ending;
    // For "disk.imd" the comparison starts at 8 - 4 = 4 and finds ".imd". The size must be
    // strictly greater, so a file named just ".imd" has no ending here, and the unsigned
    // subtraction cannot wrap on shorter names.
    if (lower.size() > ending.size() && lower.compare(lower.size() - ending.size(), ending.size(), ending) == 0)
      return &f;
  }
  return nullptr;
}

const format_name& format_row(image_format f) {
  for (const format_name& row : format_names)
    if (row.format == f) return row;
  // Reached only by a value that has no row; returning a reference calls for some row even then.
  return format_names[0];
}

// There is no row for P, so that letter is a bad parameter to DSKPOUR. No row here takes a value
// either, which is why option_of can search DSKSNAP's table alone.
constexpr support::command_row dskpour_rows[] = {
    {"A", row_match::dos_word, row_action::set, drive_a},
    {"B", row_match::dos_word, row_action::set, drive_b},
    {"/?", row_match::dos_switch, row_action::help, help_switch},
    {"/h", row_match::dos_switch, row_action::help, help_switch},
    {"/help", row_match::dos_switch, row_action::help, help_switch},
    {"--help", row_match::option, row_action::help, help_option},
    {"-h", row_match::option, row_action::help, help_option},
    {"--version", row_match::option, row_action::version, version},
    {"--verify", row_match::option, row_action::set, verify_on},
    {"--force", row_match::option, row_action::set, force_on},
    {"--any", row_match::option, row_action::set, any_on},
};

[[noreturn]] void name_too_long() {
  fatal_stop("File name longer than " + std::to_string(host::max_name_length) + " characters, " + program.name +
        " failed");
}

// Writes the running program's help text.
void write_help() {
  if (program.kind == program_kind::dsksnap)
    for (const char* line : dsksnap_help) host::console_line(line);
  else
    for (const char* line : dskpour_help) host::console_line(line);
}

// Stops on a single character that is neither drive letter (nor DSKSNAP's P).
[[noreturn]] void bad_parameter(const std::string& param) {
  // For DSKSNAP and "X" the line reads: Parameter "X" is no drive (A or B), nor P, nor a file name
  // (two characters or more). DSKPOUR's line leaves out the middle part.
  fatal_stop("Parameter " + quoted(param) + " is no drive (A or B)" +
             (program.kind == program_kind::dsksnap ? ", nor P," : "") +
             " nor a file name (two characters or more)");
}

// The option of dsksnap's row id.
std::string_view option_of(int id) {
  // Returns the first row with the id. That is exact for the options that take a value, as each of
  // those has a single row; an id shared by several rows would give only the first spelling.
  for (const support::command_row& row : dsksnap_rows)
    if (row.id == id) return row.name;
  return {};
}

// Stops on the option of value_id given without its value.
[[noreturn]] void value_missing(int value_id) {
  if (value_id == format_choice) fatal_stop("--format needs the image's form: raw, imd, td0 or e01");
  if (value_id == hashes_file) fatal_stop("--hashes needs the name of the file the hashes are appended to");
  if (value_id == map_file) fatal_stop("--map needs the name of a map file");
  if (value_id == picture_file) fatal_stop("--picture needs the name of the picture's file");
  // What remains are the five case fields, which share one wording: "--case needs its text", for
  // example.
  fatal_stop(std::string(option_of(value_id)) + " needs its text");
}

// The format of settings from --format (value, "" when not given) and the
// file name's ending; stops where they disagree or cannot be written.
image_format format_of(const std::string& value, const command_settings& settings) {
  const format_name* ending = format_of_ending(settings.file_name);
  // Without --format the name decides: "a.imd" gives imd, "disk.img" gives raw. An empty value
  // counts as no --format at all.
  if (value.empty()) return ending != nullptr ? ending->format : image_format::raw;
  const format_name* named = format_named(value);
  if (named == nullptr) fatal_stop("Image format " + quoted(value) + " is not known: give raw, imd, td0 or e01");
  // Only EnCase insists on its ending. "--format imd" with "disk.img" goes through, while
  // "--format e01" with "disk.img" stops here.
  if (named->format == image_format::e01 && (ending == nullptr || ending->format != image_format::e01))
    fatal_stop("An EnCase image's name ends in .E01, not " + quoted(settings.file_name));
  // An ending that names another container contradicts --format, even for raw: "--format raw" with
  // "a.imd" stops. A name without a known ending contradicts nothing.
  if (ending != nullptr && ending->format != named->format)
    fatal_stop("--format " + std::string(named->value) + " asks for " + named->kind + ", but the name " +
               quoted(settings.file_name) + " ends as that of " + ending->kind);
  return named->format;
}

}  // namespace

// A quote mark within the name is left as it is.
std::string quoted(const std::string& name) { return "\"" + name + "\""; }

std::string format_refusal(image_format f, bool rescue) {
  // Returns the reason instead of stopping, so that the caller decides what to do with it. Of all
  // pairs of format and rescue, only td0 with rescue is refused.
  if (f == image_format::td0 && rescue)
    return "A TeleDisk image made here records no unreadable sectors: with --rescue give --format imd, e01 or raw";
  return "";
}

support::read_command_line read_command_line(const std::vector<std::string>& params) {
  // Both tables are wrapped as spans because they differ in length: as bare arrays they would
  // decay to pointers in the conditional and lose their row counts.
  const support::command_grammar grammar = {
      program.kind == program_kind::dsksnap ? std::span<const support::command_row>(dsksnap_rows)
                                            : std::span<const support::command_row>(dskpour_rows),
      true, host::max_name_length};
  return support::read_parameters(params, grammar);
}

void stop_for_version(const support::read_command_line& given) {
  // Does nothing for other stops, so it can be called on whatever was read. process_parameters
  // calls it again, which covers a caller that did not ask beforehand.
  if (given.stop != support::read_stop::version) return;
  for (const std::string& line : support::version_lines(program.command)) host::console_line(line);
  host::host_exit(0);
}

command_settings process_parameters(const support::read_command_line& given) {
  // A reason to stop comes before the settings are looked at, so "--help" wins over a bad
  // combination of options. The cases without a break end in calls that do not return.
  switch (given.stop) {
    case support::read_stop::none: break;
    case support::read_stop::help:
      write_help();
      // "--help" and "-h" carry help_option and end with 0; "/?", "/h" and "/help" carry
      // help_switch and end with 1.
      host::host_exit(given.stop_id == help_option ? 0 : 1);
    case support::read_stop::version: stop_for_version(given); break;
    case support::read_stop::unknown_option: fatal_stop(support::unknown_option_line(given.stopped_at));
    case support::read_stop::bad_parameter: bad_parameter(given.stopped_at);
    case support::read_stop::value_missing: value_missing(given.stop_id);
    case support::read_stop::name_too_long: name_too_long();
  }
  command_settings settings;
  if (given.names.size() > 1)
    fatal_stop("Parameter " + quoted(given.names[1]) + " is one too many: the image file is " +
               quoted(given.names[0]));
  // Without a name the default of command_settings stands, and the checks below apply to it as
  // well.
  if (!given.names.empty()) settings.file_name = given.names[0];
  // A flag of its own, because an empty map_name already stands for the default map.
  bool map_given = false;
  std::string format_value;  // the last --format given
  std::string_view case_option;  // the last case field given, "" for none
  // The settings are applied in the order of the list, and a later one replaces an earlier one:
  // drive_a followed by drive_b leaves drive 'B'. The switches can only be turned on, so repeating
  // one changes nothing.
  for (const support::given_setting& s : given.settings) switch (s.id) {
      case drive_a: settings.drive = 'A'; break;
      case drive_b: settings.drive = 'B'; break;
      case pause_on: settings.pause = true; break;
      case rescue_on: settings.rescue = true; break;
      case verify_on: settings.verify = true; break;
      case force_on: settings.force = true; break;
      case any_on: settings.any = true; break;
      case files_only_on: settings.files_only = true; break;
      case map_file:
        settings.map_name = s.value;
        map_given = true;
        break;
      case format_choice: format_value = s.value; break;
      case hashes_file: settings.hashes_name = s.value; break;
      case picture_file: settings.picture_name = s.value; break;
      case series_on: settings.series = true; break;
      case case_number:
      case evidence_number:
      case examiner:
      case description:
      case notes: {
        // Stops on bytes 0x00 to 0x1F and on 0x7F, so a tab or a newline in the notes ends the
        // run. The cast keeps bytes from 0x80 up, such as those of UTF-8 letters, from counting as
        // negative and so as below 0x20.
        for (char c : s.value)
          if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            fatal_stop(std::string(s.option) + " holds a control character, which an EnCase image's header cannot keep");
        // Keeps the option's name and not its text, so a field given with an empty text still
        // counts as given, and the check further down can name the option.
        case_option = s.option;
        // Binds to the one field that the id stands for, so the five cases share the check above
        // and the assignment below; notes is what is left when the other four do not match.
        std::string& field = s.id == case_number       ? settings.case_info.case_number
                             : s.id == evidence_number ? settings.case_info.evidence_number
                             : s.id == examiner        ? settings.case_info.examiner
                             : s.id == description     ? settings.case_info.description
                                                       : settings.case_info.notes;
        field = s.value;
        break;
      }
    }
  // This check and the next two cannot stop DSKPOUR: its table has no rows for these options, so
  // map_given stays false and the other two settings keep their defaults.
  if (map_given && !settings.rescue) fatal_stop("--map names the map of a rescue: give it with --rescue");
  if (settings.files_only && !settings.rescue)
    fatal_stop("--files-only leaves the free clusters of a rescue unread: give it with --rescue");
  if (!settings.picture_name.empty() && !settings.rescue)
    fatal_stop("--picture draws a rescue as it goes: give it with --rescue");
  // The rest concerns the image being written. For DSKPOUR the format therefore stays raw here,
  // even when its input is named "a.imd".
  if (program.kind == program_kind::dskpour) return settings;
  // Must come after the loop, which may still change the --format value, and after the file name
  // is set, whose ending is compared with it. The checks on containers and case fields below rely
  // on the result.
  settings.format = format_of(format_value, settings);
  if (settings.any && settings.rescue) fatal_stop("--any and --rescue cannot be given together");
  // The container may have been asked for by the name alone: "--any a.imd" stops here too, and the
  // message then blames the name instead of a --format that was not given.
  if (settings.any && settings.format != image_format::raw)
    fatal_stop("--any writes raw sectors, not " + std::string(format_row(settings.format).kind) + " (" +
               (format_value.empty() ? "the name " + quoted(settings.file_name) : "--format " + format_value) + ")");
  const std::string refused = format_refusal(settings.format, settings.rescue);
  if (!refused.empty()) fatal_stop(refused);
  // With "--case 12 disk.img" the format comes out as raw, and the run stops instead of dropping
  // the text unnoticed.
  if (!case_option.empty() && settings.format != image_format::e01)
    fatal_stop(std::string(case_option) + " is a case field of an EnCase image: give it with --format e01");
  // Hash lines appended to the image would change the very file whose contents they describe.
  if (!settings.hashes_name.empty() && settings.hashes_name == settings.file_name)
    fatal_stop("--hashes names the image file itself: give another file");
  if (!settings.picture_name.empty() && settings.picture_name == settings.file_name)
    fatal_stop("--picture names the image file itself: give another file");
  // Both names are empty when neither option is given; testing for that first keeps two absent
  // files from counting as the same one.
  if (!settings.hashes_name.empty() && settings.hashes_name == settings.picture_name)
    fatal_stop("--hashes names the picture's file: give another file");
  // A single map name could not serve several floppies, each of which needs a map of its own.
  if (settings.series && map_given)
    fatal_stop("--series keeps each floppy's map beside its image: --map cannot be given with it");
  // An empty result means that the name holds no number to count on from. The default FLOPPYA.FIL
  // has none, so --series needs a file name on the command line.
  if (settings.series && next_series_name(settings.file_name).empty())
    fatal_stop("--series counts on from a number in the image's name: give one such as disk-001.img, not " +
               quoted(settings.file_name));
  return settings;
}

}  // namespace imaging
