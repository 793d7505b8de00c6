// LibDsk, libewf, libarchive and libmagic, each loaded by the dynamic loader when a container or
// an EnCase image first needs it, rather than at every start of a program
// (most runs read or write raw images and never need either). Each
// library's record holds the functions its one caller uses (container.h:
// LibDsk; ewf.h: libewf; compressed.h: libarchive; described.h: libmagic), typed as the library's header declares them, so
// that every call is checked against the real prototype.
#pragma once

// libdsk.h uses size_t without declaring it.
#include <cstddef>

#include <archive.h>
#include <archive_entry.h>
#include <libdsk.h>
#include <libewf.h>
#include <magic.h>

#include <string>

namespace media {

struct libdsk_calls {
  decltype(&::dsk_reportfunc_set) dsk_reportfunc_set = nullptr;
  decltype(&::dsk_open) dsk_open = nullptr;
  decltype(&::dsk_creat) dsk_creat = nullptr;
  decltype(&::dsk_close) dsk_close = nullptr;
  decltype(&::dsk_strerror) dsk_strerror = nullptr;
  decltype(&::dg_stdformat) dg_stdformat = nullptr;
  decltype(&::dsk_ptrackids) dsk_ptrackids = nullptr;
  decltype(&::dsk_pread) dsk_pread = nullptr;
  decltype(&::dsk_pwrite) dsk_pwrite = nullptr;
  decltype(&::dsk_pformat) dsk_pformat = nullptr;
};

// LibDsk as loaded for this process: its calls, every one set, or why it
// could not be loaded.
struct libdsk_library {
  libdsk_calls calls;
  // Not empty: the library cannot be loaded, or lacks a function, as a
  // line's end that names it and gives the loader's reason ("it needs
  // LibDsk, which cannot be loaded: ..."); calls then holds none.
  std::string refusal;
};

// LibDsk, loaded on the first call by the SONAME of the library the build
// found, and the same record on every later call.
const libdsk_library& libdsk();

struct libewf_calls {
  decltype(&::libewf_error_free) libewf_error_free = nullptr;
  decltype(&::libewf_handle_initialize) libewf_handle_initialize = nullptr;
  decltype(&::libewf_handle_free) libewf_handle_free = nullptr;
  decltype(&::libewf_handle_open) libewf_handle_open = nullptr;
  decltype(&::libewf_handle_close) libewf_handle_close = nullptr;
  decltype(&::libewf_handle_set_read_zero_chunk_on_error) libewf_handle_set_read_zero_chunk_on_error = nullptr;
  decltype(&::libewf_handle_segment_files_corrupted) libewf_handle_segment_files_corrupted = nullptr;
  decltype(&::libewf_handle_get_media_size) libewf_handle_get_media_size = nullptr;
  decltype(&::libewf_handle_get_bytes_per_sector) libewf_handle_get_bytes_per_sector = nullptr;
  decltype(&::libewf_handle_get_sectors_per_chunk) libewf_handle_get_sectors_per_chunk = nullptr;
  decltype(&::libewf_handle_read_random) libewf_handle_read_random = nullptr;
  decltype(&::libewf_handle_get_number_of_acquiry_errors) libewf_handle_get_number_of_acquiry_errors = nullptr;
  decltype(&::libewf_handle_get_acquiry_error) libewf_handle_get_acquiry_error = nullptr;
  decltype(&::libewf_handle_get_number_of_checksum_errors) libewf_handle_get_number_of_checksum_errors = nullptr;
  decltype(&::libewf_handle_get_checksum_error) libewf_handle_get_checksum_error = nullptr;
  decltype(&::libewf_handle_get_md5_hash) libewf_handle_get_md5_hash = nullptr;
  decltype(&::libewf_handle_set_format) libewf_handle_set_format = nullptr;
  decltype(&::libewf_handle_set_media_size) libewf_handle_set_media_size = nullptr;
  decltype(&::libewf_handle_set_bytes_per_sector) libewf_handle_set_bytes_per_sector = nullptr;
  decltype(&::libewf_handle_set_media_type) libewf_handle_set_media_type = nullptr;
  decltype(&::libewf_handle_set_media_flags) libewf_handle_set_media_flags = nullptr;
  decltype(&::libewf_handle_set_compression_values) libewf_handle_set_compression_values = nullptr;
  decltype(&::libewf_handle_write_buffer) libewf_handle_write_buffer = nullptr;
  decltype(&::libewf_handle_append_acquiry_error) libewf_handle_append_acquiry_error = nullptr;
  decltype(&::libewf_handle_set_md5_hash) libewf_handle_set_md5_hash = nullptr;
  decltype(&::libewf_handle_set_sha1_hash) libewf_handle_set_sha1_hash = nullptr;
  decltype(&::libewf_handle_set_utf8_header_value) libewf_handle_set_utf8_header_value = nullptr;
  decltype(&::libewf_handle_write_finalize) libewf_handle_write_finalize = nullptr;
};

// libewf as loaded for this process: its calls, every one set, or why it
// could not be loaded.
struct libewf_library {
  libewf_calls calls;
  // Not empty: the library cannot be loaded, or lacks a function, as a
  // line's end that names it and gives the loader's reason ("it needs
  // libewf, which cannot be loaded: ..."); calls then holds none.
  std::string refusal;
};

// libewf, loaded on the first call by the SONAME of the library the build
// found, and the same record on every later call.
const libewf_library& libewf();

struct libarchive_calls {
  decltype(&::archive_read_new) archive_read_new = nullptr;
  decltype(&::archive_read_support_filter_gzip) archive_read_support_filter_gzip = nullptr;
  decltype(&::archive_read_support_filter_xz) archive_read_support_filter_xz = nullptr;
  decltype(&::archive_read_support_filter_zstd) archive_read_support_filter_zstd = nullptr;
  decltype(&::archive_read_support_filter_bzip2) archive_read_support_filter_bzip2 = nullptr;
  decltype(&::archive_read_support_format_raw) archive_read_support_format_raw = nullptr;
  decltype(&::archive_read_support_format_zip) archive_read_support_format_zip = nullptr;
  decltype(&::archive_read_open_filename) archive_read_open_filename = nullptr;
  decltype(&::archive_read_next_header) archive_read_next_header = nullptr;
  decltype(&::archive_read_data) archive_read_data = nullptr;
  decltype(&::archive_read_data_skip) archive_read_data_skip = nullptr;
  decltype(&::archive_entry_filetype) archive_entry_filetype = nullptr;
  decltype(&::archive_error_string) archive_error_string = nullptr;
  decltype(&::archive_read_free) archive_read_free = nullptr;
};

// libarchive as loaded for this process, as libdsk_library.
struct libarchive_library {
  libarchive_calls calls;
  std::string refusal;  // "it needs libarchive, which cannot be loaded: ..."
};
const libarchive_library& libarchive();

struct libmagic_calls {
  decltype(&::magic_open) magic_open = nullptr;
  decltype(&::magic_load) magic_load = nullptr;
  decltype(&::magic_buffer) magic_buffer = nullptr;
  decltype(&::magic_error) magic_error = nullptr;
};

// libmagic as loaded for this process, as libdsk_library.
struct libmagic_library {
  libmagic_calls calls;
  std::string refusal;  // "it needs libmagic, which cannot be loaded: ..."
};
const libmagic_library& libmagic();

}  // namespace media
