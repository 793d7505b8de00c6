// Runs the built imgspill on a fixture image in a scratch folder and looks
// at what it left: the layout is  scratch/disk.img  and  scratch/out/, the
// folder the program runs in, so that anything written outside out/ shows.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/run.h"
#include "common/scratch.h"
#include "fat_image.h"

// Runs imgspill with args in folder, with the keys on standard input and
// env set on top of the test's environment (the default code page unless
// env names one); a run that takes more than 20 seconds is killed.
run_result run_imgspill(const std::string& folder, const std::vector<std::string>& args,
                        const std::string& keys = "", const std::map<std::string, std::string>& env = {});

struct spill_folder {
  spill_folder();

  scratch_dir dir;
  std::string image;  // dir/disk.img
  std::string out;    // dir/out

  // Writes the image and runs imgspill ../disk.img in out/ with the keys on
  // standard input; a run that takes more than 20 seconds is killed.
  run_result spill(const fat_image& img, const std::string& keys = "",
                   const std::map<std::string, std::string>& env = {});
  // Runs imgspill in out/ with any arguments.
  run_result run(const std::vector<std::string>& args, const std::string& keys = "",
                 const std::map<std::string, std::string>& env = {});

  // Everything under out/: relative path -> file contents, "<dir>",
  // "<link TARGET>" (not followed) or "<special>" (a FIFO, socket, device).
  std::map<std::string, std::string> tree() const;
  // The names directly in the scratch folder besides disk.img and out.
  std::vector<std::string> strays() const;
  // Everything in the scratch folder but out/ and what it holds: relative
  // path -> type, mode, size, modification time and a hash of the
  // contents (a link's target), links not followed. Equal before and after a run when the run
  // changed nothing outside out/.
  std::map<std::string, std::string> surroundings() const;
};

// The command that runs imgspill as an ordinary user, for whom permissions
// and limits hold: imgspill itself when the tests do not run as root;
// as root, a copy of it in the scratch folder run as the user nobody, with
// the scratch folder open to nobody and out/ owned by nobody. The program's
// arguments follow.
std::vector<std::string> imgspill_as_ordinary_user(spill_folder& s);

// The screen of a run: the empty line, the banner, the "Extracting" line for
// ../disk.img, then the body.
std::vector<std::string> screen(const std::vector<std::string>& body);
// The same, ending with the totals line and the empty line of a complete run.
std::vector<std::string> complete(const std::vector<std::string>& body, int32_t bytes, int32_t files,
                                  int32_t dirs);

// The parts one after the other.
std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts);

// The question line after "**** {msg}" as the screen shows it, with the
// key echoed.
std::vector<std::string> question(const std::string& msg, char key);

// The tree the tests of unreadable sectors share, one sector per cluster:
// FAT copies in sectors 1 and 2, the root directory in 3 to 6, cluster c in
// sector c + 5.
//   A.TXT      clusters 2, 3 (700 bytes)
//   B.TXT      cluster 4
//   SUB/       cluster 5
//     C.TXT    cluster 6
//     DEEP/    cluster 7
//       D.TXT  cluster 8
// 160 KB: 40 tracks of 8 sectors, one side.
fat_image unreadable_sectors_tree();

// A rescue map in GNU ddrescue's format of an image of that many sectors,
// those in bad unreadable, runs of neighbours joined.
std::string map_of(uint32_t sectors, const std::set<uint32_t>& bad);

// The screen of a run whose line naming the image is naming_line, with that
// line put back as a run on ../disk.img shows it, to compare the two.
std::string as_raw_screen(std::string out, const std::string& naming_line);
