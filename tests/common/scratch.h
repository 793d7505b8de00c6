// A temporary folder that is removed with everything in it at the end of
// its scope.
#pragma once

#include <string>

struct scratch_dir {
  scratch_dir();
  ~scratch_dir();
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;

  std::string path;
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// Writes a whole file; reads a whole file (empty when missing).
void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
