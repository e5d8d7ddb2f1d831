// Writes the seed corpora of the fuzz targets: transfer files exported by
// the real F4 from the fixture databases, the default settings file and
// variants of it, and export inputs that choose each database unharmed or
// lightly damaged.
//
// usage: fuzz_seeds DIR   (writes DIR/<target>/<name>; scripts/fuzz.sh --seeds)
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "db/db.h"
#include "export/export.h"
#include "fuzzkit.h"
#include "gedcom/kelged.h"
#include "suite/defaults.h"
#include "testkit.h"

namespace {

std::string root;

void put(const std::string& target, const std::string& name, const std::string& bytes) {
    ::mkdir(root.c_str(), 0755);
    ::mkdir((root + "/" + target).c_str(), 0755);
    kxt::writefile(root + "/" + target + "/" + name, bytes);
}

// The transfer file of one export: all persons ('1') or the selected ones,
// id order, mixed case or not, the transfer options in mask.
std::string exported(const kx::DbBuilder& db, int which, bool mix, uint16_t mask) {
    kxf::InScratch here;
    kx::State st = kxf::freshstate();
    st.infomask = mask;
    kx::writedatabase(db, st.set);
    kx::typekeys(st.plat.con, {which, '2', mix ? 'y' : 'n'});
    kx::typetext(st.plat.con, "FUZZ SEED");
    kx::typekeys(st.plat.con, {kx::fkey(1), kx::keydelay(1 << 30), ' '});
    kx::exportfile(st);
    kx::closeall(st);
    std::string out = kxt::readfile(kxf::transfername(st.set));
    std::vector<std::string> names = kxf::databasenames(st.set);
    names.push_back(kxf::transfername(st.set));
    here.endofrun(names);
    return out;
}

// The GEDCOM file kelged writes of a transfer file.
std::string gedcomof(const std::string& transfer) {
    kx::OutputSink out;
    kx::Losses losses;
    kx::GedcomCounts counts;
    kx::InputError err;
    kx::togedcom(transfer, "1 JAN 2000", out, losses, counts, err);
    return std::string(out.text());
}

void transferseeds() {
    struct Seed {
        const char* name;
        const kx::DbBuilder& db;
        int which;
        bool mix;
        uint16_t mask;
    };
    kx::DbBuilder some = kxf::smalldatabase(false);
    kx::makeselection(some, {1, 3});
    const Seed seeds[] = {
        {"sample", kxf::sampledatabase(), '1', false, 255},
        {"sample-mixed-nomisc", kxf::sampledatabase(), '1', true, 64},
        {"small-short", kxf::smalldatabase(false), '1', false, 255},
        {"small-long", kxf::smalldatabase(true), '1', true, 255},
        {"small-selected-nospouse", some, '2', false, 255 & ~2},
        {"random-short", kxf::randomdatabase(1, false), '1', false, 255},
        {"random-long", kxf::randomdatabase(2, true), '1', false, 255},
        {"random-long-selected", kxf::randomdatabase(3, true), '2', true, 255 & ~128},
    };
    for (const Seed& s : seeds) {
        std::string file = exported(s.db, s.which, s.mix, s.mask);
        put("import", s.name, file);
        put("linereader", s.name, file);
        put("listing", s.name, file);
        put("kelged", s.name, file);
        put("kelged", std::string(s.name) + ".ged", gedcomof(file));
    }
    put("import", "header-only", "0HH\r\n1HI 0 \r\n0ND \r\n");
    put("import", "no-header", "0@1@II\r\n1NM SMITH, JOHN\r\n1OF @M1@\r\n0@M1@FI\r\n1HU @1@\r\n0ND \r\n");
    // GEDCOM as other programs write it: LF and CR alone, blanks before the
    // levels, pointers to notes and sources, a child of two families, an
    // associate, a record after the trailer.
    put("kelged", "other-program.ged",
        "0 HEAD\n1 CHAR UTF-8\n1 GEDC\n2 VERS 5.5.1\n0 @I1@ INDI\n1 NAME John /Smith/\n1 SEX M\n1 BIRT\n"
        "2 DATE ABT 1850\n2 PLAC Cork\n1 FAMS @F1@\n1 NOTE @N1@\n1 SOUR @S1@\n2 PAGE 12\n0 @I2@ INDI\r"
        "1 NAME Mary /Jones/\r1 FAMS @F1@\r  0 @I3@ INDI\n  1 NAME Ann /Smith/\n1 FAMC @F1@\n2 PEDI birth\n"
        "1 FAMC @F2@\n1 ASSO @I1@\n2 RELA Godfather\n1 RESI\n2 ADDR 1 Main St\n3 CONT Cork\n2 PHON 555-1234\n"
        "0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n1 CHIL @I3@\n1 MARR\n2 DATE 1875\n0 @F2@ FAM\n1 CHIL @I3@\n"
        "0 @N1@ NOTE A note\n1 CONT on two lines\n0 @S1@ SOUR\n1 TITL Parish records\n0 TRLR\n0 @I9@ INDI\n");
    put("linereader", "odd-lines", "0@5@II\n1FA @12@*\r\n1HO @M2@\r1NM @1234567\n0@M@FI\r\n\r\n@@@\n0ND ");
}

void settingsseeds() {
    const std::string set = kx::defaultsettings();
    put("settings", "default", set);
    put("settings", "kept-lines", "# the suite's settings\r\n\r\nother=1,2\r\n" + set + "last=\"x\\\\y\\\"\"");
    put("settings", "no-settings", "tonefreq=0\n");
}

void exportseeds() {
    // The database (0 small Short, 1 small Long, 2 the sample, 3 and 4 a
    // random one, Short and Long), the transfer options (odd: all), the
    // answers (bit 0 all, bit 1 index order, bit 2 mixed case), the random
    // database's seed; then edits of 5 bytes: the file (bits 0-2) and the
    // kind of edit (bits 3-4: byte, integer, cut, extend), where, the value.
    const std::string none("\x01\x01\x00", 3);
    put("export", "small-short", "\x00" + none);
    put("export", "small-long-indexed", std::string("\x01\x01\x03\x00", 4));
    put("export", "sample-selected", std::string("\x02\x01\x00\x00", 4));
    put("export", "random-short", std::string("\x03\x01\x01\x07", 4));
    put("export", "random-long-some-info", std::string("\x04\x4A\x07\x09", 4));
    put("export", "sample-link-poked", std::string("\x02\x01\x01\x00\x08\x6B\x00\x01\x00", 9));
    put("export", "small-misc-cut", std::string("\x00\x01\x01\x00\x12\x40\x01\x00\x00", 9));
    put("export", "small-long-addr-extended", std::string("\x01\x01\x01\x00\x19\x00\x01\x41\x00", 9));
    put("export", "random-indx-entry", std::string("\x03\x01\x03\x05\x0B\x1C\x00\x63\x00", 9));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    root = argv[1];
    transferseeds();
    settingsseeds();
    exportseeds();
    return 0;
}
