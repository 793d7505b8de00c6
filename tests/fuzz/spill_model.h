// What a run of imgspill must leave behind, worked out by a small FAT12
// reader of the test tree's own: the geometry of the boot sector (or of a
// DOS 1 media byte, or of the formatted layout of the image's size when a
// map shows the boot sector unread), the first FAT copy with the sectors a
// map shows unread taken from the second, the walk of the directory tree in
// the program's order with its questions, answered from the typed keys,
// each entry's name (its long name from whole slot runs, or its short name
// with byte 12's lower-case flags) and each file's bytes from its chain. It shares no code with the
// program, so that a fault in the program shows as a wrong outcome.
//
// An existing file under a file's name, read-only or not, is replaced after
// the overwrite question; the entries of directory sectors a map shows
// unread are passed over, whatever bytes they hold. Where the program's
// rule is not settled the model gives more than one outcome, and a run
// must match one of them: a map the model does not read is refused or
// taken.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace spill_fuzz {

// One node of the extraction folder, by its path relative to the folder.
struct tree_node {
  enum kind_type : uint8_t { folder, file, other } kind = folder;
  ino_t ino = 0;           // what stood there before the run; 0 for what the run made
  bool image = false;      // a name of the image file itself
  std::string content;     // a file the run made: its bytes
};
using folder_tree = std::map<std::string, tree_node>;

struct model_input {
  const std::string* image = nullptr;
  std::string code_page = "437";  // the number the program reads the names in
  bool code_page_refused = false;
  enum class map_kind : uint8_t { none, covering, unread } map = map_kind::none;  // unread: one the model does not read
  std::vector<bool> unread_sectors;  // a covering map: the sectors it shows unread
  std::string keys;       // typed in this order
  bool keys_end = false;  // after them the end of input; otherwise Y without end
  folder_tree before;     // the extraction folder before the run
  // The image is a container the model does not decode (a hostile one):
  // the run may end in any way, but safely.
  bool undecoded = false;
};

struct outcome {
  bool any = false;  // the run may end in any way
  int exit_code = 0;
  folder_tree after;
};

// The outcomes the run may have, at least one and at most max_outcomes.
// Past that number the choices still open are not followed, so a choice
// point met once per entry would leave the program's own outcome out.
constexpr int max_outcomes = 8;
std::vector<outcome> predict(const model_input& in);

// An entry the walk of the image reaches when every question is answered Y
// and the folder is empty, in walk order.
struct walk_entry {
  std::string path;          // relative to the extraction folder
  int depth = 0;             // 0 in the root directory
  bool first_cluster = false;  // in the first cluster of its subdirectory
};
std::vector<walk_entry> walk_entries(const std::string& image, const std::string& code_page);

// The first difference between the tree found and the one an outcome
// leaves, or "".
std::string tree_difference(const folder_tree& found, const outcome& expected);

}  // namespace spill_fuzz
