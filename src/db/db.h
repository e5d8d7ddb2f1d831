// The database files: opening and checking them, and reading and writing
// their records by id. Each open shows its own messages on row 25, waits
// for a key where it must, and returns false on failure; the caller then
// returns to the main menu (which closes every file). No open ever creates
// a missing database file.
#pragma once
#include <string>
#include <vector>

#include "core/state.h"
#include "db/records.h"

namespace kx {

// ---- the start of a function ----
// Every function that works on the database or the transfer file (F4 to
// F7) starts here: the lock its opens take, and an import that a crash cut
// short is completed or undone first (db/journal.h). False when that could
// not be done; the function must not open the database then.
bool startfunction(State& st, Lock lock);

// ---- opens and checks ----
bool opennamefile(State& st);
bool openaddrfile(State& st);  // NAME open first: its stamp is compared
bool openmiscfile(State& st);  // also allocates the family table
bool openindxfile(State& st);  // positions st.db.indxstart
// The selection table in st.seqtable, for every person or for those of the
// SELECT work file; the counts in st.db.numselected and numcovered.
bool buildselection(State& st, bool all);
// A new version of the transfer file, written beside it; the export's end
// puts it in the old file's place (textcommit), and until then the old file
// stays as it was. A name that is one of the open database files is
// refused, so that an export never destroys them.
bool opentransferwrite(State& st);
// name is the 14-character transfer name field.
bool opentransferread(State& st, const std::string& name);

// The family table anew, elements 0 to count, all 0. False when memory is
// short (or the test limit in st.db.tablelimit is passed); the table is
// then left as it was.
bool allocatetable(State& st, std::vector<int16_t>& table, long count);

// Closes every file a function left open; the menu loop does so after each
// function, whatever its outcome.
void closeall(State& st);

// ---- INDX entries ----
// Reads the start record by number; the next indxentry returns the first entry.
void indxrewind(State& st);
int16_t indxentry(State& st);

// ---- records by id ----
// Reading past the end of a file, or at an id below 1 (0 is "none"), gives
// an all-zero record, so a damaged link ends its chain; writing at an id
// below 1 is refused, so the control record is never overwritten. A failed
// read or write raises IoError. Writes go to the file's image and reach the disk when the file
// is flushed or closed; the count updates below flush first.
Person getperson(const State& st, int id);
void getperson(const State& st, int id, Person& p);  // into p's storage
void putperson(State& st, const Person& p);          // at p.recid
Address getaddress(const State& st, int id);
void getaddress(const State& st, int id, Address& a);
// At a.recid; an address of the other layout than the open file's is
// refused (IoError) rather than written cut or padded.
void putaddress(State& st, const Address& a);
Bytes getmisc(const State& st, int id);
void getmisc(const State& st, int id, Bytes& rec);
void putmisc(State& st, int id, const Bytes& rec);
// The 16-bit link at byte at of MISC record id (a chain's nextrec, say),
// and the same link set with every other byte of the record as it was:
// for the walks and relinks along a chain, which need nothing else of it.
int16_t getmisclink(const State& st, int id, size_t at);
void setmisclink(State& st, int id, size_t at, int16_t value);
Family getfamily(const State& st, int id);
void getfamily(const State& st, int id, Family& f);
void putfamily(State& st, const Family& f);  // at f.h.recid
Places getplaces(const State& st, int id);
void getplaces(const State& st, int id, Places& p);
void putplaces(State& st, const Places& p);
Comment getcomment(const State& st, int id);
void getcomment(const State& st, int id, Comment& c);
void putcomment(State& st, const Comment& c);
Detail getdetail(const State& st, int id);
void getdetail(const State& st, int id, Detail& d);
void putdetail(State& st, const Detail& d);

// ---- control-record counts ----
// Read record 1, store the new count, write record 1 back; nothing else of
// the record changes. The records written before are forced to the disk
// first, so that a count never stands for records that were lost.
void setpersoncount(State& st, int16_t n);
void setaddrcount(State& st, int16_t n);
void setmisccount(State& st, int16_t n);

}  // namespace kx
