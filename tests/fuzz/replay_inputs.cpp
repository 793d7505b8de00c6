/*
 * Turns command-line arguments into a flat list of files, then hands each file's bytes to the
 * caller's check, whose returned string alone decides pass or fail.
 */
#include "replay_inputs.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>

namespace fs = std::filesystem;

namespace fuzz_inputs {

std::vector<fs::path> inputs_of(int argc, char** argv) {
  std::vector<fs::path> files;
  for (int a = 1; a < argc; ++a) {
    fs::path p = argv[a];
    if (!fs::is_directory(p)) {
      files.push_back(p);
      continue;
    }
    // Directory iteration has no set order, so each folder is sorted by itself before it is
    // appended; arguments keep their own order: "b a" with a holding 2 and 1 gives b, a/1, a/2.
    std::vector<fs::path> inside;
    for (const auto& e : fs::directory_iterator(p)) {
      std::string name = e.path().filename().string();
      // Subfolders are not descended into, and the prefix test drops README.md as well as README.
      if (e.is_regular_file() && name[0] != '.' && name.rfind("README", 0) != 0) inside.push_back(e.path());
    }
    std::sort(inside.begin(), inside.end());
    files.insert(files.end(), inside.begin(), inside.end());
  }
  return files;
}

std::string read_input(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int replay(const std::vector<fs::path>& files, const std::function<std::string(const std::string& input)>& failure_of) {
  int failed = 0;
  for (const fs::path& f : files) {
    const std::string why = failure_of(read_input(f));
    if (!why.empty()) {
      ++failed;
      std::cout << "FAILED " << f.string() << ": " << why << "\n";
    }
  }
  std::cout << files.size() - failed << " passed, " << failed << " failed\n";
  return failed == 0 && !files.empty() ? 0 : 1;
}

}  // namespace fuzz_inputs
