// The progress line of a transfer loop, and the transfer rate line.
#pragma once

#include <cstdint>
#include <string>

namespace imaging {

// Writes "   % complete" without ending the line. From here to the end of
// the progress row, keys typed on a terminal are not echoed into it.
void progress_header();

// Whether the row is drawn at each step as it is set: on a terminal. Off a
// terminal it is written once, as it reads when its line ends, so that the
// transfers of a run may be joined and its steps set after them.
bool progress_per_step();

// Before each absolute transfer of a floppy of sectors logical sectors
// whose next one to transfer is next_sector: at column 1,
// (next_sector × 100) div sectors right-aligned in 3 columns over the
// header's blanks; no line end.
void progress_step(uint16_t next_sector, uint16_t sectors);

// The same for done of whole units of work: done × 100 div whole.
void progress_show(uint32_t done, uint32_t whole);

// The whole row as text, written from column 1 (a row as long as the one
// it replaces or longer); no line end.
void progress_row(const std::string& text);

// Ends the row as it stands, and gives the terminal its echo back.
void progress_row_close();

// After the loop and the closing of the file: "100" at column 1, the cursor
// to column 40, the line ended and the terminal's echo back
// (progress_row_end); then the rate line for that many sectors in the time
// elapsed since reset_timer.
void progress_end(uint16_t sectors);
void progress_row_end();

// ">> Done. Data transfer rate ={rate:6:1} kb/sec." for that many sectors in
// seconds (kilobytes of two sectors); a rate of six characters or more is
// written whole after a blank. An elapsed time of 0, which an image
// file as a drive can give, is taken as the clock's resolution, 0.01 s: the
// rate shown is then the least the transfer reached.
std::string rate_line(uint16_t sectors, long double seconds);

}  // namespace imaging
