// The error log: a line for every failure the program reports, with the
// cause the operating system gave ("No space left on device"), which the
// message line has no room for. Lines are appended to KELDORA_LOG, or to
// KELXFER.LOG in the current directory, beside the database files.
#pragma once
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/env.h"

namespace kx {

struct ErrorLog {
    std::string path;  // empty until the first line: then as errorlogpath() says
};

// KELDORA_LOG when set, else KELXFER.LOG.
std::string errorlogpath(const Env& env);
// Appends "mm-dd-yyyy hh:mm:ss what: cause". A log that cannot be written
// is passed over: the failure it would record has been shown already.
void logline(ErrorLog& log, const Env& env, const Clock& clock, std::string_view what, std::string_view cause);

}  // namespace kx
