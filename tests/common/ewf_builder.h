// EnCase images (.E01) written from raw sectors through libewf itself, with
// the read errors an acquisition would record and the MD5 it would store.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct ewf_settings {
  std::vector<std::pair<uint64_t, uint64_t>> acquiry_errors;  // first sector, count
  std::string md5;             // 32 hexadecimal digits stored as the medium's MD5; "" stores none
  uint32_t sector_bytes = 512;
  uint32_t chunk_sectors = 64;
  bool compressed = false;     // deflate at its best; else every chunk stored as it is
  uint64_t segment_bytes = 0;  // the largest segment file (1 MiB at least); 0: libewf's own
};

// Writes raw as the EnCase 6 image base + ".E01" (then ".E02" ... as the
// segment size asks) and returns the first segment's name; an empty string
// when libewf refuses (the reason on standard error).
std::string write_ewf(const std::string& base, const std::string& raw, const ewf_settings& s = {});
