// The committed inputs a fuzz target's replay runs.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fuzz_inputs {

// The input files named on the command line, folders expanded (their
// README files and hidden files left out), in name order.
std::vector<std::filesystem::path> inputs_of(int argc, char** argv);

// The whole of the file at p, as bytes.
std::string read_input(const std::filesystem::path& p);

// Runs failure_of on the bytes of each of files in turn (what is wrong
// with the run of one input, "" when nothing is), printing a line
// "FAILED FILE: WHAT" for each that fails and then "N passed, M failed".
// Returns the replay's exit code: 0 when there were inputs and every one
// passed, else 1.
int replay(const std::vector<std::filesystem::path>& files,
           const std::function<std::string(const std::string& input)>& failure_of);

}  // namespace fuzz_inputs
