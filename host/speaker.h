// The alarm. A terminal has no PC speaker: it gets its bell followed by a
// pause of the tone's length. When standard output is not a terminal there
// is nothing to hear, and neither bell nor pause is given, so that scripted
// runs stay fast.
#pragma once

namespace host {

void sound_alarm(unsigned milliseconds);

}  // namespace host
