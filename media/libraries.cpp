#include "media/libraries.h"

#include "host/libraries.h"

// The SONAMEs of the libraries the build found (media/CMakeLists.txt).
#ifndef LIBDSK_SONAME
#error "LIBDSK_SONAME: the SONAME of LibDsk, set by the build"
#endif
#ifndef LIBEWF_SONAME
#error "LIBEWF_SONAME: the SONAME of libewf, set by the build"
#endif
#ifndef LIBARCHIVE_SONAME
#error "LIBARCHIVE_SONAME: the SONAME of libarchive, set by the build"
#endif
#ifndef LIBMAGIC_SONAME
#error "LIBMAGIC_SONAME: the SONAME of libmagic, set by the build"
#endif

namespace media {
namespace {

// The end of a line refusing what needs the library of that name, with
// the loader's reason.
std::string refusal_of(const char* library, const std::string& reason) {
  return std::string("it needs ") + library + ", which cannot be loaded: " + reason;
}

// Sets call to the function name of library; false, with reason set, when
// the library exports none.
template <typename function>
bool find(void* library, const char* name, function& call, std::string& reason) {
  const host::library_symbol found = host::find_symbol(library, name);
  if (found.address == nullptr) {
    reason = found.error;
    return false;
  }
  call = reinterpret_cast<function>(found.address);
  return true;
}

// A library's record: loaded from soname, each of its calls looked up by
// find_all (true when every one is found); with a refusal naming name, and
// no call, where the library or one of them is missing.
template <typename library_record, typename finder>
library_record load(const char* soname, const char* name, finder find_all) {
  library_record loaded;
  const host::loaded_library opened = host::load_library(soname);
  std::string reason = opened.error;
  if (opened.handle == nullptr || !find_all(opened.handle, loaded.calls, reason)) {
    loaded.calls = {};
    loaded.refusal = refusal_of(name, reason);
  }
  return loaded;
}

// Each function is looked up by the name of the member that holds it.
#define FIND(member) find(library, #member, calls.member, reason)

libdsk_library load_libdsk() {
  return load<libdsk_library>(LIBDSK_SONAME, "LibDsk", [](void* library, libdsk_calls& calls, std::string& reason) {
    return FIND(dsk_reportfunc_set) && FIND(dsk_open) && FIND(dsk_creat) && FIND(dsk_close) && FIND(dsk_strerror) &&
           FIND(dg_stdformat) && FIND(dsk_ptrackids) && FIND(dsk_pread) && FIND(dsk_pwrite) && FIND(dsk_pformat);
  });
}

libewf_library load_libewf() {
  return load<libewf_library>(LIBEWF_SONAME, "libewf", [](void* library, libewf_calls& calls, std::string& reason) {
    return FIND(libewf_error_free) && FIND(libewf_handle_initialize) && FIND(libewf_handle_free) &&
           FIND(libewf_handle_open) && FIND(libewf_handle_close) &&
           FIND(libewf_handle_set_read_zero_chunk_on_error) && FIND(libewf_handle_segment_files_corrupted) &&
           FIND(libewf_handle_get_media_size) && FIND(libewf_handle_get_bytes_per_sector) &&
           FIND(libewf_handle_get_sectors_per_chunk) && FIND(libewf_handle_read_random) &&
           FIND(libewf_handle_get_number_of_acquiry_errors) && FIND(libewf_handle_get_acquiry_error) &&
           FIND(libewf_handle_get_number_of_checksum_errors) && FIND(libewf_handle_get_checksum_error) &&
           FIND(libewf_handle_get_md5_hash) && FIND(libewf_handle_set_format) &&
           FIND(libewf_handle_set_media_size) && FIND(libewf_handle_set_bytes_per_sector) &&
           FIND(libewf_handle_set_media_type) && FIND(libewf_handle_set_media_flags) &&
           FIND(libewf_handle_set_compression_values) && FIND(libewf_handle_write_buffer) &&
           FIND(libewf_handle_append_acquiry_error) && FIND(libewf_handle_set_md5_hash) &&
           FIND(libewf_handle_set_sha1_hash) && FIND(libewf_handle_set_utf8_header_value) &&
           FIND(libewf_handle_write_finalize);
  });
}

libarchive_library load_libarchive() {
  return load<libarchive_library>(LIBARCHIVE_SONAME, "libarchive",
                                 [](void* library, libarchive_calls& calls, std::string& reason) {
    return FIND(archive_read_new) && FIND(archive_read_support_filter_gzip) &&
           FIND(archive_read_support_filter_xz) && FIND(archive_read_support_filter_zstd) &&
           FIND(archive_read_support_filter_bzip2) && FIND(archive_read_support_format_raw) &&
           FIND(archive_read_support_format_zip) && FIND(archive_read_open_filename) &&
           FIND(archive_read_next_header) && FIND(archive_read_data) && FIND(archive_read_data_skip) &&
           FIND(archive_entry_filetype) && FIND(archive_error_string) && FIND(archive_read_free);
  });
}

libmagic_library load_libmagic() {
  return load<libmagic_library>(LIBMAGIC_SONAME, "libmagic",
                                 [](void* library, libmagic_calls& calls, std::string& reason) {
    return FIND(magic_open) && FIND(magic_load) && FIND(magic_buffer) && FIND(magic_error);
  });
}

#undef FIND

}  // namespace

// Each record is one for the process, as the library it was loaded from
// is: loaded at the first need and never unloaded, so that its calls stay
// valid to the end, and never changed after; a library that cannot be
// loaded is not tried again within the run. Kept here rather than passed
// down, since only the modules that call a library know it is needed.
const libdsk_library& libdsk() {
  static const libdsk_library loaded = load_libdsk();
  return loaded;
}

const libewf_library& libewf() {
  static const libewf_library loaded = load_libewf();
  return loaded;
}

const libarchive_library& libarchive() {
  static const libarchive_library loaded = load_libarchive();
  return loaded;
}

const libmagic_library& libmagic() {
  static const libmagic_library loaded = load_libmagic();
  return loaded;
}

}  // namespace media
