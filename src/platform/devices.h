// Output devices opened by name: the DOS names LPT1:, LPT2:, COM1:, COM2:
// and SCRN:, or any other name as a disk file.
//
// LPTn: and COMn: go to the path in the environment variable KELDORA_LPTn
// (KELDORA_COMn), or to a command when that value starts with "|"; unset,
// output is appended to LPTn.PRN (COMn.PRN) in the current directory.
// SCRN: writes to the screen at the cursor, scrolling rows 1-24.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/env.h"
#include "platform/files.h"

namespace kx {

enum class DevKind { None, File, Pipe, Screen };

struct Device {
    DevKind kind = DevKind::None;
    std::string name;  // the name it was opened under
    std::string path;  // the file or command behind it
    Fs* fs = nullptr;
    Console* con = nullptr;
    int fd = -1;
    FILE* pipe = nullptr;
};

// "LPT1:", "LPT2:", "COM1:", "COM2:" or "SCRN:", trailing blanks ignored.
bool isdevicename(std::string_view name);
bool devisopen(const Device& d);
void devopen(Fs& fs, const Env& env, Console& con, Device& d, std::string_view name);
void devwrite(Device& d, std::string_view bytes);
// Closes the device; false when the last output could not be delivered.
bool devclose(Device& d);

}  // namespace kx
