// Command lines of the three programs as a Linux shell splits them: names
// with blanks, names far beyond 80 characters (and the one beyond the
// system's limit), the "-" options, and files whose names begin with "-".
// Each case runs in a folder of its own with a 720 KB virtual floppy as
// drive A, and checks the screen, the exit code and what was written.
#include <gtest/gtest.h>

#include <dirent.h>

#include <filesystem>
#include <set>

#include "common/run.h"
#include "common/scratch.h"
#include "floppy_images.h"

namespace {

using lines = std::vector<std::string>;

const std::string dsksnap = DSKSNAP;
const std::string dskpour = DSKPOUR;
const std::string imgspill = IMGSPILL;

const std::string snap_banner = "DSKSNAP version 2.0 - copies a whole floppy disk into an image file";
const std::string pour_banner = "DSKPOUR version 2.0 - writes an image file back onto a whole floppy disk";
const std::string spill_banner = "**** IMGSPILL version 1.0 - FAT12 floppy image extractor ****";
const std::string pool_line = ">> 10 buffers allocated = 650240 bytes.";

lines snap_run(const std::string& file) {
  return {snap_banner, pool_line, ">> Checking floppy in drive A ...", ">> Floppy in drive A is 720Kb",
          ">> Reading all data from drive A to file \"" + file + "\" ..."};
}
lines pour_run(const std::string& file) {
  return {pour_banner, pool_line, ">> Checking floppy in drive A ...",
          ">> Writing file \"" + file + "\" to 720Kb floppy in drive A ..."};
}
lines spill_run(const std::string& file) {
  return {"", spill_banner, "Extracting files from floppy image file \"" + file + "\" ...",
          "Done. Copied 0 bytes in 0 files, and processed 0 subdirectories.", ""};
}
lines bad(const std::string& program, const std::string& param) {
  return {"", "**** Parameter \"" + param + "\" is no drive (A or B)" + (program == "DSKSNAP" ? ", nor P," : "") +
                  " nor a file name (two characters or more)",
          "", help_hint(program)};
}
// A refusal of imgspill's command line: its line and the help hint.
// Several images to extract, and no terminal to answer the questions.
std::string no_terminal(int images) {
  return "imgspill: " + std::to_string(images) + " images and no terminal: give --yes and --keep-old-files or --overwrite";
}
lines spill_refused(const std::string& line) {
  return {"", spill_banner, line, "", help_hint("IMGSPILL")};
}
lines unknown(const std::string& program, const std::string& option) {
  return {"", "**** Unknown option \"" + option + "\" (a file of that name is given as ./" + option + ")", "",
          help_hint(program)};
}
lines version(const std::string& command) {
  return {command + " (floppy-suite) 1.0.0", "Copyright (C) 2026 the floppy-suite developers.",
          "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.",
          "This is free software: you are free to change and redistribute it.",
          "There is NO WARRANTY, to the extent permitted by law."};
}
lines after(lines head, const lines& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

const lines snap_head = {snap_banner, pool_line};
const lines pour_head = {pour_banner, pool_line};
const lines spill_head = {"", spill_banner};
const std::string snap_help_first = "DSKSNAP reads the entire contents of a floppy disk into a Linux file. You may";
const std::string pour_help_first = "DSKPOUR reads a file created previously by DSKSNAP, and writes it to an";
const std::string spill_help_first = "IMGSPILL recreates every file and subdirectory of a FAT12 floppy image file";

// A name with a folder part far beyond 80 characters.
const std::string long_folder = std::string(150, 'f');
const std::string long_name = long_folder + "/disk-02.img";
const std::string too_long_name = std::string(4096, 'x');

// Stands for a name of 4095 characters, the longest the system takes: on
// the command line and the screen the absolute name, in `files`, `wrote`
// and `poured` the same name relative to the case's folder.
const std::string longest = "<longest>";

// The part below folder of an absolute name of exactly 4095 characters:
// folders of 200 characters and a file name.
std::string longest_below(const std::string& folder) {
  const size_t length = 4095 - folder.size() - 1;
  std::string name;
  while (name.size() + 201 + 20 < length) name += std::string(200, 'd') + "/";
  return name + std::string(length - name.size(), 'x');
}

std::string expand(std::string text, const std::string& name) {
  for (size_t at; (at = text.find(longest)) != std::string::npos;) text.replace(at, longest.size(), name);
  return text;
}
lines expand(lines texts, const std::string& name) {
  for (std::string& t : texts) t = expand(t, name);
  return texts;
}

struct cli_case {
  const char* what;
  const std::string& program;
  lines args;
  lines files;         // made before the run: 720 KB images (other contents than the floppy)
  int exit_code;
  lines head;          // the first lines of the screen
  std::string wrote;   // dsksnap: the file made, holding the floppy; empty: none made
  std::string poured;  // dskpour: the file now on the floppy; empty: the floppy is unchanged
};

// Every name in folder and below it, as paths relative to it.
std::set<std::string> names_under(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
    names.insert(std::filesystem::relative(e.path(), folder).string());
  return names;
}

std::set<std::string> with_parents(const lines& paths) {
  std::set<std::string> names;
  for (const std::string& p : paths)
    for (std::filesystem::path q = p; !q.empty(); q = q.parent_path()) names.insert(q.string());
  return names;
}

// Texts with every run of more than 20 equal characters shown as a count,
// so that a failure with names of thousands of characters stays readable.
std::string shortened(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    size_t j = i;
    while (j < text.size() && text[j] == text[i]) ++j;
    if (j - i > 20)
      out += std::string(1, text[i]) + "{" + std::to_string(j - i) + "}";
    else
      out.append(text, i, j - i);
    i = j;
  }
  return out;
}
template <typename texts>
lines shortened(const texts& all) {
  lines out;
  for (const std::string& t : all) out.push_back(shortened(t));
  return out;
}

TEST(CommandLine, AsTheShellSplitsIt) {
  const cli_case cases[] = {
      // Names with blanks, long names, names beginning with "-".
      {"blank", dsksnap, {"my disk.img"}, {}, 0, snap_run("my disk.img"), "my disk.img", ""},
      {"blank", dskpour, {"my disk.img"}, {"my disk.img"}, 0, pour_run("my disk.img"), "", "my disk.img"},
      {"blank", imgspill, {"my disk.img"}, {"my disk.img"}, 0, spill_run("my disk.img"), "", ""},
      {"long", dsksnap, {long_name}, {}, 0, snap_run(long_name), long_name, ""},
      // The name cut to 80 characters names another file, which stays off the floppy.
      {"long", dskpour, {long_name}, {long_name, long_name.substr(0, 80)}, 0, pour_run(long_name), "", long_name},
      {"long", imgspill, {long_name}, {long_name}, 0, spill_run(long_name), "", ""},
      {"longest", dsksnap, {longest}, {}, 0, snap_run(longest), longest, ""},
      {"longest", dskpour, {longest}, {longest}, 0, pour_run(longest), "", longest},
      {"longest", imgspill, {longest}, {longest}, 0, spill_run(longest), "", ""},
      {"too long", dsksnap, {too_long_name}, {}, 1,
       after(snap_head, {"", "**** File name longer than 4095 characters, DSKSNAP failed"}), "", ""},
      {"too long", dskpour, {"b", too_long_name}, {}, 1,
       after(pour_head, {"", "**** File name longer than 4095 characters, DSKPOUR failed"}), "", ""},
      {"too long", imgspill, {too_long_name}, {}, 1,
       after(spill_head, {"**** File name longer than 4095 characters"}), "", ""},
      {"dash name", dsksnap, {"./-name"}, {}, 0, snap_run("./-name"), "-name", ""},
      {"dash name", dskpour, {"./-name"}, {"-name"}, 0, pour_run("./-name"), "", "-name"},
      {"dash name", imgspill, {"./-name"}, {"-name"}, 0, spill_run("./-name"), "", ""},
      // Options, never file names, even where such a file exists.
      {"help", dsksnap, {"--help"}, {}, 0, after(snap_head, {"", snap_help_first}), "", ""},
      {"help", dskpour, {"--help"}, {"--help"}, 0, after(pour_head, {"", pour_help_first}), "", ""},
      {"help", imgspill, {"--help"}, {"--help"}, 0, after(spill_head, {"", spill_help_first}), "", ""},
      {"h", dsksnap, {"B", "-h"}, {}, 0, after(snap_head, {"", snap_help_first}), "", ""},
      {"h", dskpour, {"-h", "x"}, {}, 0, after(pour_head, {"", pour_help_first}), "", ""},
      {"h", imgspill, {"disk.img", "-h"}, {}, 0, after(spill_head, {"", spill_help_first}), "", ""},
      {"version", dsksnap, {"--version"}, {}, 0, version("dsksnap"), "", ""},
      {"version", dskpour, {"b", "--version", "/help"}, {}, 0, version("dskpour"), "", ""},
      {"version", imgspill, {"--version"}, {}, 0, version("imgspill"), "", ""},
      {"help first", dsksnap, {"/help", "--version"}, {}, 1, after(snap_head, {"", snap_help_first}), "", ""},
      {"unknown", dsksnap, {"--rescue-all"}, {"--rescue-all"}, 1, after(snap_head, unknown("DSKSNAP", "--rescue-all")),
       "", ""},
      {"unknown", dskpour, {"-name"}, {"-name"}, 1, after(pour_head, unknown("DSKPOUR", "-name")), "", ""},
      {"dash", dsksnap, {"-"}, {}, 1, after(snap_head, bad("DSKSNAP", "-")), "", ""},
      {"verify", dskpour, {"disk.img", "--verify", "a"}, {"disk.img"}, 0, pour_run("disk.img"), "", "disk.img"},
      {"verify", dsksnap, {"--verify"}, {}, 1, after(snap_head, unknown("DSKSNAP", "--verify")), "", ""},
      {"unknown", imgspill, {"-name"}, {"-name"}, 1,
       spill_refused("**** Unknown option \"-name\" (a file of that name is given as ./-name)"), "", ""},
      // "--" ends the options: what follows is a file name, whatever it begins with.
      {"double dash", dsksnap, {"--", "-x.img"}, {}, 0, snap_run("-x.img"), "-x.img", ""},
      {"double dash", dskpour, {"--", "disk.img"}, {"disk.img"}, 0, pour_run("disk.img"), "", "disk.img"},
      {"double dash", dskpour, {"B", "--", "-x.img", "a"}, {"-x.img"}, 0, pour_run("-x.img"), "", "-x.img"},
      {"double dash", dskpour, {"--", "--verify"}, {"--verify"}, 0, pour_run("--verify"), "", "--verify"},
      {"double dash", imgspill, {"--", "-x.img"}, {"-x.img"}, 0, spill_run("-x.img"), "", ""},
      {"double dash", imgspill, {"--", "--help"}, {"--help"}, 0, spill_run("--help"), "", ""},
      {"double dash", imgspill, {"--", "--", "x.img"}, {"--", "x.img"}, 1,
       {"", spill_banner, no_terminal(2)}, "", ""},
      // Two images to extract, and no terminal: refused before anything is read or written.
      {"two names", imgspill, {"a.img", "b.img"}, {"a.img", "b.img"}, 1, {"", spill_banner, no_terminal(2)}, "", ""},
      {"two names", dsksnap, {"A", "a.img", "b.img"}, {}, 1,
       after(snap_head, {"", "**** Parameter \"b.img\" is one too many: the image file is \"a.img\""}), "", ""},
      {"two names", dskpour, {"a.img", "b.img"}, {"a.img", "b.img"}, 1,
       after(pour_head, {"", "**** Parameter \"b.img\" is one too many: the image file is \"a.img\""}), "", ""},
      // An option that took the image as its value.
      {"value for image", imgspill, {"--manifest", "disk.img"}, {"disk.img"}, 1,
       spill_refused("**** --manifest needs a file name before the image"), "", ""},
      {"value for image", imgspill, {"-l", "--bad-sectors", "disk.img"}, {"disk.img"}, 1,
       spill_refused("**** --bad-sectors needs a map file name before the image"), "", ""},
      {"value for image", imgspill, {"--directory", "disk.img"}, {"disk.img"}, 1,
       spill_refused("**** --directory needs a folder name before the image"), "", ""},
      // A value after "=".
      {"joined value", imgspill, {"--bad-sectors=", "disk.img"}, {"disk.img"}, 1,
       spill_refused("**** --bad-sectors needs the name of a map file: IMGSPILL --bad-sectors MAP IMAGE"), "", ""},
      {"joined value", dsksnap, {"--format=raw", "x.img"}, {}, 0, snap_run("x.img"), "x.img", ""},
  };
  std::string other;  // a 720 KB floppy image with other sectors than drive A's
  {
    scratch_dir dir;
    make_floppy(dir / "other.img", 720, 2);
    other = read_file(dir / "other.img");
  }
  for (const cli_case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + c.program.substr(c.program.rfind('/') + 1));
    scratch_dir dir;
    const std::string below = longest_below(dir.path);
    const lines files = expand(c.files, below);
    const std::string wrote = expand(c.wrote, below), poured = expand(c.poured, below);
    make_floppy(dir / "floppy.img", 720, 1);
    const std::string floppy = read_file(dir / "floppy.img");
    for (const std::string& f : files) {
      std::filesystem::create_directories(std::filesystem::path(dir / f).parent_path());
      write_file(dir / f, other);
    }
    if (!wrote.empty()) std::filesystem::create_directories(std::filesystem::path(dir / wrote).parent_path());
    run_options o;
    o.cwd = dir.path;
    o.env["FLOPPY_DRIVE_A"] = dir / "floppy.img";
    run_result r = run_program(c.program, expand(c.args, dir / below), o);
    EXPECT_EQ(r.exit_code, c.exit_code);
    lines shown = lines_of(r.out);
    if (shown.size() > c.head.size()) shown.resize(c.head.size());
    EXPECT_EQ(shortened(shown), shortened(expand(c.head, dir / below)));

    std::set<std::string> expected = with_parents(files);
    expected.insert("floppy.img");
    if (!wrote.empty()) {
      for (const std::string& n : with_parents({wrote})) expected.insert(n);
      EXPECT_TRUE(read_file(dir / wrote) == floppy) << "the floppy is not in the file made";
    }
    EXPECT_EQ(shortened(names_under(dir.path)), shortened(expected));
    std::string now_on_floppy = read_file(dir / "floppy.img");
    if (poured.empty())
      EXPECT_TRUE(now_on_floppy == floppy) << "the floppy changed";
    else
      EXPECT_TRUE(now_on_floppy == read_file(dir / poured)) << "the floppy does not hold " << c.poured;
  }
}

}  // namespace
