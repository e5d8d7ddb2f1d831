// The floor under kelged: the input and output work of a conversion and
// nothing else. It maps the input as kelged reads it, and writes the bytes
// of a finished output under the output's name as kelged writes them:
// through a temporary file beside it, a megabyte at a time, renamed into
// place at the end.
//
//   gedcom_floor INPUT BYTES OUTPUT
//
// BYTES is a file holding the output's bytes (an earlier run's output);
// it is mapped as the input is, so that the bytes come from memory the
// way kelged's buffer hands them over.
#include <cstdio>

#include "platform/wholefile.h"

using namespace kx;

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: gedcom_floor INPUT BYTES OUTPUT\n", stderr);
        return 2;
    }
    Fs fs;
    try {
        WholeFile input, bytes;
        readwholefile(fs, argv[1], input);
        readwholefile(fs, argv[2], bytes);
        PendingFile out;
        pendingopen(fs, out, argv[3]);
        pendingwrite(out, bytes.bytes());
        pendingcommit(out);
    } catch (const IoError& e) {
        std::fprintf(stderr, "gedcom_floor: %s\n", e.what());
        return 1;
    }
    return 0;
}
