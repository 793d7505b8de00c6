/*
 * Puts a yes/no question on the console, or shows one as already answered. Both functions write
 * the report lines and the prompt in the same order, but only ask_yes_no can beep and reads a key.
 */
#include "support/question.h"

#include <string>

#include "host/console.h"
#include "host/keyboard.h"
#include "support/support.h"

namespace support {

bool ask_yes_no(std::initializer_list<std::string_view> report, std::string_view prompt, answer_echo echo,
                bool beep_first) {
  if (beep_first) beep();
  host::question_begin();
  for (std::string_view line : report) host::console_line(line);
  host::console_write(prompt);
  char ch = host::read_yes_no();
  bool yes = ch == 'Y' || ch == 'y';
  // The answer is already in yes, so changing ch affects only the echo.
  if (echo == answer_echo::upper_case) ch = yes ? 'Y' : 'N';
  host::console_line(std::string(1, ch));
  return yes;
}

void show_answered_yes(std::initializer_list<std::string_view> report, std::string_view prompt) {
  for (std::string_view line : report) host::console_line(line);
  host::console_write(prompt);
  host::console_line("Y");
}

}  // namespace support
