// One fuzz input through the real extraction: a fresh extraction folder
// with entries planted from the input's bytes, the program run in a child
// process with the code page, the rescue map and the typed answers the
// input gives, and checks afterwards: the run ended by itself, nothing
// outside the folder was made, removed or changed, and the exit code and
// every entry of the folder are those a small FAT12 reader of its own
// (spill_model.h) works out from the image, the plants and the answers.
//
// An input is a 48-byte header, the text of a map when the header asks for
// one, then the image:
//   byte 0       where the image lies (bits 0-1): 0 and 3 beside the
//                folder, named ../disk.img; 1 inside the folder under a name
//                of the root directory (selected by byte 1), named ./NAME;
//                2 inside the folder as disk.img, named so.
//                Bits 2-4: DOS_CODEPAGE: 0 unset, 1 437, 2 850, 3 852,
//                4 866, 5 1252, 6 932 and 7 43x (both refused)
//   byte 1       the name selector for byte 0
//   bytes 2-15   seven plants of two bytes: a kind (bits 0-3, see
//                plant_kind; 0 plants nothing) and a name selector. The
//                name is one of those the walk reaches (bit 5 set: at any
//                depth; else bit 4 set: in the first cluster of a
//                subdirectory of the root; else in the root directory),
//                the folders on its way made; a selector picks one modulo
//                their number
//   byte 16      answers: bits 0-3 the number of typed keys (at most 12),
//                bit 4 set: the end of input after them, else Y keys
//                without end
//   byte 17      the map (bits 0-1): 0 none; 1 and 3 a map of the whole
//                image with every sector read but those of bytes 32-47;
//                2 the text after the header, of the length in bytes 18-19.
//                Bits 5-7, the file the program is given: 1 an ImageDisk
//                image built from the image (padded with zeros to the
//                smallest floppy type that holds it), the sectors of the
//                runs of bytes 32-47 recorded as unavailable (status bit 0
//                clear) or with a data error (set); 2 a TeleDisk image
//                written from it through LibDsk; 5 an EnCase image
//                written through libewf, the runs' sectors zeros and
//                recorded as acquisition errors; any other the image
//                itself, which, when it starts with a container's mark, is
//                a hostile container: decoded by LibDsk, judged only by
//                how the run ends (by itself, nothing outside touched)
//   bytes 18-19  that length, little-endian
//   bytes 20-31  the typed keys, one a byte (bits 0-2: Y y N n Y Y x and
//                a line end)
//   bytes 32-47  four runs of unread sectors: first sector (two bytes,
//                little-endian), count, status (bits 0-1: - / * ?)
// A header of zeros places the image beside the folder, leaves
// DOS_CODEPAGE unset, plants nothing, gives no map and answers Y to every
// question.
//
// The layout, in a folder of the workspace:
//   enclosing-folder-1/enclosing-folder-2/enclosing-folder-3/
//     surroundings/            the run folder
//       extraction-folder/     the program's current directory
//       disk.img               the image, unless it lies inside
//       rescue-map-file        the map of a run that has one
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

constexpr std::size_t header_size = 48;
constexpr int plant_count = 7;
constexpr std::size_t typed_keys = 12;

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
  int keys_fd = -1;   // typed_keys bytes for the typed keys, then 'Y' keys: standard input of a run without an end
  int typed_fd = -1;  // the typed keys alone: standard input of a run that ends
  layout* built = nullptr;
};

// Makes the workspace; throws std::runtime_error when it cannot.
workspace open_workspace();
// Removes the workspace with everything in it.
void close_workspace(workspace& ws);

struct verdict {
  bool ok = true;
  std::string failure;  // what went wrong: a crash, a hang, an escape, a changed image, a wrong result
  int exit_code = -1;   // the program's exit code, -1 when killed
};

// Runs one input in an emptied extraction folder and checks the extraction
// and what surrounds it.
verdict run_case(workspace& ws, const std::string& input, const settings& s);

}  // namespace spill_fuzz
