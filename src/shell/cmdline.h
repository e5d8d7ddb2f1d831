// The command line of the suite's programs: none of them takes arguments
// but --help and --version.
#pragma once

namespace kx {

// Answers --help (the help text) and --version and refuses anything else
// with a one-line usage message. Returns the exit status when the program
// is to end here, or -1 when it has no arguments and goes on.
int standardarguments(int argc, char** argv, const char* program, const char* help);

}  // namespace kx
