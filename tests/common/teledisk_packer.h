// TeleDisk files packed with the format's "advanced compression", which
// LibDsk reads but cannot write: the 12-byte header as it is but for its
// signature ("td" in place of "TD") and its check (the CRC of its first
// ten bytes), then everything after it compressed as one stream of
// LZSS with adaptive Huffman coding (the 1988 LZHUF scheme): a 4096-byte
// window that starts as 4036 spaces, matches of 3 to 60 bytes, and no
// length in front of the stream, which ends with the file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The CRC a TeleDisk file keeps of its header and of its blocks: CRC-16,
// polynomial A097h, starting at 0, most significant bit first.
uint16_t teledisk_crc(std::string_view bytes);

// The LZHUF stream of bytes: the symbols' codes most significant bit
// first, the last byte filled with zero bits.
std::string lzhuf_pack(std::string_view bytes);

// The packed form of td0, an uncompressed TeleDisk file; "" when td0 is
// not one (shorter than its header, or no "TD" signature).
std::string pack_teledisk(std::string_view td0);
