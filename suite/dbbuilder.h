// A database built in memory and written out in one go: the fixtures of the
// tests, the benchmark databases and the sample database of a new
// installation all come from here. The records are made the way the
// suite's programs and the import make them, and every chain is kept
// consistent as records are added:
//
//   kx::DbBuilder db;
//   int16_t john = addperson(db, "SMITH", "JOHN", 'M');
//   int16_t mary = addperson(db, "JONES", "MARY", 'F');
//   int16_t ann = addchild(db, john, mary, "SMITH", "ANN", 'F');
//   int16_t fam = addfamily(db, john, mary, {1920, 612});
//   addplaces(db, offamily(fam), "BOSTON", "");
//   addcomment(db, ofperson(ann), "Born in the old house on the hill.");
//   editperson(db, ann, [](kx::Person& p) { p.byear = 1921; });
//   writedatabase(db, st->set);
//
// A test damages the database on purpose with the edit functions (any
// field, a link that loops), setrecord (any raw record) and pokeint (any
// bytes, control records and work file headers included).
//
// The file images hold record 1, the control record, first; record n of a
// file starts at (n - 1) times the record length. Ids are MISC, ADDR or
// person ids as in the files: the record of id n is record n + 1.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/settings.h"
#include "db/records.h"

namespace kx {

struct DbDate {
    int16_t year = 0;
    int16_t mmdd = 0;  // month * 100 + day
};

// The owner of an attached record (places, comments, addresses): its record
// type code and its id.
struct Owner {
    uint8_t type = RT_PERSON;
    int16_t id = 0;
};
inline Owner ofperson(int16_t id) { return Owner{RT_PERSON, id}; }
inline Owner offamily(int16_t id) { return Owner{RT_FAMILY, id}; }
inline Owner ofaddress(int16_t id) { return Owner{RT_ADDRESS, id}; }

enum class DbFile { Name, Addr, Misc, Indx, Select };

struct DbBuilder {
    std::array<int16_t, 3> stamp;
    bool addrlong;
    // NAME, ADDR and MISC images, each starting with its control record.
    Bytes name, addr, misc;
    // INDX and SELECT work file images. Left empty, they are made from the
    // persons when first needed: the index in id order, nobody selected.
    Bytes indx, select;
    // Which files writedatabase writes (the NAME file always).
    bool writeaddr = true, writemisc = true, writeindx = true, writeselect = true;

    explicit DbBuilder(std::array<int16_t, 3> stamp = {4711, 815, 2026}, bool addrlong = false);
};

// ---- counts (reccount of the control records) ----
int16_t personcount(const DbBuilder& db);
int16_t addrcount(const DbBuilder& db);
int16_t misccount(const DbBuilder& db);

// ---- persons ----
// A new person from the person template: sex "U" unless given.
int16_t addperson(DbBuilder& db, const std::string& surname, const std::string& given, char sex = 'U');
// A new person who is the youngest child of father and mother (either may
// be 0): the parents' eldest links and the nextfa/nextmo chains follow.
int16_t addchild(DbBuilder& db, int16_t father, int16_t mother, const std::string& surname, const std::string& given,
                 char sex = 'U');
// Makes an existing person the youngest child of father and mother.
void linkchild(DbBuilder& db, int16_t child, int16_t father, int16_t mother);
Person person(const DbBuilder& db, int16_t id);
void setperson(DbBuilder& db, const Person& p);  // at p.recid
template <class Edit>
void editperson(DbBuilder& db, int16_t id, Edit edit) {
    Person p = person(db, id);
    edit(p);
    setperson(db, p);
}

// ---- MISC records ----
// A family of first spouse (the owner; the husband as the import makes it)
// and second spouse (`wife`); either may be 0. It goes to the end of both
// spouses' family chains (nextrec for the first spouse, wifenext for the
// second).
int16_t addfamily(DbBuilder& db, int16_t first, int16_t second, DbDate married = {},
                  const std::string& mstatus = "Married", const std::string& estatus = "", DbDate ended = {});
Family family(const DbBuilder& db, int16_t id);
void setfamily(DbBuilder& db, const Family& f);
template <class Edit>
void editfamily(DbBuilder& db, int16_t id, Edit edit) {
    Family f = family(db, id);
    edit(f);
    setfamily(db, f);
}

// The places record of a person (birth, death) or a family (marriage, end);
// the owner's placeref names it.
int16_t addplaces(DbBuilder& db, Owner owner, const std::string& place1, const std::string& place2);
Places places(const DbBuilder& db, int16_t id);

// A comment appended to the owner's comment chain (person, family, address,
// or an education, work, military or medical record), cut into records of
// 38 characters as the import cuts it: the chain's first record holds the
// number of records, every other its position; prevrec and nextrec link
// both ways. An empty text adds nothing. Returns the chain head.
int16_t addcomment(DbBuilder& db, Owner owner, const std::string& text);
// The same with the text of each record given (each cut or padded to 38).
int16_t addcommentrecords(DbBuilder& db, Owner owner, const std::vector<std::string>& pieces);
Comment comment(const DbBuilder& db, int16_t id);
void setcomment(DbBuilder& db, const Comment& c);
// The texts of a chain from its head, joined, without the trailing blanks.
std::string commenttext(const DbBuilder& db, int16_t head);

// Education, work, military and medical records, appended to the person's
// chain of that kind (eduref, workref, milref, medref).
int16_t addeducation(DbBuilder& db, int16_t personid, const std::string& level, const std::string& subject1,
                     const std::string& subject2, const std::string& degree, DbDate from = {}, DbDate to = {});
int16_t addwork(DbBuilder& db, int16_t personid, const std::string& wtitle, DbDate from = {}, DbDate to = {});
int16_t addmilitary(DbBuilder& db, int16_t personid, const std::string& mrtext, const std::string& estext,
                    DbDate from = {}, DbDate to = {});
int16_t addmedical(DbBuilder& db, int16_t personid, const std::string& ditext, const std::string& estext,
                   DbDate from = {}, DbDate to = {});
Detail detail(const DbBuilder& db, int16_t id);
void setdetail(DbBuilder& db, const Detail& d);
template <class Edit>
void editdetail(DbBuilder& db, int16_t id, Edit edit) {
    Detail d = detail(db, id);
    edit(d);
    setdetail(db, d);
}
// A MISC record as the owner of addresses and comments, by its kind.
Owner ofrecord(const DbBuilder& db, int16_t miscid);

// Any MISC record image (a kind this program does not use, say), appended.
int16_t addmisc(DbBuilder& db, const Bytes& rec);
Bytes miscrecord(const DbBuilder& db, int16_t id);

// ---- addresses ----
// An address appended to the owner's address chain (person, family, or an
// education, work, military or medical record); the phone text goes into
// the layout's phone field(s).
int16_t addaddress(DbBuilder& db, Owner owner, const std::string& line1, const std::string& line2 = "",
                   const std::string& city = "", const std::string& state = "", const std::string& zip = "",
                   const std::string& phone = "");
Address address(const DbBuilder& db, int16_t id);
void setaddress(DbBuilder& db, const Address& a);
template <class Edit>
void editaddress(DbBuilder& db, int16_t id, Edit edit) {
    Address a = address(db, id);
    edit(a);
    setaddress(db, a);
}

// ---- chains, read back (each walk stops at a record met twice) ----
std::vector<int16_t> familychain(const DbBuilder& db, int16_t personid);
std::vector<int16_t> childchain(const DbBuilder& db, int16_t parent);  // from eldest, through the parent's link
std::vector<int16_t> recordchain(const DbBuilder& db, int16_t head);   // MISC records through nextrec
std::vector<int16_t> addresschain(const DbBuilder& db, int16_t head);  // through nextaddr

// ---- INDX and SELECT work files ----
// The index: the person ids in the order given (empty: id order), after a
// header of length hdrlen (bits 0-6 of byte 1) with bit 7 set when flag.
// ixcount is the person count; make it after the persons are added.
void makeindex(DbBuilder& db, const std::vector<int16_t>& order = {}, int hdrlen = INDXHDRLEN, bool flag = false);
// The selection: a flag for each person id (1 for the ids given), in map
// records after selskip records that the map skips. selcount is the person
// count; the number selected is split between selnum1 and selnum2.
void makeselection(DbBuilder& db, const std::vector<int16_t>& selected, int selskip = 0);
// The same images for a file set of that stamp and person count n.
Bytes indeximage(const std::array<int16_t, 3>& stamp, int16_t n, const std::vector<int16_t>& order,
                 int hdrlen = INDXHDRLEN, bool flag = false);
Bytes selectionimage(const std::array<int16_t, 3>& stamp, int16_t n, const std::vector<int16_t>& selected,
                     int selskip = 0);

// ---- raw access, for damage on purpose ----
// The image of a file; an INDX or SELECT image is made first when empty.
Bytes& image(DbBuilder& db, DbFile file);
// The record length the file's records are counted in (INDX: 2, one entry).
int reclength(const DbBuilder& db, DbFile file);
// Record recno (from 1); past the end it reads as zero bytes.
Bytes record(const DbBuilder& db, DbFile file, long recno);
// Writes any record image, growing the file with zero records up to it.
void setrecord(DbBuilder& db, DbFile file, long recno, const Bytes& rec);
// Bytes at offset `at` from the start of record recno (at may run past the
// record: pokeint(db, DbFile::Indx, 1, 12, n) sets ixcount).
void pokebyte(DbBuilder& db, DbFile file, long recno, size_t at, uint8_t value);
void pokeint(DbBuilder& db, DbFile file, long recno, size_t at, int16_t value);

// ---- files ----
// The file of each kind as the settings name it, in dir (the current
// directory when empty).
std::string dbfilename(const Settings& set, DbFile file, const std::string& dir = "");
// Writes the NAME file and the others that are switched on, each in one
// write, replacing files of those names. Raises IoError on failure.
void writedatabase(const DbBuilder& db, const Settings& set, const std::string& dir = "");
// The database as the files hold it; a missing file leaves its image empty
// and its write switch off. The stamp is the NAME file's, the layout the
// ADDR file's.
DbBuilder readdatabase(const Settings& set, const std::string& dir = "");

// ---- consistency ----
// Every fault of the links and chains, one line each; empty when the
// database is whole: records carry their ids and kinds, children stand in
// their parents' chains, families in both spouses' chains, attached records
// name their owners, comment chains are linked both ways with their cseq,
// counts cover the records, the INDX and SELECT work files match. A person
// record of zero bytes (an id a transfer file skipped) is allowed; a link to
// one, or to a record of another kind, is a fault.
std::vector<std::string> checkdatabase(const DbBuilder& db);

}  // namespace kx
