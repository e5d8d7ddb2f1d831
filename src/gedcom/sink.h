// Where a conversion writes: a buffer that goes to the output file each
// time it holds a megabyte, so that a large output is never held whole.
// Without a file the buffer keeps everything (tests read it there).
#pragma once
#include <string>

#include "platform/wholefile.h"

namespace kx {

struct OutputSink {
    std::string buf;
    PendingFile* file = nullptr;

    // At the end of a record: hands the buffer over once it is full.
    void record() {
        constexpr size_t CHUNK = 1 << 20;
        if (file && buf.size() >= CHUNK) handover();
    }
    void finish() {
        if (file && !buf.empty()) handover();
    }

private:
    void handover() {
        pendingwrite(*file, buf);
        buf.clear();
    }
};

}  // namespace kx
