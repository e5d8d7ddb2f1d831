// The export (F4, through its questions on the test backend) of a damaged
// database: a database the input chooses, with bytes of its files changed,
// files cut short or made longer. The export must end, and either write a
// well-formed transfer file or fail with its message.
//
// An input is a choice and a list of edits:
//   byte 0     the database: the small one (Short, Long), the sample, or a
//              random one (Short, Long) of the seed in byte 3
//   byte 1     the transfer options
//   byte 2     the answers: all or selected, index or id order, mixed case
//   byte 3     the random database's seed
//   then edits of 5 bytes each: the file and what to do (byte 0), where
//   (bytes 1-2) and the value (bytes 3-4). A short last edit is left out.
#include <algorithm>
#include <cstdint>
#include <set>
#include <string>

#include "db/db.h"
#include "export/export.h"
#include "forms/text.h"
#include "fuzzkit.h"
#include "testkit.h"
#include "transfer/linereader.h"

namespace {

using kx::Bytes;
using kx::DbBuilder;
using kx::DbFile;

constexpr DbFile FILES[] = {DbFile::Name, DbFile::Addr, DbFile::Misc, DbFile::Indx, DbFile::Select};

enum class Edit { Byte, Int, Cut, Extend };

void applyedit(DbBuilder& db, const uint8_t* e) {
    Bytes& img = kx::image(db, FILES[(e[0] & 7) % 5]);
    const size_t where = static_cast<size_t>(e[1] | e[2] << 8);
    const uint8_t lo = e[3], hi = e[4];
    switch (static_cast<Edit>(e[0] >> 3 & 3)) {
    case Edit::Byte:
        if (!img.empty()) img[where % img.size()] = lo;
        break;
    case Edit::Int:
        if (img.size() >= 2) {
            size_t at = where % (img.size() - 1);
            img[at] = lo;
            img[at + 1] = hi;
        }
        break;
    case Edit::Cut: img.resize(std::min(img.size(), where % (img.size() + 1))); break;
    case Edit::Extend: img.resize(img.size() + (where % 512), lo); break;
    }
}

constexpr size_t EDITSAT = 4;

uint8_t byteat(const uint8_t* data, size_t size, size_t i) { return i < size ? data[i] : 0; }

DbBuilder chosen(uint8_t choice, uint8_t seed) {
    switch (choice % 5) {
    case 0: return kxf::smalldatabase(false);
    case 1: return kxf::smalldatabase(true);
    case 2: return kxf::sampledatabase();
    default: return kxf::randomdatabase(seed, choice % 5 == 4);
    }
}

DbBuilder damaged(const uint8_t* data, size_t size) {
    DbBuilder db = chosen(byteat(data, size, 0), byteat(data, size, 3));
    for (DbFile f : FILES) kx::image(db, f);  // made before they are edited
    for (size_t at = EDITSAT; at + 5 <= size; at += 5) applyedit(db, data + at);
    return db;
}

// ---- the transfer file's form ----

struct Form {
    std::vector<std::string> faults;
    int persons = 0, families = 0;
    std::set<long long> personrefs, familyrefs;

    void fault(size_t n, const std::string& line, const std::string& what) {
        if (faults.size() < 10) faults.push_back("line " + std::to_string(n + 1) + " \"" + line + "\": " + what);
    }
};

bool isstart(const std::string& line) {
    static const char* const subrecords[] = {"ER ", "WR ", "MI ", "ME ", "AR "};
    if (line == "0HH" || (line.size() > 4 && line[1] == '@' && line.compare(line.size() - 2, 2, "II") == 0) ||
        (line.size() > 5 && line[1] == '@' && line[2] == 'M' && line.compare(line.size() - 2, 2, "FI") == 0))
        return true;
    for (const char* s : subrecords)
        if (line.size() == 4 && line.compare(1, 3, s) == 0) return true;
    return false;
}

bool digitsonly(const std::string& t) {
    return !t.empty() && t[0] != '0' && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A level-0 line: the header start first, the end line last, persons and
// families numbered 1, 2, 3 ... in between.
void recordline(Form& f, size_t n, size_t last, const std::string& line) {
    if (n == 0 || n == last) {
        if (line != (n == 0 ? "0HH" : "0ND ")) f.fault(n, line, n == 0 ? "not the header start" : "not the end line");
        return;
    }
    const bool family = line.size() > 2 && line[2] == 'M';
    const size_t from = family ? 3 : 2;
    const size_t close = line.find('@', from);
    const std::string number = close == std::string::npos ? "" : line.substr(from, close - from);
    const std::string tag = close == std::string::npos ? "" : line.substr(close + 1);
    int& count = family ? f.families : f.persons;
    if (line.size() < 2 || line[1] != '@' || !digitsonly(number) || tag != (family ? "FI" : "II") ||
        number != std::to_string(count + 1))
        f.fault(n, line, "not the next person or family start");
    ++count;
}

void fieldline(Form& f, size_t n, const std::string& line) {
    const std::string tag = line.substr(1, 2);
    const bool comment = tag == "CM" || tag == "CT";
    // Comment lines carry up to 76 characters, the last of a chain up to
    // 170; every other line is at most the name line's 44.
    if (line.size() > (comment ? 174u : 44u)) f.fault(n, line, "too long");
    if (line.size() < 4 || line[3] != ' ') f.fault(n, line, "no blank after the tag");
    static const std::set<std::string> tags = {
        "HI", "HN", "HA", "HP", "HS", "HD", "HC", "CT", "AF", "NM", "US", "SX", "BD", "TB", "BP", "DD", "TD", "DP",
        "FA", "MO", "FY", "MY", "OC", "OF", "CM", "AR", "ER", "WR", "MI", "ME", "HU", "WF", "HO", "WO", "MS", "MD",
        "PM", "ES", "DE", "PD", "DB", "EL", "SU", "DG", "WT", "MR", "DI", "AD", "CY", "ST", "ZC", "CN", "PH"};
    if (!tags.count(tag)) f.fault(n, line, "no tag of the format");
    kx::TransferLine l = kx::splitline(line);
    static const std::set<std::string> personrefs = {"FA", "MO", "FY", "MY", "OC", "HU", "WF"};
    static const std::set<std::string> familyrefs = {"OF", "HO", "WO"};
    if (personrefs.count(tag) || familyrefs.count(tag)) {
        if (l.lineref < 1) f.fault(n, line, "a reference to no record");
        (personrefs.count(tag) ? f.personrefs : f.familyrefs).insert(l.lineref);
    }
}

std::vector<std::string> formfaults(const std::string& bytes) {
    Form f;
    if (bytes.size() < 2 || bytes.compare(bytes.size() - 2, 2, "\r\n") != 0) return {"the file does not end in CR LF"};
    // Text values are copied byte for byte: a damaged text may hold any
    // byte, line feeds too, so only CR LF ends a line here.
    const std::vector<std::string> lines = kxt::crlflines(bytes);
    int level = 0;
    bool opens = false;
    for (size_t n = 0; n < lines.size(); ++n) {
        const std::string& line = lines[n];
        const int lv = line.empty() ? -1 : line[0] - '0';
        if (lv < 0 || lv > 3) {
            f.fault(n, line, "level not 0 to 3");
            continue;
        }
        if (lv > level + (opens ? 1 : 0)) f.fault(n, line, "deeper than the record it is in");
        if (lv == 0)
            recordline(f, n, lines.size() - 1, line);
        else
            fieldline(f, n, line);
        level = lv;
        opens = isstart(line);
    }
    for (long long r : f.personrefs)
        if (r > f.persons)
            f.faults.push_back("a reference to person " + std::to_string(r) + " of " + std::to_string(f.persons));
    for (long long r : f.familyrefs)
        if (r > f.families)
            f.faults.push_back("a reference to family " + std::to_string(r) + " of " + std::to_string(f.families));
    return f.faults;
}

// ---- the run ----

// The answers, then the keys that the questions asked again take when the
// INDX file is refused (an order question again, id order), the header
// ended with F1, no key during the walk, and one for the end.
void typeanswers(kx::State& st, uint8_t a) {
    const int which = a & 1 ? '1' : '2', order = a & 2 ? '1' : '2', mix = a & 4 ? 'y' : 'n';
    kx::typekeys(st.plat.con, {which, order});
    if (order == '1') kx::typekeys(st.plat.con, {' ', '2'});
    kx::typekeys(st.plat.con, {mix, kx::fkey(1), kx::keydelay(1 << 30), ' '});
}

bool saysfinished(const kx::State& st) { return kxt::rowtext(st, 25).find("Export Finished") != std::string::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DbBuilder db = damaged(data, size);
    const uint8_t options = byteat(data, size, 1);
    {
        kxf::InScratch here;
        kx::State st = kxf::freshstate();
        // Half of the inputs with every kind of information.
        st.infomask = options & 1 ? 255 : options;
        kxf::writefiles(db, st.set);
        typeanswers(st, byteat(data, size, 2));
        try {
            kx::exportfile(st);
        } catch (const kx::ScriptExhausted&) {
            // A refusal took the keys meant for later questions.
        }
        kx::closeall(st);
        const std::string xfer = kxf::transfername(st.set);
        const std::string out = kxt::readfile(xfer);
        // A refusal has shown its message and taken a key; what must never
        // be is a file cut short, or an export that says it finished
        // without its file.
        if (!out.empty())
            kxf::nofaults("the transfer file is not well formed:", formfaults(out));
        else if (saysfinished(st))
            kxf::finding("the export says it finished, and there is no transfer file");
        std::vector<std::string> names = kxf::databasenames(st.set);
        names.push_back(xfer);
        here.endofrun(names);
    }
    return 0;
}
