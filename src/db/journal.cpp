/*
 * Writes, checks and replays the journal that makes the raise of the counts all-or-nothing. On
 * recovery, recovercounts holds the NAME file, decodes the journal, brings each listed count to
 * its new value through rollforward and raisecount, and removes the journal last. A crash in the
 * middle of that leaves the journal to be replayed, which does no harm because raisecount passes
 * over a count that has already been raised. recoverdatabase turns the outcome into a message and
 * a yes or no for the caller.
 */
#include "db/journal.h"

#include <cerrno>
#include <cstdio>
#include <sstream>

#include "core/errorlog.h"
#include "db/db.h"
#include "forms/display.h"

namespace kx {

namespace {

const char* const HEADLINE = "kelxfer count journal\n";
const char* const ENDTAG = "end ";
constexpr size_t MAXJOURNAL = 1 << 16;

// The common CRC-32, one bit at a time from the low end: the text "123456789" gives CBF43926.
uint32_t crc32of(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : bytes) {
        crc ^= c;
        // 0u - (crc & 1u) is all ones when the low bit is 1 and zero when it is 0, so the constant
        // is applied only for a 1 bit.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Padded with zeros to eight capital digits, because decodejournal compares the end line character
// by character.
std::string hex8(uint32_t v) {
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08X", v);
    return buf;
}

bool validletter(char c) { return c == 'N' || c == 'A' || c == 'M'; }

// One entry line, without its line end.
bool decodeentry(const std::string& line, CountRaise& r) {
    std::istringstream in(line);
    long reclen = 0, was = 0, now = 0;
    if (!(in >> r.letter >> reclen >> was >> now) || !validletter(r.letter)) return false;
    // A record of 5 bytes is the shortest that holds the count, which takes bytes 3 and 4. A count
    // may stay the same but never go down.
    if (reclen < 5 || reclen > 1000 || was < 0 || was > INT16_MAX || now < was || now > INT16_MAX) return false;
    // Takes the one blank after the last number; the rest of the line is the path, which may
    // therefore hold blanks itself.
    if (in.get() != ' ') return false;
    std::getline(in, r.path);
    r.reclen = static_cast<int>(reclen);
    r.was = static_cast<int16_t>(was);
    r.now = static_cast<int16_t>(now);
    return !r.path.empty();
}

// The count of one file brought to the journal's new value. A count that is
// neither the old nor the new value was changed since (a backup put back):
// it is left as it is.
void raisecount(RecordFile& f, const CountRaise& r) {
    Bytes ctl = recread(f, 1);
    const int16_t count = getint(&ctl[ctlat::reccount]);
    // For "A 108 1 4 KELADDR.DAT" a count of 1 becomes 4. A count of 4 was raised before the crash
    // and is left, and so is a 7.
    if (ctl[ctlat::rtype] != r.letter || count != r.was || r.was == r.now) return;
    putint(&ctl[ctlat::reccount], r.now);
    recwrite(f, 1, ctl);
    recflush(f, true);
}

// The NAME file is the one already held; the others are held while raised.
void rollforward(Fs& fs, const CountRaise& r, RecordFile& name) {
    if (samefile(r.path, name.path)) return raisecount(name, r);
    RecordFile f;
    try {
        recopen(fs, f, r.path, r.reclen, false, Lock::Exclusive);
        raisecount(f, r);
    } catch (const IoError&) {
        recclose(f);
        throw;
    }
    recclose(f);
}

// The NAME file held exclusively while the journal is dealt with: false
// when another copy of the program has it open (its import, still running,
// owns the journal).
bool holdnamefile(Fs& fs, RecordFile& name, const std::string& namefile) {
    try {
        recopen(fs, name, namefile, NAMELEN, false, Lock::Exclusive);
    } catch (const IoError& e) {
        // Only a lock held elsewhere means busy; any other error goes on to recovercounts, which
        // reports it as Failed.
        if (e.err == EWOULDBLOCK) return false;
        throw;
    }
    return true;
}

void showrecovery(State& st, const std::string& text) {
    setrole(st, ROLE_NORMAL);
    // Centres the text on the row: 47 characters start at column (79 - 47) / 2 + 1 = 17.
    message(st, (79 - static_cast<int>(text.size())) / 2 + 1, text);
    getkey(st);
    clearmessage(st);
}

}  // namespace

std::string journalpath(const std::string& namefile) { return resolvename(namefile) + "-journal"; }

std::string encodejournal(const std::vector<CountRaise>& raises) {
    std::string text = HEADLINE;
    for (const CountRaise& r : raises)
        text += std::string(1, r.letter) + " " + std::to_string(r.reclen) + " " + std::to_string(r.was) + " " +
                std::to_string(r.now) + " " + r.path + "\n";
    // The checksum covers the headline and the entries, but not the end tag.
    return text + ENDTAG + hex8(crc32of(text)) + "\n";
}

bool decodejournal(const std::string& text, std::vector<CountRaise>& raises) {
    raises.clear();
    // The last tag is the one looked for, since a path may contain the same letters.
    const size_t end = text.rfind(ENDTAG);
    if (end == std::string::npos || text.compare(0, std::string(HEADLINE).size(), HEADLINE) != 0) return false;
    // Nothing may follow the checksum line, and a journal cut anywhere, even before its final line
    // end, fails here.
    if (text.substr(end) != ENDTAG + hex8(crc32of(text.substr(0, end))) + "\n") return false;
    std::istringstream in(text.substr(std::string(HEADLINE).size(), end - std::string(HEADLINE).size()));
    std::string line;
    while (std::getline(in, line)) {
        CountRaise r;
        // raises may already hold earlier entries at this point, so a caller must not use it after
        // false.
        if (!decodeentry(line, r)) return false;
        raises.push_back(r);
    }
    return true;
}

void writejournal(Fs& fs, const std::string& journal, const std::vector<CountRaise>& raises) {
    TextWriter w;
    try {
        textcreate(fs, w, journal);
        textwrite(w, encodejournal(raises));
        textflush(w, true);
        // A close can fail by returning false; raising its cause here keeps the caller from going
        // on without a complete journal.
        if (!textclose(w)) throw IoError(w.fault);
    } catch (const IoError&) {
        textclose(w);
        throw;
    }
    // The file's own flush does not secure its name in the directory; without this step a crash
    // could lose the whole journal.
    syncdir(fs, journal);
}

void removejournal(Fs& fs, const std::string& journal) {
    deletefile(fs, journal);
    syncdir(fs, journal);
}

Recovery recovercounts(Fs& fs, const std::string& namefile, std::string& cause) {
    const std::string journal = journalpath(namefile);
    if (!fileexists(journal)) return Recovery::Nothing;
    RecordFile name;
    try {
        if (!holdnamefile(fs, name, namefile)) return Recovery::Busy;
        std::vector<CountRaise> raises;
        // Read only once the NAME file is held, so that the journal of an import still running is
        // not taken for a torn one.
        const bool whole = decodejournal(readsmallfile(fs, journal, MAXJOURNAL), raises);
        // In the journal's order, which is the import's: the NAME file last,
        // since its persons are what make the other files' records reachable.
        if (whole)
            for (const CountRaise& r : raises) rollforward(fs, r, name);
        recclose(name);
        removejournal(fs, journal);
        return whole ? Recovery::RolledForward : Recovery::TornRemoved;
    } catch (const IoError& e) {
        // The journal stays in place when a raise fails, so that the next start can try again.
        recclose(name);
        cause = e.what();
        return Recovery::Failed;
    }
}

bool startfunction(State& st, Lock lock) {
    // Set before any open, because opencontrol takes its lock from here. Recovery does not use it:
    // it locks exclusively whatever the function asked for.
    st.db.lock = lock;
    return recoverdatabase(st);
}

bool recoverdatabase(State& st) {
    std::string cause;
    switch (recovercounts(st.plat.fs, st.set.filenames[FILE_NAME], cause)) {
    case Recovery::Nothing:
    case Recovery::Busy: return true;
    case Recovery::RolledForward:
        lognote(st, "an import that was cut short has been completed: its counts are raised");
        showrecovery(st, "Interrupted Import Completed...Counts Raised...");
        return true;
    case Recovery::TornRemoved:
        lognote(st, "an import that was cut short before its counts were raised has been undone");
        showrecovery(st, "Interrupted Import Undone...Database as Before...");
        return true;
    case Recovery::Failed: break;
    }
    lognote(st, "cannot finish an import that was cut short: " + cause);
    errtone(st);
    showrecovery(st, "Unable to Finish Interrupted Import...Database NOT Opened...");
    return false;
}

}  // namespace kx
