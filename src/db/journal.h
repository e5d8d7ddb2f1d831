// The count journal: the end of an import raises the counts of up to three
// control records (ADDR, MISC, NAME), each a write of its own, and a crash
// between them would leave family records counted that name persons beyond
// the NAME count, whose ids the next import gives away. So, as databases do,
// the raise is made all-or-nothing across a crash: the old and the new
// counts go into a small journal beside the NAME file (its name and
// "-journal"), forced to the disk before the first count is raised and
// removed after the last. The data records the counts stand for were forced
// to the disk before the journal was written.
//
// A journal found later means a raise that did not finish. When it is whole
// (its checksum holds) the raise is completed; when it is torn (the crash
// came while it was being written, before any count was touched) it is
// removed. Either way the database is whole again.
//
//   kelxfer count journal
//   A 108 1 4 KELADDR.DAT
//   M 50 2 9 KELMISC.DAT
//   N 100 2 5 KELNAME.DAT
//   end 5D2A4F10
//
// One line per file: its control letter, its record length, the count as it
// was and as it is to be, and its path; then the CRC-32 of every byte before
// "end".
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/state.h"

namespace kx {

struct CountRaise {
    char letter = 'N';  // the control record's letter: N, A or M
    int reclen = 0;
    int16_t was = 0;
    int16_t now = 0;
    std::string path;
};

// The journal beside the NAME file of that setting.
std::string journalpath(const std::string& namefile);
std::string encodejournal(const std::vector<CountRaise>& raises);
// False for a torn journal.
bool decodejournal(const std::string& text, std::vector<CountRaise>& raises);

// Writes the journal and forces it, and its directory, to the disk.
void writejournal(Fs& fs, const std::string& journal, const std::vector<CountRaise>& raises);
// Removes the journal and forces its directory to the disk.
void removejournal(Fs& fs, const std::string& journal);

enum class Recovery {
    Nothing,        // no journal
    Busy,           // another copy of the program holds the NAME file: its import owns the journal
    RolledForward,  // a whole journal: the raise was completed
    TornRemoved,    // a torn journal: removed, the counts were never touched
    Failed,         // the journal could not be dealt with; cause says why
};
Recovery recovercounts(Fs& fs, const std::string& namefile, std::string& cause);

// What kelxfer does at its start and before any function opens the
// database: a raise that did not finish is completed or undone, and row 25
// says which, with a keystroke. False when a journal is left that could not
// be dealt with (reported, the cause in the error log): the database must
// not be opened then.
bool recoverdatabase(State& st);

}  // namespace kx
