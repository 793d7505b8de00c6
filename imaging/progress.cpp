/*
 * Draws the percentage row of a transfer and builds the rate line that follows it. progress_header
 * opens the row and turns the echo off, the step and row functions rewrite it in place from column
 * 1, and one of the closing functions must come last, since only they end the line and turn the
 * echo back on.
 */
#include "imaging/progress.h"

#include <cstdio>

#include "host/console.h"
#include "host/keyboard.h"
#include "support/support.h"

namespace imaging {

void progress_header() {
  host::console_write("   % complete");
  host::echo_off();
}

bool progress_per_step() { return host::console_is_terminal(); }

void progress_step(uint16_t next_sector, uint16_t sectors) { progress_show(next_sector, sectors); }

void progress_show(uint32_t done, uint32_t whole) {
  host::console_column_one();
  // whole must not be 0. The product is taken in 32 bits, so done may go up to 42949672; 1440 of
  // 2880 shows as " 50".
  host::console_write(support::numl_str(static_cast<int32_t>(done * 100 / whole), 3));
  host::console_flush();
}

std::string rate_line(uint16_t sectors, long double seconds) {
  if (seconds == 0) seconds = 0.01L;
  // 2880 sectors in 60 s give 24.0, which fills six columns as "  24.0" and so brings its own
  // blank.
  long double rate = sectors / seconds / 2.0L;
  char text[64];
  std::snprintf(text, sizeof text, "%6.1Lf", rate);
  // A number of six characters or more still has its blank after the "=".
  return std::string(">> Done. Data transfer rate =") + (text[0] == ' ' ? "" : " ") + text + " kb/sec.";
}

void progress_row(const std::string& text) {
  host::console_column_one();
  host::console_write(text);
  host::console_flush();
}

void progress_row_close() {
  host::console_line();
  host::echo_on();
}

void progress_row_end() {
  host::console_column_one();
  host::console_write("100");
  host::console_goto_column(40);
  host::console_line();
  host::echo_on();
}

void progress_end(uint16_t sectors) {
  progress_row_end();
  host::console_line(rate_line(sectors, support::timer()));
}

}  // namespace imaging
