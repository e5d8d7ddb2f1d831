// F7: the ADDR file rewritten from its layout into the other one. The new
// file is written whole under a work name and forced to the disk; only then
// is the old file renamed out of the way and the new one into its place,
// so that the old file survives as TEMPWORK.OAF on the same drive and the
// ADDR name never stands for a partly written file.
#include "convert/convert.h"

#include <algorithm>

#include "core/errorlog.h"
#include "db/db.h"
#include "forms/display.h"
#include "forms/text.h"

namespace kx {

namespace {

constexpr size_t NAMEFIELD = 14;

// A message or a question cut so that it never reaches past column 78.
std::string within78(int col, const std::string& text) { return text.substr(0, static_cast<size_t>(78 - col + 1)); }
void showmessage(State& st, int col, const std::string& text) { message(st, col, within78(col, text)); }

// The three questions before anything is converted.
bool confirm(State& st, const std::string& oldname, const std::string& newname) {
    if (!askyesno(st, 9,
                  within78(9, "Converting from " + oldname + " to " + newname + " format Address File...Okay? (Y/N)")))
        return false;
    int k = askkey(st, 17,
                   within78(17, "Have you backed up file " + trimright(st.set.filenames[FILE_ADDR]) + "?...(Y/N)"));
    if (k == K_ESC) return false;
    if (k == 'Y' || k == 'y') return true;
    return askyesno(st, 15, within78(15, "Do you wish to continue without a backup?...(Y/N)"));
}

// A work file that is one of the files of the settings, or one work name
// for both work files, would delete or overwrite that file.
bool worknamesclash(const State& st, const std::string& newname, const std::string& oldname) {
    if (trimright(newname) == trimright(oldname)) return true;
    return namesownfile(st.set, newname) || namesownfile(st.set, oldname);
}

void removefile(State& st, const std::string& name) {
    try {
        deletefile(st.plat.fs, trimright(name));
    } catch (const IoError&) {
        // No such file, or one that cannot go: the open that follows decides.
    }
}

// The new file under its work name, holding the old control record (cut or
// padded with blanks to the new length) with the new layout code.
bool createnewaddr(State& st, const std::string& newname, const std::string& oldname, bool newlong) {
    try {
        if (worknamesclash(st, newname, oldname)) throw IoError(newname + " is not free for a work file");
        removefile(st, newname);
        recopen(st.plat.fs, st.files.newaddr, trimright(newname), addrreclen(newlong), true);
        Bytes ctl = recread(st.files.addr, 1);
        ctl.resize(static_cast<size_t>(addrreclen(newlong)), ' ');
        putint(&ctl[ctlat::alayout], newlong ? 1 : 0);
        recwrite(st.files.newaddr, 1, ctl);
    } catch (const IoError& e) {
        logerror(st, e);
        showmessage(st, 10, "Error Trying to Create New Address File:" + trimright(newname) + "...");
        getkey(st);
        return false;
    }
    return true;
}

// The new record: the common bytes unchanged, the texts padded or cut to
// the new widths, the phone through its text; every other byte a blank.
void convertrecord(const Address& old, bool newlong, Address& out, Bytes& image) {
    image.assign(static_cast<size_t>(addrreclen(newlong)), ' ');
    std::copy(old.raw.begin(), old.raw.begin() + addrat::common, image.begin());
    decodeaddress(image, newlong, out);
    out.line1 = old.line1;
    out.line2 = old.line2;
    out.city = fit(old.city, citywidth(newlong));
    out.state = fit(old.state, statewidth(newlong));
    out.zip = fit(old.zip, zipwidth(newlong));
    setphone(out, phonetext(old));
    encodeaddress(out, image);
}

enum class CopyResult { Done, Stopped, Failed };

// Every address record up to the count of the control record, into the new
// file, which is then forced to the disk. A key shows the progress line;
// Esc stops at once.
CopyResult copyrecords(State& st, const std::string& oldname, const std::string& newname, bool newlong) {
    const int count = st.db.addrcount;
    Address old, fresh;
    Bytes oldimage(static_cast<size_t>(st.files.addr.reclen)), image;
    try {
        showmessage(st, 17, "Converting from " + oldname + " to " + newname + " Address Records");
        for (int i = 1; i <= count; ++i) {
            recread(st.files.addr, i + 1, oldimage.data());
            if (auto k = pollkey(st.plat.con)) {
                if (!k->extended && k->code == K_ESC) return CopyResult::Stopped;
                // Each number with one blank on either side and nothing else
                // between the texts: the time follows "at" directly.
                showmessage(
                    st, 19,
                    "Processing record " + digits(i) + " of " + digits(count) + " at" + timeofday(st.plat.clock));
            }
            decodeaddress(oldimage, st.db.addrlong, old);
            convertrecord(old, newlong, fresh, image);
            recwrite(st.files.newaddr, i + 1, image);
        }
        recflush(st.files.newaddr, true);
        if (!recclose(st.files.newaddr)) throw IoError("the new address file was not written whole");
        // The files to be renamed are closed; the NAME file stays open, and
        // locked, until the menu closes it: no other copy of the program
        // opens the ADDR file while the renames swap it.
        recclose(st.files.addr);
    } catch (const IoError& e) {
        logerror(st, e);
        showmessage(st, 24, "Error Converting Address File...");
        getkey(st);
        return CopyResult::Failed;
    }
    return CopyResult::Done;
}

void renamefailure(State& st, const std::string& text) {
    errtone(st);
    showmessage(st, 4, text);
    getkey(st);
}

// The directories of both names forced to the disk, so that a power cut
// cannot undo the rename. One that cannot be forced is only logged: the
// rename has been made, and undoing it would be the greater harm.
void syncrename(State& st, const std::string& from, const std::string& to) {
    auto folder = [](const std::string& name) { return name.substr(0, name.rfind('/') + 1); };
    try {
        syncdir(st.plat.fs, to);
        if (folder(from) != folder(to)) syncdir(st.plat.fs, from);
    } catch (const IoError& e) {
        logerror(st, e);
    }
}

bool renamed(State& st, const std::string& from, const std::string& to) {
    try {
        renamefile(st.plat.fs, trimright(from), trimright(to));
    } catch (const IoError& e) {
        logerror(st, e);
        return false;
    }
    syncrename(st, trimright(from), trimright(to));
    return true;
}

// The layout code, count and stamp of an ADDR file's control record, and
// the whole records it holds.
struct AddrFacts {
    Control ctl;
    long records = 0;
};

bool addrfacts(State& st, const std::string& name, AddrFacts& facts) {
    RecordFile f;
    try {
        recopen(st.plat.fs, f, name, SHORTADDRLEN);
        facts.ctl = decodecontrol(recread(f, 1));
        if (facts.ctl.word1 != 0) recopen(st.plat.fs, f, name, LONGADDRLEN);
        facts.records = static_cast<long>(recsize(f) / static_cast<size_t>(f.reclen));
    } catch (const IoError& e) {
        logerror(st, e);
        recclose(f);
        return false;
    }
    recclose(f);
    return true;
}

// The work files are the two halves of one conversion: the same count and
// stamp in the two layouts, the new file holding every record its count
// names. Anything else (a conversion given up with Esc leaves a part of a
// new file) is left alone.
bool convertedpair(State& st, const std::string& newname, const std::string& oldname) {
    AddrFacts fresh, old;
    if (!addrfacts(st, newname, fresh) || !addrfacts(st, oldname, old)) return false;
    return fresh.ctl.rtype == 'A' && old.ctl.rtype == 'A' && (fresh.ctl.word1 == 0) != (old.ctl.word1 == 0) &&
           fresh.ctl.reccount == old.ctl.reccount && fresh.ctl.setid == old.ctl.setid && fresh.ctl.reccount >= 0 &&
           fresh.records >= fresh.ctl.reccount + 1L;
}

// The old file out of the way, the new one into its place. When the second
// rename fails the old file goes back, so the ADDR name is never left empty.
bool swapfiles(State& st, const std::string& newname, const std::string& oldname) {
    const std::string addrname = trimright(st.set.filenames[FILE_ADDR]);
    removefile(st, oldname);
    if (!renamed(st, addrname, oldname)) {
        renamefailure(st, "Unable to Rename " + addrname + "...Address File is Unchanged...");
        return false;
    }
    if (renamed(st, newname, addrname)) return true;
    if (renamed(st, oldname, addrname))
        renamefailure(st, "Unable to Rename " + trimright(newname) + "...Address File is Unchanged...");
    else
        renamefailure(
            st, "Unable to Rename " + trimright(newname) + "...Old Address File is " + trimright(oldname) + "...");
    return false;
}

}  // namespace

std::string newaddrname(const std::string& addrname) {
    std::string name = fit(addrname, NAMEFIELD);
    size_t colon = name.find(':');
    size_t from = colon == std::string::npos ? 0 : colon + 1;
    std::string work = "TEMPWORK.NAF  ";
    name.replace(from, NAMEFIELD - from, work.substr(0, NAMEFIELD - from));
    return name;
}

std::string oldaddrname(const std::string& newname) {
    std::string name = newname;
    size_t colon = name.find(':');
    size_t at = colon == std::string::npos ? 9 : colon + 10;
    if (at < name.size() && name[at] == 'N') name[at] = 'O';
    return name;
}

void finishconversion(State& st) {
    const std::string addrname = trimright(st.set.filenames[FILE_ADDR]);
    const std::string newname = trimright(newaddrname(st.set.filenames[FILE_ADDR]));
    const std::string oldname = trimright(oldaddrname(newaddrname(st.set.filenames[FILE_ADDR])));
    if (addrname.empty() || fileexists(addrname) || !fileexists(newname) || !fileexists(oldname)) return;
    if (!convertedpair(st, newname, oldname)) return;
    setrole(st, ROLE_NORMAL);
    if (!renamed(st, newname, addrname)) {
        errtone(st);
        showmessage(st, 9, "Unable to Finish Interrupted Address Conversion...See " + newname + "...");
    } else {
        lognote(st, "an address conversion that was cut short has been finished: " + newname + " is now " + addrname +
                        ", the old file " + oldname);
        showmessage(st, 5, "Interrupted Address Conversion Finished...Old Address File is " + oldname + "...");
    }
    getkey(st);
    clearmessage(st);
}

void convertaddr(State& st) {
    if (!startfunction(st, Lock::Exclusive)) return;
    if (!opennamefile(st)) return;
    if (!openaddrfile(st)) return;
    const bool newlong = st.db.alayout == 0;
    const std::string& oldlayout = st.layoutname[newlong ? 0 : 1];
    const std::string& newlayout = st.layoutname[newlong ? 1 : 0];
    const std::string newname = newaddrname(st.set.filenames[FILE_ADDR]);
    const std::string oldname = oldaddrname(newname);
    if (!createnewaddr(st, newname, oldname, newlong)) return;
    if (!confirm(st, oldlayout, newlayout)) return;
    if (copyrecords(st, oldlayout, newlayout, newlong) != CopyResult::Done) return;
    if (!swapfiles(st, newname, oldname)) return;
    flushkeys(st.plat.con);
    showmessage(st, 5, "Address Conversion is Complete...Old Address File is " + trimright(oldname) + "...");
    getkey(st);
}

}  // namespace kx
