// Why the program cannot read on in a FAT volume, as it stops with it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "media/image.h"

namespace fat {

// The volume's own refusal: the lines shown after a beep, exit code 1; or
// a read of the image that failed (read holds it, lines are empty).
struct failure {
  std::vector<std::string> lines;
  std::optional<media::image_failure> read;
};

}  // namespace fat
