// The image file DSKSNAP writes, in the form --format asks for
// (parameters.h: image_format): a raw image is written as it is read; a
// container's sectors are held until the last is read, then encoded and
// written whole. The MD5, SHA-1 and SHA-256 of the floppy's sectors are
// taken as they are stored, never by reading the image back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/files.h"
#include "imaging/floppy.h"
#include "imaging/parameters.h"
#include "media/sector_status.h"
#include "support/hashes.h"

namespace imaging {

// The image file being written, file_name, open from its creation.
struct image_output {
  image_format format = image_format::raw;
  std::string file_name;
  host::dos_file file;
  std::vector<uint8_t> held;  // a container's sectors read so far, in floppy order
  case_fields case_info;      // an EnCase image's header fields
  support::hashing hashes = support::begin_hashing(support::all_hashes);  // of a raw image's sectors stored so far
  support::digests digests;   // of the image's sectors, once finish_image has written it
  std::vector<uint8_t> first_sector;  // the floppy's sector 0 once stored (512 bytes), for what a series records
};

// The check of one block written to the image file file_name: written as
// asked, or the target disk is full.
void check_block_write(const std::string& file_name, uint16_t requested, host::counted<uint16_t> written);

// Appends the parts (buffers of the floppy, in order): to a raw image at
// once, in one joined write checked as one block, and hashed; held for a
// container.
void store_blocks(image_output& out, const host::file_part* parts, size_t count);

// The end of the image of a floppy of type t: out.digests taken, of the
// raw sectors stored or of what a container holds; a container encoded
// from what is held, sector k recorded as unreadable where status[k] is
// not finished (status empty: every sector read), an EnCase
// image with the MD5 and SHA-1 of its sectors and its case fields, and
// written; the file closed. Every failure stops (checkio, fatal_stop).
void finish_image(image_output& out, const floppy_type& t, const media::sector_statuses& status);

// The ImageDisk file of sectors (t.nominal × 512 bytes; fewer: the rest
// zeros) with status as finish_image takes it, written whole under
// file_name in place of what stood there and handed over to the medium: a
// rescue writing its image anew at each save of its map.
void replace_imagedisk(const std::string& file_name, const std::vector<uint8_t>& sectors, const floppy_type& t,
                       const media::sector_statuses& status);

// The lines that end a run which wrote an image: its MD5, SHA-1 and
// SHA-256, in that order.
std::vector<std::string> hash_lines(const support::digests& d);

// The lines --hashes appends for the image file_name, as md5sum --tag,
// sha1sum --tag and sha256sum --tag write them: "MD5 (name) = digest",
// then SHA1 and SHA256; a name holding a backslash, a newline or a
// carriage return is written with each as "\\", "\n", "\r", its line
// beginning with a backslash.
std::string tagged_hash_lines(const support::digests& d, const std::string& file_name);

// Appends text to the file file_name (created where it is missing) in one
// write. A file that cannot be opened or written stops (checkio).
void append_lines(const std::string& file_name, const std::string& text);

// The end of a run that wrote the image file_name: the hash lines shown
// and, with hashes_name (--hashes; "" for none), appended to that file in
// one write. A file that cannot be opened or written stops (checkio).
void report_hashes(const support::digests& d, const std::string& file_name, const std::string& hashes_name);

}  // namespace imaging
