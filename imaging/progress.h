// The progress line of a transfer loop, and the transfer rate line.
#pragma once

#include <cstdint>
#include <string>

namespace imaging {

// Writes "   % complete" without ending the line. From here to the end of
// the progress row, keys typed on a terminal are not echoed into it.
void progress_header();

// Before each absolute transfer: at column 1, (secptr × 100) div nsect
// right-aligned in 3 columns over the header's blanks; no line end.
void progress_step();

// The same for done of whole units of work: done × 100 div whole.
void progress_show(uint32_t done, uint32_t whole);

// After the loop and the closing of the file: "100" at column 1, the cursor
// to column 40, the line ended and the terminal's echo back
// (progress_row_end); then the rate line for nsect sectors in the time
// elapsed since reset_timer.
void progress_end();
void progress_row_end();

// ">> Done. Data transfer rate ={rate:6:1} kb/sec." for that many sectors in
// seconds (kilobytes of two sectors); a rate of six characters or more is
// written whole after a blank. An elapsed time of 0, which an image
// file as a drive can give, is taken as the clock's resolution, 0.01 s: the
// rate shown is then the least the transfer reached.
std::string rate_line(uint16_t sectors, long double seconds);

}  // namespace imaging
