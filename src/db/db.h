// The database files: opening and checking them, and reading and writing
// their records by id. Each open shows its own messages on row 25, waits
// for a key where it must, and returns false on failure; the caller then
// returns to the main menu (which closes every file).
#pragma once
#include <string>

#include "db/records.h"
#include "shell/state.h"

namespace kx {

// ---- opens and checks ----
bool opennamefile(State& st);
bool openaddrfile(State& st);  // NAME open first: its stamp is compared
bool openmiscfile(State& st);  // also allocates the family table
bool openindxfile(State& st);  // positions st.db.indxstart
// The selection table in st.seqtable, for every person or for those of the
// SELECT work file; the counts in st.db.numselected and numcovered.
bool buildselection(State& st, bool all);
bool opentransferwrite(State& st);
// name is the 14-character transfer name field.
bool opentransferread(State& st, const std::string& name);

// ---- INDX entries ----
// Reads the start record by number; the next indxentry returns the first entry.
void indxrewind(State& st);
int16_t indxentry(State& st);

// ---- records by id ----
// Reading past the end of a file gives an all-zero record; a failed read or
// write raises IoError.
Person getperson(State& st, int id);
void putperson(State& st, const Person& p);  // at p.recid
Address getaddress(State& st, int id);
void putaddress(State& st, const Address& a);  // at a.recid
Bytes getmisc(State& st, int id);
void putmisc(State& st, int id, const Bytes& rec);
Family getfamily(State& st, int id);
void putfamily(State& st, const Family& f);  // at f.h.recid
Places getplaces(State& st, int id);
void putplaces(State& st, const Places& p);
Comment getcomment(State& st, int id);
void putcomment(State& st, const Comment& c);
Detail getdetail(State& st, int id);
void putdetail(State& st, const Detail& d);

// ---- control-record counts ----
// Read record 1, store the new count, write record 1 back.
void setpersoncount(State& st, int16_t n);
void setaddrcount(State& st, int16_t n);
void setmisccount(State& st, int16_t n);

}  // namespace kx
