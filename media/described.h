// What an image holds that is no FAT volume, in the words of libmagic (the
// library of file(1)), which reads the image's first bytes in a confined
// child (host/confined.h): its parsers meet hostile bytes there, never in
// the program.
#pragma once

#include <cstddef>
#include <string>

namespace media {

// libmagic's description of the count bytes at bytes ("ISO 9660 CD-ROM
// filesystem data ..."), one line of text; "" where none can be had (the
// library cannot be loaded, the child fails or sends no line).
std::string describe_bytes(const unsigned char* bytes, size_t count);

}  // namespace media
