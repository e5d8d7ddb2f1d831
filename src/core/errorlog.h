// Failures as the functions record them: every error trap that shows a
// failure on row 25 also writes its cause to the error log
// (platform/errorlog.h), under the menu function that met it.
#pragma once
#include <exception>
#include <string>

#include "core/state.h"

namespace kx {

// The line for a failure: the function (F1 to F7, from the menu key) and
// what the failure says, which for a file names the file and the OS cause.
void logerror(State& st, const std::exception& e);
// A line for what the program did about an earlier failure (a crash that
// cut a function short).
void lognote(State& st, const std::string& text);

}  // namespace kx
