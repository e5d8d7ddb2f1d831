// Where a conversion writes: a buffer that goes to the output file a
// megabyte at a time, so that a large output is never held whole.
// Without a file the buffer keeps everything (tests read it there).
#pragma once
#include <string>

#include "platform/wholefile.h"

namespace kx {

struct OutputSink {
    // The size of every write but the last: whole pages, so that each
    // write fills the pages it touches.
    static constexpr size_t CHUNK = 1 << 20;
    std::string buf;
    PendingFile* file = nullptr;

    // At the end of a record: hands the whole megabytes of the buffer over
    // once it holds one; the rest stays for the next.
    void record() {
        if (file && buf.size() >= CHUNK) handover(buf.size() / CHUNK * CHUNK);
    }
    void finish() {
        if (file && !buf.empty()) handover(buf.size());
    }

private:
    void handover(size_t n) {
        pendingwrite(*file, std::string_view(buf).substr(0, n));
        buf.erase(0, n);
    }
};

}  // namespace kx
