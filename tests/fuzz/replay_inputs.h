// The committed inputs a fuzz target's replay runs.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace fuzz_inputs {

// The input files named on the command line, folders expanded (their
// README files and hidden files left out), in name order.
std::vector<std::filesystem::path> inputs_of(int argc, char** argv);

// The whole of the file at p, as bytes.
std::string read_input(const std::filesystem::path& p);

}  // namespace fuzz_inputs
