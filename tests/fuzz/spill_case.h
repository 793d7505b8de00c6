// One fuzz input through the real extraction: a fresh extraction folder
// with entries planted from the input's bytes, the program run in a child
// process with every question answered Y, and a check afterwards that
// nothing outside the folder was made, removed or changed and that the run
// ended by itself.
//
// An input is a 16-byte header followed by the image:
//   byte 0       where the image lies (bits 0-1): 0 and 3 beside the
//                folder, named ../disk.img; 1 inside the folder under a name
//                the image holds (selected by byte 1), named by that name;
//                2 inside the folder as disk.img, named so
//   byte 1       the name selector for byte 0
//   bytes 2-15   seven plants of two bytes: a kind (bits 0-3, see
//                plant_kind; 0 plants nothing), bit 4 set for a name inside
//                one of the image's subdirectories, and a name selector.
// Names are those of the image's own entries (root directory, and the
// first cluster of each subdirectory of the root), as the program builds
// them; a selector picks one modulo their number.
//
// The layout, in a folder of the workspace:
//   enclosing-folder-1/enclosing-folder-2/enclosing-folder-3/
//     surroundings/            the run folder
//       extraction-folder/     the program's current directory
//       disk.img               the image, unless it lies inside
//       outside/victim         a file
//       outside/target/        a folder, holding inner-file
// The folder names are longer than any name an image entry can give (12
// characters), so a walk that left the extraction folder can never come
// back into it; the enclosing folders catch a walk that climbs out of the
// run folder after following a planted link.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace spill_fuzz {

enum plant_kind : uint8_t {
  plant_none = 0,
  link_to_outside_file = 1,
  link_to_outside_folder = 2,
  dangling_link = 3,            // its target could be created: outside/missing
  dangling_link_no_folder = 4,  // its target's folder does not exist
  hard_link_to_outside_file = 5,
  fifo = 6,
  socket_node = 7,
  hard_link_to_image = 8,
  link_to_image = 9,
  empty_folder = 10,
  read_only_file = 11,
  absolute_link_to_outside_folder = 12,
  link_to_run_folder = 13,
  link_to_itself = 14,
  ordinary_file = 15,
};

constexpr std::size_t header_size = 16;
constexpr int plant_count = 7;

struct settings {
  int deadline_ms = 10000;  // a run still going after this is killed and counted as a hang
  bool show_output = false;  // the program's screen output to standard error instead of nowhere
};

struct layout;

// A folder of its own for the runs of one process, under TMPDIR (or /tmp),
// with the layout above, which stays from one input to the next while no
// input fails (then it is built anew).
struct workspace {
  std::string path;
  int fd = -1;
  int keys_fd = -1;  // a file of 'Y' keys, standard input of each run
  layout* built = nullptr;
};

// Makes the workspace; throws std::runtime_error when it cannot.
workspace open_workspace();
// Removes the workspace with everything in it.
void close_workspace(workspace& ws);

struct verdict {
  bool ok = true;
  std::string failure;  // what went wrong: a crash, a hang, an escape, a changed image
  int exit_code = -1;   // the program's exit code, -1 when killed
};

// Runs one input (header and image) in an emptied extraction folder and
// checks what surrounds the extraction.
verdict run_case(workspace& ws, const std::string& input, const settings& s);

}  // namespace spill_fuzz
