// What the opens of the database files share: the first steps of every
// open, and the refusal on row 25.
#pragma once
#include <string>

#include "forms/display.h"

namespace kx {

// A file name as the messages show it: the 14-character setting without
// its trailing blanks.
inline std::string shownname(const std::string& name) { return trimright(name); }

// A refusal: the message on row 25 and one keystroke, whose value is not
// used.
inline bool refuse(State& st, int col, const std::string& text) {
    message(st, col, text);
    getkey(st);
    return false;
}

// Proves with a sequential open that the file exists (a random-access open
// would create a missing one), opens it for random access and reads record
// 1, holding the lock of the running function. An empty file reads as zero
// bytes. Raises IoError.
inline Bytes opencontrol(State& st, RecordFile& f, const std::string& name, int reclen) {
    checkexists(st.plat.fs, name);
    recopen(st.plat.fs, f, name, reclen, false, st.db.lock);
    Bytes rec(static_cast<size_t>(reclen));
    recread(f, 1, rec.data());
    return rec;
}

}  // namespace kx
