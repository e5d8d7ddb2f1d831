/*
 * Builds a genealogy database in memory with DbBuilder and writes it to the files that the
 * settings name, either filled with a fixed family or with nobody in it. Both public writers first
 * collect the file names through freenames, which refuses when one of them is already taken, and
 * then hand the builder and that list to writenewdatabase. The list matters after a failed write:
 * its files are deleted, which is right only because none of them existed at the check. Any new
 * writer has to keep that order.
 */
#include "suite/sample.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>

#include "platform/files.h"
#include "suite/dbbuilder.h"
#include "suite/nameindex.h"

namespace kx {

namespace {

// Four generations of the Ashdown family and the families they married
// into, with a remarriage, and every kind of record the export carries.
DbBuilder sampledatabase() {
    // The stamp is a constant here, so the sample does not depend on the clock; false picks the
    // Short ADDR layout.
    DbBuilder db({1987, 11, 23}, false);

    // Dates are a year and month * 100 + day: 1852, 314 is 14 March 1852. A zero leaves a part
    // open, so 900 is September without a day, and a person without a known death keeps zeros
    // there. All four fields are overwritten on each call.
    auto born = [&](int16_t id, int16_t year, int16_t mmdd, int16_t dyear = 0, int16_t dmmdd = 0) {
        editperson(db, id, [&](Person& p) {
            p.byear = year;
            p.bmmdd = mmdd;
            p.dyear = dyear;
            p.dmmdd = dmmdd;
        });
    };

    // First generation: John and his two wives.
    int16_t john = addperson(db, "ASHDOWN", "JOHN WILLIAM", 'M');
    int16_t mary = addperson(db, "PRICE", "MARY ELLEN", 'F');
    int16_t sarah = addperson(db, "COLLINS", "SARAH JANE", 'F');
    born(john, 1852, 314, 1921, 1102);
    born(mary, 1855, 900, 1889, 217);
    born(sarah, 1860, 1125, 1944, 0);
    // The assignment replaces the whole of qualflags, so several qualifiers for one person would
    // have to be combined in a single value.
    editperson(db, john, [](Person& p) {
        p.qualflags = 0x10;  // birth date uncertain
        setusflag(p, true);
    });
    addplaces(db, ofperson(john), "DOVER, KENT, ENGLAND", "BOSTON, MASSACHUSETTS");
    addplaces(db, ofperson(mary), "CARDIFF, WALES", "BOSTON, MASSACHUSETTS");
    addplaces(db, ofperson(sarah), "HALIFAX, NOVA SCOTIA", "");
    addcomment(db, ofperson(john),
               "Came to Boston in 1874 on the barque Providence and worked the rest of his life in the "
               "yards of East Boston.");
    addwork(db, john, "SHIPWRIGHT", {1874, 0}, {1918, 0});
    // The returned id is what lets a comment be hung on the address itself instead of on the
    // person.
    int16_t john1 = addaddress(db, ofperson(john), "14 SUMNER STREET", "EAST BOSTON", "BOSTON", "MA", "02128");
    addcomment(db, ofaddress(john1), "The family house from 1876 to 1921.");
    addmedical(db, mary, "TUBERCULOSIS", "1889", {1887, 0}, {1889, 217});

    // The end date is Mary's date of death, which also ends her illness above; the three have to
    // be changed together. The second marriage, in 1891, falls after it.
    int16_t first = addfamily(db, john, mary, {1875, 612}, "Married", "Widowed", {1889, 217});
    addplaces(db, offamily(first), "ST MARY'S, CHARLESTOWN", "BOSTON");
    int16_t second = addfamily(db, john, sarah, {1891, 905});
    addplaces(db, offamily(second), "HALIFAX, NOVA SCOTIA", "");
    addcomment(db, offamily(second), "Married by the Rev. Angus McLeod.");

    // Second generation.
    int16_t thomas = addchild(db, john, mary, "ASHDOWN", "THOMAS EDWARD", 'M');
    int16_t eliza = addchild(db, john, mary, "ASHDOWN", "ELIZA", 'F');
    int16_t henry = addchild(db, john, sarah, "ASHDOWN", "HENRY JAMES", 'M');
    // Anna and Walter marry into the family, so they are added without parents; addchild is for
    // those whose father and mother are both in the database.
    int16_t anna = addperson(db, "KOVACS", "ANNA", 'F');
    int16_t walter = addperson(db, "BRENNAN", "WALTER PATRICK", 'M');
    born(thomas, 1877, 408, 1950, 1230);
    born(eliza, 1880, 1017, 1962, 305);
    born(henry, 1893, 722, 1970, 0);
    born(anna, 1879, 1200);
    born(walter, 1876, 101, 1938, 619);
    addplaces(db, ofperson(thomas), "BOSTON, MASSACHUSETTS", "NEWTON, MASSACHUSETTS");
    addplaces(db, ofperson(anna), "PECS, HUNGARY", "");
    addeducation(db, thomas, "COLLEGE", "LAW", "HISTORY", "LLB", {1895, 900}, {1899, 600});
    // Details such as work and military service return an id too, and ofrecord turns it into the
    // owner of an address or a comment.
    int16_t lawyer = addwork(db, thomas, "ATTORNEY AT LAW", {1899, 0}, {1945, 0});
    addaddress(db, ofrecord(db, lawyer), "60 STATE STREET", "SUITE 400", "BOSTON", "MA", "02109", "617-555-0142");
    addcomment(db, ofrecord(db, lawyer), "Partner in Ashdown & Lowell from 1912.");
    int16_t service = addmilitary(db, henry, "US ARMY, 101ST INF", "SGT", {1917, 801}, {1919, 415});
    addcomment(db, ofrecord(db, service), "Wounded in the Argonne, October 1918.");
    addmedical(db, henry, "SHRAPNEL WOUND", "1918", {1918, 1012});
    addcomment(db, ofperson(eliza),
               "Kept the family bible, from which most of the dates of the first two generations were taken.");

    int16_t tomanna = addfamily(db, thomas, anna, {1901, 1019});
    addplaces(db, offamily(tomanna), "NEWTON, MASSACHUSETTS", "");
    int16_t home = addaddress(db, offamily(tomanna), "22 WALNUT PARK", "", "NEWTON", "MA", "02458", "617-555-0198");
    // The addaddress call has no arguments for the years, so they are set afterwards: from the
    // year of the marriage to the year Thomas died.
    editaddress(db, home, [](Address& a) {
        a.fromyear = 1901;
        a.toyear = 1950;
    });
    // The man is passed first, as in the other family and child calls of this function.
    int16_t elizawalter = addfamily(db, walter, eliza, {1899, 515});
    addaddress(db, offamily(elizawalter), "7 CEDAR LANE", "", "QUINCY", "MA", "02169", "617-555-0107");

    // Third generation.
    int16_t george = addchild(db, thomas, anna, "ASHDOWN", "GEORGE THOMAS", 'M');
    int16_t margaret = addchild(db, thomas, anna, "ASHDOWN", "MARGARET ANNE", 'F');
    int16_t james = addchild(db, walter, eliza, "BRENNAN", "JAMES", 'M');
    int16_t helen = addperson(db, "MURPHY", "HELEN", 'F');
    born(george, 1903, 211, 1979, 0);
    born(margaret, 1906, 630);
    born(james, 1900, 1104, 1944, 606);
    born(helen, 1905, 0);
    addplaces(db, ofperson(james), "QUINCY, MASSACHUSETTS", "NORMANDY, FRANCE");
    addeducation(db, george, "UNIV", "ENGINEER", "", "BS", {1921, 900}, {1925, 600});
    addwork(db, george, "CIVIL ENGINEER", {1925, 0}, {1968, 0});
    addmilitary(db, george, "US NAVY, CIVIL ENGRS", "LT CDR", {1942, 0}, {1945, 0});
    // The service ends on 6 June 1944, the day given above as James's death.
    addmilitary(db, james, "US ARMY, 29TH INFANTRY", "CAPT", {1942, 0}, {1944, 606});
    int16_t margaretaddr = addaddress(db, ofperson(margaret), "3 ELM COURT", "APT 2", "CAMBRIDGE", "MA", "02138",
                                      "617-555-0171");
    addcomment(db, ofaddress(margaretaddr), "Still at this address in 1987.");
    editperson(db, margaret, [](Person& p) { p.qualflags = 0x20; });  // birth date certain

    int16_t georgehelen = addfamily(db, george, helen, {1928, 602});
    addplaces(db, offamily(georgehelen), "BROOKLINE, MASS", "");

    // Fourth generation.
    int16_t robert = addchild(db, george, helen, "ASHDOWN", "ROBERT", 'M');
    born(robert, 1930, 1214);
    editperson(db, robert, [](Person& p) { p.btime = 630; });
    addaddress(db, ofperson(robert), "118 BEACON STREET", "", "BOSTON", "MA", "02116", "617-555-0120");
    addeducation(db, robert, "UNIV", "HISTORY", "LATIN", "PHD", {1948, 900}, {1956, 600});

    // The index in name order; the selection is John's descendants.
    std::vector<int16_t> order;
    // Person ids run from 1 without gaps, so this takes in everyone once. It has to come after the
    // last person is added, or the index would miss somebody.
    for (int i = 1; i <= personcount(db); ++i) order.push_back(static_cast<int16_t>(i));
    // Only the ids are moved; the comparison looks up the persons, whose own numbers and links
    // stay as they are.
    std::sort(order.begin(), order.end(),
              [&](int16_t a, int16_t b) { return innameorder(person(db, a), person(db, b)); });
    makeindex(db, order);
    // Seven of the thirteen persons: John himself and the five spouses are left out. The list is
    // written by hand, so a new descendant has to be added here as well.
    makeselection(db, {thomas, eliza, henry, george, margaret, james, robert});
    return db;
}

// Errors are swallowed so that one file that cannot be deleted neither keeps the others from being
// removed nor hides the write error being reported.
void removeifthere(const std::string& name) {
    Fs fs;
    try {
        if (fileexists(name)) deletefile(fs, name);
    } catch (const IoError&) {
    }
}

// The names of the five database files when none of them exists and no two
// are one; else false with why, `what` naming the database not written.
bool freenames(const Settings& set, const std::string& what, std::vector<std::string>& names, std::string& message) {
    const DbFile files[] = {DbFile::Name, DbFile::Addr, DbFile::Misc, DbFile::Indx, DbFile::Select};
    names.clear();
    for (DbFile f : files) {
        std::string n = dbfilename(set, f);
        // An unnamed file is simply not written. An empty NAME setting would slip through here
        // too, which is why the callers test for it first.
        if (n.empty()) continue;
        if (fileexists(n)) {
            message = n + " exists: " + what + " was not written.";
            return false;
        }
        // Case is ignored, so A.DAT and a.dat count as one file. Otherwise one part of the
        // database could overwrite another where the file system does not tell them apart.
        for (const std::string& other : names)
            if (strcasecmp(other.c_str(), n.c_str()) == 0) {
                message = "Two database files are named " + n + ": " + what + " was not written.";
                return false;
            }
        names.push_back(n);
    }
    return true;
}

// Writes the files that the settings name; a half-written database goes
// again, since none of its files was there before.
bool writenewdatabase(DbBuilder& db, const Settings& set, const std::vector<std::string>& names,
                      const std::string& what, std::string& message) {
    // The flags are only ever cleared, so a part the caller switched off stays off even when the
    // settings name a file for it.
    db.writeaddr = db.writeaddr && !dbfilename(set, DbFile::Addr).empty();
    db.writemisc = db.writemisc && !dbfilename(set, DbFile::Misc).empty();
    db.writeindx = db.writeindx && !dbfilename(set, DbFile::Indx).empty();
    db.writeselect = db.writeselect && !dbfilename(set, DbFile::Select).empty();
    std::string sentence = what;  // "the ..." at the start of a message
    // This needs a text that begins with a small t: "the sample database" becomes "The sample
    // database".
    sentence[0] = 'T';
    try {
        writedatabase(db, set);
    } catch (const IoError& e) {
        for (const std::string& n : names) removeifthere(n);
        message = sentence + " could not be written: " + e.what();
        return false;
    }
    message = sentence + " was written to " + dbfilename(set, DbFile::Name) + " and its files.";
    return true;
}

// The names of the empty database's files, when it can be written.
bool emptynames(const Settings& set, std::vector<std::string>& names, std::string& message) {
    if (dbfilename(set, DbFile::Name).empty()) {
        message = "No NAME file is named in the settings: the empty database was not written.";
        return false;
    }
    return freenames(set, "the empty database", names, message);
}

}  // namespace

bool writesampledatabase(const Settings& set, std::string& message) {
    std::string namefile = dbfilename(set, DbFile::Name);
    if (namefile.empty()) {
        message = "No NAME file is named in the settings: the sample database was not written.";
        return false;
    }
    // A database already in place counts as success, though the message is still set. When only
    // one of the other files exists, freenames makes the result false.
    if (fileexists(namefile)) {
        message = namefile + " exists: the sample database was not written.";
        return true;
    }
    std::vector<std::string> names;
    if (!freenames(set, "the sample database", names, message)) return false;
    DbBuilder db = sampledatabase();
    return writenewdatabase(db, set, names, "the sample database", message);
}

// The parts are the year, month * 100 + day, and half the seconds since midnight: 11-23-1987 at
// 15:30:45 gives 1987, 1123 and 55845 / 2 = 27922. The second before, 55844, gives the same stamp.
std::array<int16_t, 3> newstamp(const Clock& clock) {
    // mm-dd-yyyy and hh:mm:ss
    const std::string d = today(clock), t = timeofday(clock);
    auto num = [](const std::string& s, size_t at) { return std::atoi(s.substr(at, 2).c_str()); };
    const int seconds = num(t, 0) * 3600 + num(t, 3) * 60 + num(t, 6);
    return {static_cast<int16_t>(std::atoi(d.substr(6).c_str())), static_cast<int16_t>(num(d, 0) * 100 + num(d, 3)),
            static_cast<int16_t>(seconds / 2)};
}

// Runs the very check that writeemptydatabase starts with, so the two agree as long as the files
// do not change in between; the writer checks again for itself.
bool emptydatabasepossible(const Settings& set, std::string& message) {
    std::vector<std::string> names;
    return emptynames(set, names, message);
}

bool writeemptydatabase(const Settings& set, bool addrlong, const std::array<int16_t, 3>& stamp, std::string& message) {
    std::vector<std::string> names;
    // A SELECT file of that name also leads to a refusal, although none would be written.
    if (!emptynames(set, names, message)) return false;
    // The control records alone, an index without entries, and no SELECT
    // work file: nobody can be selected yet.
    DbBuilder db(stamp, addrlong);
    makeindex(db);
    db.writeselect = false;
    return writenewdatabase(db, set, names, "the empty database", message);
}

}  // namespace kx
