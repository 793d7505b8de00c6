// Whether a long name can be the name of a Linux file or folder: "." and
// ".." cannot, nor a name longer than a Linux folder holds.
#pragma once

#include <cstdint>
#include <string>

namespace fat {

// The longest name a Linux folder holds, in bytes.
constexpr std::string::size_type longest_linux_name = 255;

enum class name_refusal : uint8_t { none, dots, too_long };

// The long name in UTF-8, each '/' made '_', into name, and why it cannot
// be a Linux name; none where it can.
name_refusal linux_name(const std::u16string& long_name, std::string& name);

}  // namespace fat
