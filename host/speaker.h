// The alarm. A terminal has no PC speaker: it gets its bell, and the program
// goes on at once (the bell is the terminal's to sound; a pause of the
// tone's length would only hold the program up). Alarms closer together
// than the tone's length may ring once. When standard output is not a
// terminal there is nothing to hear, and no bell is given, so that scripted
// runs and logs stay clean.
#pragma once

namespace host {

void sound_alarm(unsigned milliseconds);

}  // namespace host
