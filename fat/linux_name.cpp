/*
 * Converts first and judges after, so the limit of 255 counts UTF-8 bytes and name is filled even
 * when refused.
 */
#include "fat/linux_name.h"

#include "fat/long_name.h"

namespace fat {

name_refusal linux_name(const std::u16string& long_name, std::string& name) {
  name = utf8_of(long_name);
  for (char& c : name)
    if (c == '/') c = '_';
  if (name == "." || name == "..") return name_refusal::dots;
  if (name.size() > longest_linux_name) return name_refusal::too_long;
  return name_refusal::none;
}

}  // namespace fat
