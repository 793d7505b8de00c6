// Which floppy program is running. Each main sets it first; the shared
// modules take the program's name and its own texts from it.
#pragma once

namespace imaging {

enum class program_kind { dsksnap, dskpour };

struct program_identity {
  program_kind kind;
  const char* name;     // "DSKSNAP" or "DSKPOUR", as the messages show it
  const char* command;  // "dsksnap" or "dskpour", as the shell runs it
};

// The one program-wide variable of the floppy programs: set once by main
// (set_program) before anything else, read only after. The fatal stop,
// which every module reaches, names the program in its help hint; passing
// the identity down to each of those calls would only thread one constant
// through every signature.
extern program_identity program;

void set_program(program_kind kind);

}  // namespace imaging
