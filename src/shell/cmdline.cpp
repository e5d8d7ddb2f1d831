/*
 * Compares a sole argument exactly with two options, so that --help followed by anything else gets
 * the usage line and status 2.
 */
#include "shell/cmdline.h"

#include <cstdio>
#include <cstring>

namespace kx {

int standardarguments(int argc, char** argv, const char* program, const char* help) {
    // An argc of 0 goes on too.
    if (argc <= 1) return -1;
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(help, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s %s\n", program, KELXFER_VERSION);
        return 0;
    }
    std::fprintf(stderr, "usage: %s [--help | --version]\n", program);
    return 2;
}

}  // namespace kx
