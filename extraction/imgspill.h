// The extraction program's flow: banner, parameters, image, walk, FAT
// report, totals. Nothing below it includes this header; main and the fuzz
// target call start.
#pragma once

namespace extraction {

// The whole program: banner, parameter, image, walk, FAT report, totals.
// Ends the process; never returns.
void start(int argc, char** argv);

}  // namespace extraction
