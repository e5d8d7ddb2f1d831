#include "suite/nameindex.h"

#include <strings.h>

#include <algorithm>
#include <vector>

#include "db/db.h"
#include "forms/display.h"
#include "suite/dbbuilder.h"
#include "suite/menulook.h"

namespace kx {

namespace {

constexpr size_t NAMEENTRY = FILE_NAME, INDXENTRY = FILE_INDX, SELECTENTRY = FILE_SELECT;
constexpr size_t DATAFILES[] = {FILE_NAME, FILE_ADDR, FILE_MISC};

bool refused(State& st, const std::string& text) {
    errtone(st);
    suitemessage(st, text);
    getkey(st);
    return false;
}

bool onefile(const std::string& a, const std::string& b) {
    return samefile(a, b) || strcasecmp(resolvename(a).c_str(), resolvename(b).c_str()) == 0;
}

// A work file that would land on a data file destroys it: refused before
// anything is written.
bool workfilename(State& st, size_t entry, const char* kind) {
    const std::string name = trimright(st.set.filenames[entry]);
    if (name.empty()) return refused(st, std::string("No ") + kind + " File is named in the settings...");
    for (size_t other : DATAFILES) {
        if (onefile(name, st.set.filenames[other]))
            return refused(st, std::string(kind) + " File " + name + " is another database file...");
    }
    return true;
}

// Every person of the NAME file, in name order, by id.
std::vector<int16_t> personsinnameorder(State& st) {
    std::vector<Person> persons(static_cast<size_t>(st.db.personcount));
    for (int id = 1; id <= st.db.personcount; ++id) {
        Person& p = persons[static_cast<size_t>(id - 1)];
        getperson(st, id, p);
        // A record past the end of a damaged file reads as zeros: it still
        // stands for its id.
        p.recid = static_cast<int16_t>(id);
    }
    std::sort(persons.begin(), persons.end(), innameorder);
    std::vector<int16_t> order;
    order.reserve(persons.size());
    for (const Person& p : persons) order.push_back(p.recid);
    return order;
}

// The new version of a work file under its temporary name, forced to the
// disk. A failure leaves it to the caller's discard.
void writenewversion(State& st, TextWriter& w, const std::string& name, const Bytes& image) {
    textcreatenew(st.plat.fs, w, name);
    textwrite(w, std::string_view(reinterpret_cast<const char*>(image.data()), image.size()));
    textflush(w, true);
}

// Both new versions written first, then both put in place, each rename
// with its folder forced to the disk: a failed write replaces neither file.
// A folder that cannot be forced leaves the new file in place all the same.
bool replaceworkfiles(State& st, const Bytes& indx, const Bytes& select) {
    const std::string indxname = trimright(st.set.filenames[INDXENTRY]);
    const std::string selectname = trimright(st.set.filenames[SELECTENTRY]);
    TextWriter indxfile, selectfile;
    std::string failed = indxname;
    try {
        writenewversion(st, indxfile, indxname, indx);
        failed = selectname;
        writenewversion(st, selectfile, selectname, select);
        failed = indxname;
        textcommit(indxfile);
        failed = selectname;
        textcommit(selectfile);
    } catch (const IoError&) {
        textdiscard(indxfile);
        textdiscard(selectfile);
        return refused(st, "Unable to write file " + failed + "...");
    }
    return true;
}

}  // namespace

bool innameorder(const Person& a, const Person& b) {
    if (a.surname != b.surname) return a.surname < b.surname;
    if (a.given != b.given) return a.given < b.given;
    return a.recid < b.recid;
}

bool rebuildindexfiles(State& st, int& persons) {
    persons = 0;
    if (!workfilename(st, INDXENTRY, "INDX") || !workfilename(st, SELECTENTRY, "SELECT")) return false;
    if (onefile(st.set.filenames[INDXENTRY], st.set.filenames[SELECTENTRY]))
        return refused(st, "INDX File and SELECT File are one file...");
    if (!opennamefile(st)) return false;
    if (st.db.personcount < 0) return refused(st, "Invalid NAME File...");
    suitemessage(st, "Rebuilding Name Index at " + timeofday(st.plat.clock));
    std::vector<int16_t> order;
    try {
        order = personsinnameorder(st);
    } catch (const IoError&) {
        return refused(st, "Unable to read file " + trimright(st.set.filenames[NAMEENTRY]) + "...");
    }
    const std::array<int16_t, 3> stamp = st.db.namectl.setid;
    const int16_t n = st.db.personcount;
    recclose(st.files.name);
    if (!replaceworkfiles(st, indeximage(stamp, n, order), selectionimage(stamp, n, {}))) return false;
    persons = n;
    return true;
}

void rebuildnameindex(State& st) {
    drawsuitescreen(st, "Rebuild the Name Index:");
    showsetting(st, 6, "NAME file:", st.set.filenames[NAMEENTRY]);
    showsetting(st, 7, "INDX file:", st.set.filenames[INDXENTRY]);
    showsetting(st, 8, "SELECT file:", st.set.filenames[SELECTENTRY]);
    int persons = 0;
    bool done = rebuildindexfiles(st, persons);
    recclose(st.files.name);
    if (!done) return;
    showsetting(st, 11, "Persons indexed:", std::to_string(persons) + " in name order");
    showsetting(st, 12, "Persons selected:", "none of " + std::to_string(persons));
    suitemessage(st, "Name Index Rebuilt at " + timeofday(st.plat.clock) + " - Press any key for the menu");
    getkey(st);
}

}  // namespace kx
