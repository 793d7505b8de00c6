// The yes/no question of all three programs: the overwrite question of
// DSKSNAP, IMGSPILL's questions about damage, an existing file and a
// directory it could not enter.
#pragma once

#include <initializer_list>
#include <string_view>

namespace support {

// IMGSPILL's prompt, after the line that tells what is wrong.
constexpr std::string_view continue_prompt = "     Continue? (Y/N) ";

// How the accepted key is written back.
enum class answer_echo {
  as_typed,    // IMGSPILL: y or Y, n or N
  upper_case,  // DSKSNAP: Y or N
};

// Beeps first when beep_first, writes each line of report, then prompt
// without a line end; reads keys until one is Y, y, N or n (every other key
// is ignored; the end of input answers N), writes the answer as echo says
// and ends the line. True for Y or y. What N means is the caller's.
bool ask_yes_no(std::initializer_list<std::string_view> report, std::string_view prompt, answer_echo echo,
                bool beep_first);

// The same question answered Y in advance (imgspill --yes, --overwrite):
// each line of report, then prompt and "Y", and the line ended; no key is
// read and nothing beeps.
void show_answered_yes(std::initializer_list<std::string_view> report, std::string_view prompt);

}  // namespace support
