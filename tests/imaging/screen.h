// Helpers for end-to-end runs of the floppy programs: the screen as the user
// sees it, the progress numbers, and a run that acts at a prompt.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "common/run.h"

// The lines of an output as they stand on the screen: a carriage return
// goes back to column 1 and later text overwrites earlier text.
std::vector<std::string> screen_lines(const std::string& out);

// The percentages written into the progress line, in order (the final 100
// included); empty when there is no progress line.
std::vector<int> progress_numbers(const std::string& out);

// True for ">> Done. Data transfer rate =" with a rate of one decimal
// right-aligned in at least 6 columns, and " kb/sec.".
bool is_rate_line(const std::string& line);

// True for a progress row as it stands on the screen: a percentage in 3
// columns, then "% complete".
bool is_progress_row(const std::string& row);

// Runs path with args like run_program, but keeps standard input open until
// the output holds prompt; then calls at_prompt with the program's process
// id, writes keys and ends the input. Without the prompt, the input ends
// with the program. A run longer than 60 seconds is killed.
run_result run_with_prompt(const std::string& path, const std::vector<std::string>& args,
                           const run_options& options, const std::string& prompt,
                           const std::function<void(pid_t)>& at_prompt, const std::string& keys);
