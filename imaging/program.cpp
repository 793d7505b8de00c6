/*
 * Holds the identity that fatal stops name in their help hint; it is DSKSNAP until set_program
 * replaces it.
 */
#include "imaging/program.h"

namespace imaging {

program_identity program{program_kind::dsksnap, "DSKSNAP", "dsksnap"};

void set_program(program_kind kind) {
  program = kind == program_kind::dsksnap ? program_identity{kind, "DSKSNAP", "dsksnap"}
                                          : program_identity{kind, "DSKPOUR", "dskpour"};
}

}  // namespace imaging
