// Drives the host layer from the command line, one action per argument:
//   write:TEXT   console text without a line end
//   line:TEXT    console text and a line end
//   column:N     the cursor to column N of the row
//   ask          a question begins (its lines follow)
//   yesno        a yes/no question; the answer is written and the line ended
//   anykey       waits for one key and writes its code
//   beep         the alarm
//   nobreak      Ctrl-C no longer stops the program
//   noecho       keys typed are not echoed (as while data moves)
//   echo         the terminal's own mode again
//   stop         stops the probe (SIGSTOP) until it is continued
//   wait         waits for SIGUSR1
#include <csignal>
#include <string>

#include "host/console.h"
#include "host/keyboard.h"
#include "host/runtime.h"
#include "support/support.h"

int main(int argc, char** argv) {
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  sigprocmask(SIG_BLOCK, &usr1, nullptr);  // taken by "wait" only
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto colon = a.find(':');
    std::string verb = a.substr(0, colon);
    std::string text = colon == std::string::npos ? "" : a.substr(colon + 1);
    if (verb == "write") host::console_write(text);
    else if (verb == "line") host::console_line(text);
    else if (verb == "column") host::console_goto_column(std::stoi(text));
    else if (verb == "ask") host::question_begin();
    else if (verb == "yesno") host::console_line(std::string(1, host::read_yes_no()));
    else if (verb == "anykey") host::console_line(std::to_string(host::read_key()));
    else if (verb == "beep") support::beep();
    else if (verb == "nobreak") host::break_check_off();
    else if (verb == "noecho") host::echo_off();
    else if (verb == "echo") host::echo_on();
    else if (verb == "stop") raise(SIGSTOP);
    else if (verb == "wait") {
      int sig = 0;
      sigwait(&usr1, &sig);
    }
  }
  host::host_exit(0);
}
