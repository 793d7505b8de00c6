// Helpers for end-to-end runs of the floppy programs: the screen as the user
// sees it and the progress numbers.
#pragma once

#include <string>
#include <vector>

#include "common/run.h"

// The first lines of every run of the floppy programs: the banner, then the
// pool the memory of a test run holds (10 buffers).
inline const std::string dsksnap_banner = "DSKSNAP version 2.0 - copies a whole floppy disk into an image file";
inline const std::string dskpour_banner = "DSKPOUR version 2.0 - writes an image file back onto a whole floppy disk";
inline const std::string pool_line = ">> 10 buffers allocated = 650240 bytes.";

// The lines of an output as they stand on the screen: a carriage return
// goes back to column 1 and later text overwrites earlier text.
std::vector<std::string> screen_lines(const std::string& out);

// The percentages written into the progress line on a terminal, in order
// (the final 100 included); empty when there is no progress line.
std::vector<int> progress_numbers(const std::string& out);

// The percentages both programs show for a floppy type, one per absolute
// transfer and the final 100: 1.44 MB takes 22 transfers of 127 sectors and
// one of 86, 160 KB two of 127 and one of 66.
struct progress_case {
  int kb;
  std::vector<int> numbers;
};
inline const progress_case progress_cases[] = {
    {1440, {0, 4, 8, 13, 17, 22, 26, 30, 35, 39, 44, 48, 52, 57, 61, 66, 70, 74, 79, 83, 88, 92, 97, 100}},
    {160, {0, 39, 79, 100}},
};

// True for ">> Done. Data transfer rate =" with a rate of one decimal
// right-aligned in at least 6 columns after at least one blank, and
// " kb/sec.".
bool is_rate_line(const std::string& line);

// True for a progress row as it stands on the screen: a percentage in 3
// columns, then "% complete".
bool is_progress_row(const std::string& row);

// Checks a complete run: the lines before the rate line are head, the last
// one is a rate line, and the exit code is 0.
void expect_complete(const run_result& r, const std::vector<std::string>& head);

// The three lines that end every run of dsksnap that wrote an image of
// these sectors: their MD5, SHA-1 and SHA-256 as md5sum, sha1sum and
// sha256sum give them.
std::vector<std::string> snap_hash_lines(const std::string& sectors);

// Checks that screen ends in three hash lines of dsksnap (an MD5, SHA-1
// and SHA-256 of the right form) and takes them off.
void take_hash_lines(std::vector<std::string>& screen);

// The last line of a run of dsksnap before its hash lines, which are
// checked as take_hash_lines does.
std::string line_before_hashes(const std::string& out);

// expect_complete for a run of dsksnap, whose rate line its hash lines
// follow.
void expect_snap_complete(const run_result& r, const std::vector<std::string>& head);

// The lines of a fatal stop after the lines before it: "**** " and the
// message (a message of two lines, such as refused_drive's, gives both),
// an empty line and the program's help hint.
std::vector<std::string> stop_lines(std::vector<std::string> before, const std::string& message,
                                    const std::string& hint);

// The refusal of drive A (or B) set to path in its variable, with its cause
// on the second line.
std::string refused_drive(const std::string& path, const std::string& cause, char drive = 'A');
