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

extern program_identity program;

void set_program(program_kind kind);

}  // namespace imaging
