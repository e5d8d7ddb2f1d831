// Everything the program asks of the machine, in one place.
#pragma once
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/devices.h"
#include "platform/env.h"
#include "platform/errorlog.h"
#include "platform/files.h"
#include "platform/suite.h"

namespace kx {

struct Platform {
    Console con;
    Clock clock;
    Fs fs;
    Env env;
    Suite suite;
    ErrorLog log;
};

}  // namespace kx
