#include "imaging/program.h"

namespace imaging {

program_identity program{program_kind::dsksnap, "DSKSNAP"};

void set_program(program_kind kind) {
  program = {kind, kind == program_kind::dsksnap ? "DSKSNAP" : "DSKPOUR"};
}

}  // namespace imaging
