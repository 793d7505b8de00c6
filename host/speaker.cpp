#include "host/speaker.h"

#include <cerrno>
#include <ctime>

#include "host/console.h"

namespace host {

void sound_alarm(unsigned milliseconds) {
  if (!console_is_terminal()) return;
  console_write("\a");
  console_flush();
  timespec pause{static_cast<time_t>(milliseconds / 1000),
                 static_cast<long>(milliseconds % 1000) * 1000000L};
  while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

}  // namespace host
