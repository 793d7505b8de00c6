// A temporary folder that is removed with everything in it at the end of
// its scope.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

// image with each of the 512-byte sectors given made zeros, as a rescue
// leaves an unreadable one: a list of any kind (a braced one is a vector).
template <typename sector_list = std::vector<uint32_t>>
std::string zeroed(std::string image, const sector_list& sectors) {
  for (uint32_t s : sectors) image.replace(std::size_t{s} * 512, 512, std::string(512, '\0'));
  return image;
}
