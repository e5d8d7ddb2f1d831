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

std::string temporaryname(const std::string& name) { return resolvename(name) + ".tmp"; }

void writetemporary(State& st, const std::string& name, const Bytes& image) {
    TextWriter w;
    textcreate(st.plat.fs, w, temporaryname(name));
    textwrite(w, std::string_view(reinterpret_cast<const char*>(image.data()), image.size()));
    textflush(w, true);
    if (!textclose(w)) throw IoError("cannot write " + temporaryname(name));
}

void removetemporary(State& st, const std::string& name) {
    try {
        if (fileexists(temporaryname(name))) deletefile(st.plat.fs, temporaryname(name));
    } catch (const IoError&) {
    }
}

// Both temporaries first, then both renames: a failed write replaces
// neither file.
bool replaceworkfiles(State& st, const Bytes& indx, const Bytes& select) {
    const std::string indxname = trimright(st.set.filenames[INDXENTRY]);
    const std::string selectname = trimright(st.set.filenames[SELECTENTRY]);
    std::string failed = indxname;
    try {
        writetemporary(st, indxname, indx);
        failed = selectname;
        writetemporary(st, selectname, select);
        failed = indxname;
        replacefile(st.plat.fs, temporaryname(indxname), indxname);
        failed = selectname;
        replacefile(st.plat.fs, temporaryname(selectname), selectname);
    } catch (const IoError&) {
        removetemporary(st, indxname);
        removetemporary(st, selectname);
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
