// Long file names (VFAT): the slots of attribute 0Fh that stand in front of
// a short entry and hold its name in UTF-16, 13 characters a slot, the last
// part first. A run of slots is the long name of the short entry behind it
// only when it is whole: ordinals N down to 1, the first with the last-slot
// flag, N at most 20, every slot with the checksum of the short entry's 11
// name bytes. Anything else is no long name, and the short name stands.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "media/fat_layout.h"

namespace fat {

// The slots of one directory met so far in a row, in the order they are
// stored; what any entry but a slot or a short entry ends.
struct long_name_run {
  std::u16string chars;   // 13 per slot of ordinals N..1, the characters of slot k at (k - 1) * 13
  uint8_t slots = 0;      // N of the first slot, 0 for no run
  uint8_t next = 0;       // the ordinal the next slot must have; 0 when the run is whole
  uint8_t checksum = 0;   // the one every slot of the run holds
  bool broken = false;    // a slot out of order or of another checksum came
};

// True for the 32 bytes at raw being a long-name slot: attribute 0Fh, not
// deleted, not the end of the directory.
bool is_long_name_slot(const uint8_t* raw);

// Takes the slot at raw into the run: a slot with the last-slot flag starts
// a new one.
void take_slot(long_name_run& run, const uint8_t* raw);

// The checksum of a short entry's 11 name bytes as stored (its first byte
// 05h where the name begins with E5h), as every slot of its long name
// holds it.
uint8_t short_name_checksum(const uint8_t* name11);

// The long name the run gives the short entry whose 11 name bytes as stored
// are at name11, in UTF-16 up to its terminator: empty when the run is not
// whole, is for another entry, or holds an empty name.
std::u16string long_name_of(const long_name_run& run, const uint8_t* name11);

// The deleted slots (attribute 0Fh, first byte E5h) met in a row in front
// of an entry, as stored. Their ordinals are lost with their first bytes:
// the slot nearest the entry holds the first part of the name, the next one
// out the second, and so on.
struct deleted_slots {
  std::vector<std::array<uint8_t, 32>> stored;  // farthest from the entry first
};

// True for the 32 bytes at raw being a deleted long-name slot.
bool is_deleted_long_name_slot(const uint8_t* raw);

// The long name the deleted slots give the deleted short entry whose 11
// name bytes as stored (E5h first) are at name11: the slots nearest the
// entry that hold the nearest one's checksum, outward up to the one whose
// part ends the name, taken as a whole run. The checksum must hold for the
// short name with the first character it had: the upper case of the long
// name's first letter or digit (leading dots and blanks passed over), or,
// when the name begins otherwise, the one character the checksum leaves,
// if a short name can begin with it. Empty when there is no such name.
std::u16string deleted_long_name_of(const deleted_slots& run, const uint8_t* name11);

// text in UTF-8: surrogate pairs joined, every unpaired surrogate U+FFFD.
std::string utf8_of(const std::u16string& text);

}  // namespace fat
