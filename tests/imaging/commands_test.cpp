// The exact screen lines of the shared modules of both floppy programs: the
// fatal stop, the failed transfer and file operation reports, and the
// command line with its help texts.
#include <gtest/gtest.h>

#include "common/run.h"

namespace {

using lines = std::vector<std::string>;

// IMAGING_PROBE is not defined here, so it has to be a macro the build supplies, and it has to
// convert to a string. Every test below reaches the code under test through the program at this
// path.
const std::string probe = IMAGING_PROBE;

// Compared element by element with the whole output, so the empty strings, the leading spaces and
// the line breaks count as much as the words. A change to the program's help text has to be made
// here too. Both ways of asking for help, /? and --help, expect this same list; they differ only
// in the exit code.
const lines dsksnap_help = {
    "",
    "DSKSNAP reads the entire contents of a floppy disk into a Linux file. You may",
    "specify the following parameters in any order :-",
    "",
    "  dsksnap [drive] [filename] [P]",
    "  dsksnap --rescue [drive] [filename] [--map mapfile] [--files-only]",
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

// Matched in full, like the list for DSKSNAP. Options of DSKSNAP alone, such as --rescue and
// --format, do not appear here, and the cases further down expect this program to refuse them as
// unknown.
const lines dskpour_help = {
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

// The last line of every stop, below an empty one. It is built from the program's name, so output
// that ends in the other program's hint fails the comparison. The help texts are not followed by
// it.
const std::string snap_hint = help_hint("DSKSNAP");
const std::string pour_hint = help_hint("DSKPOUR");

// Runs the probe as one of the two programs, "snap" or "pour", and returns its exit code and
// output. The action picks what is exercised: stop, transfer, checkio or params. The list is taken
// by value because it is changed here, which leaves the args of a case table whole for the failure
// messages printed after the run.
run_result probe_run(const std::string& program, const std::string& action, lines args) {
  // Both words go in front in this order, so {"abc"} for "pour" and "stop" becomes pour, stop,
  // abc. Inserting at begin() also works on an empty list, which the case without parameters
  // relies on.
  args.insert(args.begin(), {program, action});
  return run_program(probe, args);
}

// A fatal stop has a fixed shape: an empty line, the text behind "**** ", an empty line and the
// hint. The text is passed bare, so the stars come from the program. The longer reports below end
// in this same shape.
TEST(FatalStop, LinesAndExitCodeOfBothPrograms) {
  run_result r = probe_run("snap", "stop", {"DSKSNAP terminated by operator!"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(lines_of(r.out), (lines{"", "**** DSKSNAP terminated by operator!", "", snap_hint}));
  r = probe_run("pour", "stop", {"abc"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(lines_of(r.out), (lines{"", "**** abc", "", pour_hint}));
}

// The progress line stands first with no empty line after it, which shows that the report ends
// that line before it writes its own. Then come the explanation of AH, the explanation of AL and
// an ordinary fatal stop. "snap" reports a read and INT 25H, "pour" a write and INT 26H.
TEST(TransferFailure, ReportClosesTheProgressLine) {
  struct {
    const char* program;
    // Four hex digits, AH in the first two and AL in the last two. Codes without a text are
    // printed in decimal, padded to three places: 120f gives 12h as " 18" and 0fh as " 15". Zero
    // is treated differently in the two halves: in 0300 the AL of 0 has a text, "Write-protect
    // error", while in 000f the AH of 0 is undefined.
    const char* ax;
    // Holds the hint as well, so each row has to name the one that belongs to its program.
    lines out;
  } cases[] = {
      {"snap", "8002", {" 45% complete", "**** Attachment failed to respond", "**** Drive not ready", "",
                        "**** Failure doing absolute read from floppy", "", snap_hint}},
      {"pour", "0300", {" 45% complete", "**** Write-protect fault", "**** Write-protect error", "",
                        "**** Failure doing absolute write to floppy", "", pour_hint}},
      {"snap", "1004", {" 45% complete", "**** Data error (bad CRC)", "**** Data error (bad CRC)", "",
                        "**** Failure doing absolute read from floppy", "", snap_hint}},
      {"snap", "120f", {" 45% complete", "**** Undefined INT 25H AH error code of  18",
                        "**** Undefined INT 25H AL error code of  15", "",
                        "**** Failure doing absolute read from floppy", "", snap_hint}},
      {"pour", "000f", {" 45% complete", "**** Undefined INT 26H AH error code of   0",
                        "**** Undefined INT 26H AL error code of  15", "",
                        "**** Failure doing absolute write to floppy", "", pour_hint}},
  };
  // The AX value is part of each message because the rows share one test and would otherwise look
  // alike when one fails.
  for (const auto& c : cases) {
    run_result r = probe_run(c.program, "transfer", {c.ax});
    EXPECT_EQ(r.exit_code, 1) << c.ax;
    EXPECT_EQ(lines_of(r.out), c.out) << c.program << " " << c.ax;
  }
}

// A failed file operation gives two messages: what the error number means, then a fatal stop with
// the number and the operation under way. The number is padded to five places in both.
TEST(Checkio, ReportAndStop) {
  // Error 5 has a text of its own, which takes the place of the number in the first message. The
  // operation's words are repeated unchanged after "while", quotes and capitals included.
  run_result r = probe_run("snap", "checkio", {"5", "opening (overwrite) \"FLOPPYA.FIL\""});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(lines_of(r.out), (lines{"", "**** File access denied", "",
                                    "**** DOS error number     5 while opening (overwrite) \"FLOPPYA.FIL\"", "",
                                    snap_hint}));
  // Error 18 has no text here, so the first message falls back to the number itself and the second
  // gives it again.
  r = probe_run("pour", "checkio", {"18", "Reading \"X.FIL\""});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(lines_of(r.out), (lines{"", "**** Error number    18", "",
                                    "**** DOS error number    18 while Reading \"X.FIL\"", "", pour_hint}));
}

// Builds the line the probe prints for accepted parameters: settings('B', "image.img", false)
// gives "drive=B file=image.img pause=0". Cases that expect an image form or --any append "
// format=imd" or " any" themselves. The first literal is made a std::string because adding a char
// to a bare literal would move a pointer instead of joining text.
std::string settings(char drive, const std::string& file, bool pause) {
  return std::string("drive=") + drive + " file=" + file + " pause=" + (pause ? "1" : "0");
}

// Parameters that are accepted. A single character is a drive letter or P, in either case, and two
// or more are a file name. A later drive letter replaces an earlier one, so A then B gives drive
// B. Only the last ending of a name decides the form, so x.imd.img has none, and neither has .imd,
// which is nothing but an ending.
TEST(Parameters, SettingsFromTheCommandLine) {
  const std::string long_name(100, 'n');
  // The longest name that is accepted. Linux's path limit of 4096 bytes includes the closing zero,
  // which leaves 4095 characters; the next test has 4096 refused.
  const std::string longest_name(4095, 'n');
  struct {
    const char* program;
    lines args;
    // Hides the function of the same name only inside this struct, so the rows below can still
    // call settings() to fill it.
    std::string settings;
  } cases[] = {
      {"snap", {}, settings('A', "FLOPPYA.FIL", false)},
      {"snap", {"b", "image.img"}, settings('B', "image.img", false)},
      {"snap", {"image.img", "b"}, settings('B', "image.img", false)},
      {"pour", {"A", "B"}, settings('B', "FLOPPYA.FIL", false)},
      {"snap", {"B", "a"}, settings('A', "FLOPPYA.FIL", false)},
      {"snap", {"p"}, settings('A', "FLOPPYA.FIL", true)},
      {"snap", {"P", "b"}, settings('B', "FLOPPYA.FIL", true)},
      {"snap", {"xy"}, settings('A', "xy", false)},
      // Names are taken whole, up to the system's limit.
      {"snap", {long_name}, settings('A', long_name, false)},
      {"pour", {longest_name}, settings('A', longest_name, false)},
      {"snap", {"my disk.img"}, settings('A', "my disk.img", false)},
      {"snap", {"./-x"}, settings('A', "./-x", false)},
      // A Linux path beginning with "/" is a file name, not a request for help;
      // only /?, /h and /help are.
      {"snap", {"/tmp/disk.img"}, settings('A', "/tmp/disk.img", false)},
      {"pour", {"/a/"}, settings('A', "/a/", false)},
      {"pour", {"/x"}, settings('A', "/x", false)},
      {"snap", {"/floppy.img", "b"}, settings('B', "/floppy.img", false)},
      {"snap", {"/helpme"}, settings('A', "/helpme", false)},
      {"snap", {""}, settings('A', "FLOPPYA.FIL", false)},
      // "--" ends the options and switches; the drive letters and P go on.
      {"snap", {"--", "-x.img"}, settings('A', "-x.img", false)},
      {"snap", {"--", "b", "--help", "p"}, settings('B', "--help", true)},
      {"pour", {"--", "/help"}, settings('A', "/help", false)},
      {"pour", {"--"}, settings('A', "FLOPPYA.FIL", false)},
      {"snap", {"--", "--"}, settings('A', "--", false)},
      // The image's form from the name's ending, in any case, where --format
      // does not say; --format and --any, also after "=".
      {"snap", {"x.imd"}, settings('A', "x.imd", false) + " format=imd"},
      {"snap", {"X.TD0"}, settings('A', "X.TD0", false) + " format=td0"},
      {"snap", {"x.e01"}, settings('A', "x.e01", false) + " format=e01"},
      {"snap", {"x.E01", "--format=E01"}, settings('A', "x.E01", false) + " format=e01"},
      {"snap", {"--format=imd", "x.img"}, settings('A', "x.img", false) + " format=imd"},
      {"snap", {".imd"}, settings('A', ".imd", false)},
      {"snap", {"x.imd.img"}, settings('A', "x.imd.img", false)},
      {"snap", {"--any", "b"}, settings('B', "FLOPPYA.FIL", false) + " any"},
      {"pour", {"--any", "x.imd"}, settings('A', "x.imd", false) + " any"},
  };
  // Each row is a separate run of the probe, so no drive, name or switch carries over from the row
  // before.
  for (const auto& c : cases) {
    run_result r = probe_run(c.program, "params", c.args);
    EXPECT_EQ(r.exit_code, 0) << testing::PrintToString(c.args);
    // Expects exactly one line, so a warning or an extra empty line fails the case even when the
    // settings are right.
    EXPECT_EQ(lines_of(r.out), lines{c.settings}) << testing::PrintToString(c.args);
  }
}

// Parameters that end the run before any work. They are taken from left to right and the first one
// that stops decides: B, /Help, C shows the help, while C, /help reports C. In the same way --frob
// is reported although /help follows it.
TEST(Parameters, HelpAndBadParameters) {
  // Quotes the parameter as it was typed. The text mentions P because DSKSNAP takes it as the
  // pause switch.
  auto snap_bad = [](const std::string& param) {
    return lines{"",
                 "**** Parameter \"" + param + "\" is no drive (A or B), nor P, nor a file name (two characters or more)",
                 "", snap_hint};
  };
  // DSKPOUR has no pause, so its text leaves P out, and a lone P or p is itself a bad parameter
  // there.
  auto pour_bad = [](const std::string& param) {
    return lines{"", "**** Parameter \"" + param + "\" is no drive (A or B) nor a file name (two characters or more)",
                 "", pour_hint};
  };
  // For refusals whose wording fits one case only. The caller gives the bare sentence, and the
  // stars, empty lines and hint are added here.
  auto refused = [](const std::string& line, const std::string& hint) { return lines{"", "**** " + line, "", hint}; };
  // The name is not repeated in this message, unlike in the other refusals; the program's name
  // stands in it instead. The limit applies whatever the characters are: 4096 slashes get the same
  // answer as 4096 letters.
  const lines snap_too_long = {"", "**** File name longer than 4095 characters, DSKSNAP failed", "", snap_hint};
  const lines pour_too_long = {"", "**** File name longer than 4095 characters, DSKPOUR failed", "", pour_hint};
  // The option appears twice, the second time as the ./ path that would pass as a file name. An
  // option with a value is named whole, so --help=x is reported with its "=x". A lone "-" does not
  // come here: it is a single character and gets the bad parameter message.
  auto unknown = [](const std::string& option, const std::string& hint) {
    return lines{"", "**** Unknown option \"" + option + "\" (a file of that name is given as ./" + option + ")", "",
                 hint};
  };
  // Conflicts between parameters are found in either order, as with --any before a name or after
  // --format imd. The message says where the unwanted form came from, the name or --format. An
  // empty value, as in "--format=", counts as a missing one.
  struct {
    const char* program;
    lines args;
    lines out;
    // Needed beside the lines because the same help text ends with 1 when asked for by a DOS
    // switch and with 0 for --help or -h. Every refusal ends with 1.
    int exit_code;
  } cases[] = {
      // The DOS switches, in any case: the help text and exit code 1.
      {"snap", {"/?"}, dsksnap_help, 1},
      {"snap", {"/help"}, dsksnap_help, 1},
      {"pour", {"/h"}, dskpour_help, 1},
      {"snap", {"/H"}, dsksnap_help, 1},
      {"snap", {"B", "/Help", "C"}, dsksnap_help, 1},  // C is never looked at
      {"pour", {"image.img", "/HELP"}, dskpour_help, 1},
      {"snap", {"C", "/help"}, snap_bad("C"), 1},
      {"snap", {"/"}, snap_bad("/"), 1},
      {"snap", {"x"}, snap_bad("x"), 1},
      {"pour", {"P"}, pour_bad("P"), 1},
      {"pour", {"p"}, pour_bad("p"), 1},
      {"pour", {"b", "1"}, pour_bad("1"), 1},
      {"snap", {"--", "x"}, snap_bad("x"), 1},
      {"snap", {"--", "-"}, snap_bad("-"), 1},
      // --help and -h: the help text and exit code 0; every other "-"
      // parameter is an unknown option, named, never a file name.
      {"snap", {"--help"}, dsksnap_help, 0},
      {"pour", {"-h"}, dskpour_help, 0},
      {"snap", {"b", "--help", "C"}, dsksnap_help, 0},
      {"snap", {"C", "--help"}, snap_bad("C"), 1},
      {"snap", {"--HELP"}, unknown("--HELP", snap_hint), 1},
      {"snap", {"--he"}, unknown("--he", snap_hint), 1},
      {"pour", {"-x"}, unknown("-x", pour_hint), 1},
      {"pour", {"--rescue"}, unknown("--rescue", pour_hint), 1},
      {"snap", {"-"}, snap_bad("-"), 1},
      {"snap", {"-hx"}, unknown("-hx", snap_hint), 1},
      {"snap", {"--help=x"}, unknown("--help=x", snap_hint), 1},
      {"pour", {"x.img", "--frob", "/help"}, unknown("--frob", pour_hint), 1},
      {"snap", {std::string(4096, 'n')}, snap_too_long, 1},
      {"pour", {"x.img", std::string(4096, '/')}, pour_too_long, 1},
      // A second file name, an option without its value, a --format the
      // name contradicts, --any with what it cannot do: named.
      {"snap", {"A", "a.img", "b.img"},
       refused("Parameter \"b.img\" is one too many: the image file is \"a.img\"", snap_hint), 1},
      {"pour", {"one.img", "b", "two.img"},
       refused("Parameter \"two.img\" is one too many: the image file is \"one.img\"", pour_hint), 1},
      {"snap", {"x.img", "--format"}, refused("--format needs the image's form: raw, imd, td0 or e01", snap_hint), 1},
      {"snap", {"--format=", "x.img"}, refused("--format needs the image's form: raw, imd, td0 or e01", snap_hint), 1},
      {"snap", {"--format", "raw", "x.IMD"},
       refused("--format raw asks for raw sectors, but the name \"x.IMD\" ends as that of an ImageDisk image",
               snap_hint), 1},
      {"snap", {"--format=td0", "x.e01"},
       refused("--format td0 asks for a TeleDisk image, but the name \"x.e01\" ends as that of an EnCase image",
               snap_hint), 1},
      {"snap", {"--format", "e01", "x.img"}, refused("An EnCase image's name ends in .E01, not \"x.img\"", snap_hint),
       1},
      {"snap", {"--any", "--rescue"}, refused("--any and --rescue cannot be given together", snap_hint), 1},
      {"snap", {"--any", "x.Td0"},
       refused("--any writes raw sectors, not a TeleDisk image (the name \"x.Td0\")", snap_hint), 1},
      {"snap", {"--format", "imd", "--any"},
       refused("--any writes raw sectors, not an ImageDisk image (--format imd)", snap_hint), 1},
      {"pour", {"--format=imd"}, unknown("--format=imd", pour_hint), 1},
  };
  for (const auto& c : cases) {
    run_result r = probe_run(c.program, "params", c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.program << " " << testing::PrintToString(c.args);
    // Comparing the whole output also shows that nothing follows the help text, and that a refusal
    // stops at the first fault instead of listing several.
    EXPECT_EQ(lines_of(r.out), c.out) << c.program << " " << testing::PrintToString(c.args);
  }
}

}  // namespace
