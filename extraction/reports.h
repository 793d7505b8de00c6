// The reports a machine reads (imgspill --dfxml, --bodyfile, --json), fed
// from the walk's events by the loop (walk_loop.h) in every mode: Digital
// Forensics XML as fiwalk writes it, the body file of The Sleuth Kit's
// `fls -r -m /` for mactime, and JSON Lines. A run opens them once
// (begin_reports), adds one volume for each image it walks (begin_volume
// ... end_volume) and completes them (finish_reports); each is written as
// the manifest is, unnamed beside the name the user gave and put in its
// place when complete, so that a run that stops leaves that name as it was.
//
// A run of several images runs each in a process of its own: the run
// begins the reports before the first, each image's process writes its
// volume through the descriptors it inherits (report_image_begin ... its
// finish_reports), and the run writes how each image ended
// (report_image_end) and completes them after the last
// (finish_run_reports). The volume of an image that did not reach its end
// is taken back out of a report named by a file (a report on standard
// output holds an image's volume until its end instead), so that each
// report stays whole: every volume in it is one walked to its end.
//
// Each file's bytes are read once however many digests they need: the loop
// hands every piece to entry_bytes, and the digests it ends with serve the
// manifest's line as well (file_digests). Where the image is held in memory
// and no manifest is asked for, they are taken on a queue of their own
// while the walk goes on, each report's text composed at once with places
// kept for them (digest_place), filled in before the text is written. A folder's object follows its
// entries, once its damage and unreadable sectors are known.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "extraction/picture_file.h"
#include "fat/entry.h"
#include "fat/walker.h"
#include "media/fat_layout.h"
#include "host/files.h"
#include "media/image.h"
#include "media/unreadable_sectors.h"
#include "support/hashes.h"

namespace extraction {

// The namespace of the DFXML elements and attributes that DFXML has none
// for, declared on the root with the prefix "imgspill".
inline constexpr const char* dfxml_namespace_uri = "https://imgspill.invalid/dfxml/1";

// A place in a report's text kept for a file's digest that its queue has
// not finished: the hexadecimal digits of the digest of kind (a
// support::hash_kind) of stream go at at, written before the text is.
struct digest_place {
  std::size_t at;
  uint32_t stream;
  uint8_t kind;
};

// One report file being written: its text kept until a block is full.
struct report_file {
  bool given = false;
  std::string name;  // as the user gave it; "-" for standard output
  host::replacement_file file;
  std::string text;  // not written yet
  bool held = false; // text is kept whole, whatever its size, until held_at is filled in
  std::size_t held_at = 0;
  bool keep_volume = false;  // a volume's text kept whole until its end: what is written cannot be taken back
  int64_t mark = 0;   // the bytes written before the image under way began (a run of several images)
  std::vector<digest_place> places;  // in the order of their offsets in text
  std::size_t look_at = 0;  // with places: the size of text at which to look again for digests that are in
};

// How the run of one image of several ended.
enum class image_outcome : uint8_t {
  complete,  // it reached its totals
  refused,   // it stopped before its walk
  stopped,   // it stopped after its walk began
};

// The run of one image of several, as the reports name it.
struct image_end {
  std::string image;   // as the user named it
  std::string folder;  // its folder's name (body_prefix), the folder extracted into when extracting
  image_outcome outcome = image_outcome::refused;
  int32_t files = 0;  // of a complete run: the files and bytes of its totals, and whether it found damage
  int64_t bytes = 0;
  bool damaged = false;
};

// The total of a run of several images, as its last line gives it.
struct images_total {
  int32_t images = 0, files = 0, damaged = 0, refused = 0, stopped = 0;
  int64_t bytes = 0;
};

// What a report keeps of an entry open in the walk (a folder being walked,
// a file being handed on), to write once it ends.
struct open_entry {
  std::vector<fat::damage> harm;
};

// The instant of the last stored time of one kind a report asked for.
struct instant_memo {
  bool known = false, valid = false;
  int32_t packed = 0;
  int64_t seconds = 0;
};

struct reports {
  report_file dfxml, bodyfile, json;
  picture_file picture;  // --picture: drawn from every event the loop pulls (walk_loop.h)
  host::dos_file standard_output;  // what standard output was, for the report named "-"
  // The digests each file's bytes take: those of the reports, and the
  // SHA-256 of the manifest's line; none: no bytes are needed.
  uint8_t kinds = 0;
  bool manifest = false;         // a manifest's line takes each file's SHA-256 as it ends
  support::hashing file;         // the bytes of the file being handed on
  support::digests file_digests; // of the last file handed on whole
  std::vector<unsigned char> block;  // a piece read from an image not held in memory
  // Where the image is held in memory and no manifest needs them at once,
  // each file's digests are taken on a queue of their own while the walk
  // goes on (the stream of the last file handed on whole: file_stream), the
  // reports' text composed with places kept for them, filled in before it
  // is written; the volume's end waits for them all.
  bool digests_apart = false;
  support::hashing_queue file_queue;
  uint32_t file_stream = 0;
  std::deque<std::vector<unsigned char>> kept_pieces;
  // A run of several images: the reports are the run's, each image's
  // process writes its volume alone; the body file's names begin with the
  // image's folder name ("disk-001/", as fls -m disk-001/ writes them),
  // else with "/" (fls -m /).
  bool several = false;
  std::string body_prefix = "/";
  std::string images_facts;  // the DFXML elements of the images ended, written after the last volume
  // The volume being walked.
  media::image* image = nullptr;
  const media::unreadable_sectors* unreadable = nullptr;
  std::string volume_facts;         // its DFXML facts (the labels met among them), written after its files
  // The image's own digests, taken apart while the walk goes on where the
  // image is held in memory (its MD5 on one queue, its SHA-1 and SHA-256 on
  // another); until they are in, the JSON's text is held (its volume line,
  // volume_json, goes in at held_at; held whether a JSON report is asked
  // for or not) and the DFXML's digests go in at facts_digests_at of
  // volume_facts.
  support::hashing_queue image_md5, image_sha;
  bool image_apart = false;
  support::digests image_digests;
  std::string volume_json;
  std::size_t facts_digests_at = 0;
  std::vector<open_entry> open;     // innermost last
  instant_memo instants[3];         // of the last write, access and creation times
  int32_t files = 0, dirs = 0, damaged = 0, deleted = 0;
  int64_t bytes = 0;
};

// Whether any report was asked for.
bool any_report(const reports& r);

// The name of a report written to standard output.
inline constexpr const char* standard_output_name = "-";

// Where a report is named "-": standard output is taken for it, before
// the program's first line, which goes to standard error with every other
// (host::take_standard_output). A failure is the run-time error report.
void take_output_for_report(reports& r);

// The stop, before the image is opened, of a report's name as the
// manifest's is refused (manifest.h: check_output_name), or of a name that
// two of the reports, the manifest and the picture share.
void check_report_names(const reports& r, const std::string& manifest, const std::string& picture,
                        const std::string& image, const std::string& map, bool extracting, const std::string& folder);

// Each report asked for (its name set) is made, before the current
// directory changes, and its opening written; images: the run's, as the
// user named them. manifest: a manifest's line is written for each file.
void begin_reports(reports& r, const std::vector<std::string>& images, bool manifest);

// A volume begun: the image's own MD5, SHA-1 and SHA-256 are begun (apart,
// from memory, where it is held there; else read here), its boot sector's
// facts written.
void begin_volume(reports& r, media::image& img, const media::volume_layout& l, const media::unreadable_sectors& u);

// Whether the loop must hand each piece's bytes to entry_bytes.
inline bool wants_bytes(const reports& r) { return r.kinds != 0; }

// What the loop hands on of each event, before the run acts on it.
void report_event(reports& r, const fat::event& ev);
// The bytes of a piece of the file being handed on: from the image in
// memory, or read into block where it is not held there (a read that
// fails stops the program).
void entry_bytes(reports& r, const fat::chain_piece& p);
// The file handed on whole: its digests taken, for the manifest and the
// reports.
void file_bytes_done(reports& r);
// The file's objects written, after the run ended it.
void report_file_end(reports& r, const fat::entry& e);

// The volume's summary written.
void end_volume(reports& r);

// Every report completed and put in its place. Stops the program when that
// fails. In a run of several images: the volume's text written, the run
// completing the reports (finish_run_reports).
void finish_reports(reports& r);

// A run of several images: before the process of each image, what the
// reports hold so far is written and marked; folder: the image's folder
// name, which its body-file names begin with.
void report_image_begin(reports& r, const std::string& folder);

// After the process of each image: what it wrote of a volume it did not
// end taken back, and its end written (the JSON's image object at once,
// the DFXML's element after the last volume). A failure to take it back is
// the run-time error report.
void report_image_end(reports& r, const image_end& e);

// After the last image: the run's total written, every report completed
// and put in its place.
void finish_run_reports(reports& r, const images_total& t);

}  // namespace extraction
