// The imgspill program: its whole run is extraction::start.
#include "extraction/imgspill.h"

int main(int argc, char** argv) {
  extraction::start(argc, argv);
  return 0;
}
