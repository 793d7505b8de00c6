// One input of the containers' fuzz target: the files of one image, each
// ended by next_file but the last, at most most_files of them, written as
// input_file_name(0), (1) ... (image.E01, image.E02 ...).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace container_input {

inline constexpr std::string_view next_file = "\n@@ next file @@\n";
inline constexpr size_t most_files = 8;

// The files of input; the mark after the last that may be one is part of it.
inline std::vector<std::string_view> files_of(std::string_view input) {
  std::vector<std::string_view> files;
  for (;;) {
    const size_t end = files.size() + 1 < most_files ? input.find(next_file) : std::string_view::npos;
    files.push_back(input.substr(0, end));
    if (end == std::string_view::npos) return files;
    input.remove_prefix(end + next_file.size());
  }
}

// The input of files.
inline std::string input_of(const std::vector<std::string>& files) {
  std::string input;
  for (size_t k = 0; k < files.size(); ++k) input += (k == 0 ? "" : std::string(next_file)) + files[k];
  return input;
}

inline std::string input_file_name(size_t k) { return "image.E0" + std::to_string(k + 1); }

}  // namespace container_input
