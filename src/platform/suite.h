// Starting the suite's other programs, KELMENU and kelinit. Starting one
// ends this program: it replaces this process.
#pragma once
#include <functional>
#include <string>

#include "platform/console.h"
#include "platform/env.h"

namespace kx {

struct Suite {
    // Test hook: called in place of the exec; returns whether the program
    // was started.
    std::function<bool(const std::string& path)> exechook;
};

// Where to find program name: the environment variable envvar when set,
// else beside this executable, else on PATH. Empty when not found.
std::string findprogram(const Env& env, const std::string& name, const char* envvar);

// Gives the terminal back and replaces this process with the program.
// Returns false (with the terminal taken again) when it could not be
// started; true only when a test hook stood in for the exec.
bool execprogram(Console& con, Suite& suite, const Env& env, const std::string& path);

}  // namespace kx
