#include "gedcom/writetransfer.h"

#include <algorithm>
#include <cstring>

#include "db/records.h"
#include "forms/text.h"
#include "transfer/transfer.h"
#include "transfer/values.h"

namespace kx {

namespace {

class TransferOut {
public:
    TransferOut(OutputSink& sink, bool longlayout) : out_(sink), long_(longlayout) {}

    void header(const TransferModel& m);
    // Records from to to of the order, piece k of the file.
    void records(const TransferModel& m, size_t from, size_t to, PersonMaker& persons, int piece, int thread);
    void end();

private:
    OutputSink& out_;
    bool long_;
    Person name_;  // for the name text
    std::string text_;

    // Room for the longest line the format has but a comment line: a
    // level, a tag, a blank and 40 characters of name; with the line end.
    static constexpr size_t LINEROOM = 64;

    static char* end(char* p) {
        *p++ = '\r';
        *p++ = '\n';
        return p;
    }
    // A short form of the transfer file's own (transfer.h), as a line.
    template <class Form>
    void put(Form form) {
        out_.wrote(end(form(out_.room(LINEROOM))));
    }
    // A field line with its value at the width, blanks and all.
    void field(int level, const char* tag, std::string_view value, size_t width) {
        char* p = linehead(out_.room(width + 8), level, tag);
        const size_t n = std::min(value.size(), width);
        std::copy_n(value.data(), n, p);
        std::memset(p + n, ' ', width - n);
        out_.wrote(end(p + width));
    }
    void fieldif(int level, const char* tag, std::string_view value, size_t width) {
        if (!value.empty()) field(level, tag, value, width);
    }
    void dateif(int level, const char* tag, std::string_view digits) {
        if (!digits.empty()) field(level, tag, digits, 8);
    }
    // A birth or death date: the eight digits and the qualifier.
    void qualdate(int level, const char* tag, const DateLine& d) {
        if (!d.present()) return;
        char* p = linehead(out_.room(LINEROOM), level, tag);
        const size_t n = std::min<size_t>(d.digits.size(), 8);
        std::copy_n(d.digits.data(), n, p);
        p += n;
        *p++ = d.qual;
        out_.wrote(end(p));
    }
    void start(int level, const char* tag) {
        put([&](char* t) { return linehead(t, level, tag); });
    }
    void personref(int level, const char* tag, int n) {
        if (n > 0) put([&](char* t) { return personrefline(t, level, tag, n); });
    }
    void comment(int level, const CommentBlock& c) {
        for (size_t i = 0; i < c.lines().size(); ++i) {
            char* p = linehead(out_.room(c.lines()[i].size() + 8), level, i == 0 ? "CM" : "CT");
            std::copy_n(c.lines()[i].data(), c.lines()[i].size(), p);
            out_.wrote(end(p + c.lines()[i].size()));
        }
    }

    void person(const PersonRecord& p);
    void family(const FamilyRecord& f);
    void address(int level, const AddressRecord& a);
    void detail(int level, const DetailRecord& d);
};

void TransferOut::header(const TransferModel& m) {
    const HeaderRecord& h = m.header;
    out_.put(headerstart());
    out_.put("\r\n");
    // The count announced, else the persons written.
    const long hi = h.hashi
                        ? h.hi
                        : std::count_if(m.order.begin(), m.order.end(), [](const RecordPlace& r) { return !r.family; });
    put([&](char* t) { return numberline(t, 1, "HI", hi); });
    // The ten values in their six groups, each written at its own width; the
    // first value of a group that is not blank carries the group's tag and
    // each further one CT, as the header form is written.
    struct Group {
        const char* tag;
        int first, count;
    };
    static const Group GROUPS[] = {{"HN", 0, 1}, {"HA", 1, 3}, {"HP", 4, 1}, {"HS", 5, 1}, {"HD", 6, 1}, {"HC", 7, 3}};
    static const size_t WIDTHS[HEADERVALUES] = {30, 27, 27, 27, 14, 3, 3, 28, 35, 35};
    for (const Group& g : GROUPS) {
        const char* tag = g.tag;
        for (int i = g.first; i < g.first + g.count; ++i) {
            std::string_view v = h.v[i];
            if (v.empty() || v == "(000) 000-0000") continue;
            field(1, tag, v, WIDTHS[i]);
            tag = "CT";
        }
    }
}

void TransferOut::address(int level, const AddressRecord& a) {
    start(level, "AR");
    const int lv = level + 1;
    dateif(lv, "DB", a.db);
    dateif(lv, "DE", a.de);
    if (!a.line1.empty()) {
        field(lv, "AD", a.line1, 30);
        fieldif(lv, "CT", a.line2, 30);
    } else {
        fieldif(lv, "AD", a.line2, 30);
    }
    fieldif(lv, "CY", a.city, citywidth(long_));
    fieldif(lv, "ST", a.state, statewidth(long_));
    fieldif(lv, "ZC", a.zip, zipwidth(long_));
    if (long_) fieldif(lv, "CN", a.country, 16);
    if (a.hasphone) field(lv, "PH", a.phone, 14);
    comment(lv, a.cm);
}

void TransferOut::detail(int level, const DetailRecord& d) {
    static const char* const STARTS[] = {"ER", "WR", "MI", "ME"};
    start(level, STARTS[static_cast<int>(d.kind)]);
    const int lv = level + 1;
    dateif(lv, "DB", d.db);
    dateif(lv, "DE", d.de);
    switch (d.kind) {
    case DetailKind::Education:
        fieldif(lv, "EL", d.f[0], 8);
        fieldif(lv, "SU", d.f[1], 9);
        fieldif(lv, "SU", d.f[2], 9);
        fieldif(lv, "DG", d.f[3], 4);
        break;
    case DetailKind::Work: fieldif(lv, "WT", d.f[0], 30); break;
    case DetailKind::Military:
        fieldif(lv, "MR", d.f[0], 22);
        fieldif(lv, "ES", d.f[1], 8);
        break;
    case DetailKind::Medical:
        fieldif(lv, "DI", d.f[0], 22);
        fieldif(lv, "ES", d.f[1], 8);
        break;
    }
    comment(lv, d.cm);
    for (const AddressRecord& a : d.addrs) address(lv, a);
}

void TransferOut::person(const PersonRecord& p) {
    put([&](char* t) { return personstart(t, 0, p.id); });
    put([&](char* t) { return numberline(t, 1, "AF", p.af); });
    fit(p.surname, 20, name_.surname);
    fit(p.given, 30, name_.given);
    nametext(name_, text_);
    field(1, "NM", text_, 40);
    if (p.us) field(1, "US", "Y", 1);
    if (p.sex != 0) field(1, "SX", std::string_view(&p.sex, 1), 1);
    qualdate(1, "BD", p.bd);
    fieldif(1, "TB", p.tb, 4);
    fieldif(1, "BP", p.bp, 22);
    qualdate(1, "DD", p.dd);
    fieldif(1, "TD", p.td, 4);
    fieldif(1, "DP", p.dp, 22);
    if (p.fa > 0) put([&](char* t) { return personrefline(t, 1, "FA", p.fa, p.faq); });
    if (p.mo > 0) put([&](char* t) { return personrefline(t, 1, "MO", p.mo, p.moq); });
    personref(1, "FY", p.fy);
    personref(1, "MY", p.my);
    personref(1, "OC", p.oc);
    if (p.of > 0) put([&](char* t) { return familyrefline(t, 1, "OF", p.of); });
    comment(1, p.cm);
    for (const AddressRecord& a : p.addrs) address(1, a);
    for (const DetailRecord& d : p.details) detail(1, d);
}

void TransferOut::family(const FamilyRecord& f) {
    put([&](char* t) { return familystart(t, 0, f.id); });
    personref(1, "HU", f.hu);
    personref(1, "WF", f.wf);
    if (f.ho > 0) put([&](char* t) { return familyrefline(t, 1, "HO", f.ho); });
    if (f.wo > 0) put([&](char* t) { return familyrefline(t, 1, "WO", f.wo); });
    fieldif(1, "MS", f.ms, 12);
    dateif(1, "MD", f.md);
    fieldif(1, "PM", f.pm, 22);
    fieldif(1, "ES", f.es, 12);
    dateif(1, "DE", f.de);
    fieldif(1, "PD", f.pd, 22);
    comment(1, f.cm);
    for (const AddressRecord& a : f.addrs) address(1, a);
}

void TransferOut::records(const TransferModel& m, size_t from, size_t to, PersonMaker& persons, int piece, int thread) {
    for (size_t i = from; i < to; ++i) {
        const RecordPlace& r = m.order[i];
        const size_t index = static_cast<size_t>(r.index);
        if (r.family)
            family(m.families[index]);
        else
            person(persons.person(index, piece, thread));
    }
}

void TransferOut::end() {
    out_.put(endline());
    out_.put("\r\n");
}

}  // namespace

void writetransfer(const TransferModel& m, Layout layout, PersonMaker& persons, OutputSink& out, Workers& workers) {
    const bool longlayout = layout != Layout::Short;
    SinkPool pool;
    appendpiece(out, pool, [&](OutputSink& o) { TransferOut(o, longlayout).header(m); });
    // Pieces of records made side by side and written in their order.
    const size_t records = std::max<size_t>(1, workers.piecerecords);
    const size_t n = (m.order.size() + records - 1) / records;
    std::vector<std::unique_ptr<OutputSink>> pieces(n);
    persons.pieces(static_cast<int>(n));
    inorder(
        workers, static_cast<int>(n),
        [&](int k, int thread) {
            const size_t from = static_cast<size_t>(k) * records;
            pieces[static_cast<size_t>(k)] = pool.take();
            persons.begin(k, thread);
            TransferOut(*pieces[static_cast<size_t>(k)], longlayout)
                .records(m, from, std::min(m.order.size(), from + records), persons, k, thread);
        },
        [&](int k) {
            out.append(std::move(pieces[static_cast<size_t>(k)]), pool);
            persons.taken(k);
        },
        // Each piece's text waits in a buffer of its own until it is taken:
        // twice as many pieces as threads keep them as busy as four times
        // as many (measured from GEDCOM), and hold half the memory.
        2 * workers.threads());
    appendpiece(out, pool, [&](OutputSink& o) { TransferOut(o, longlayout).end(); });
    // The pieces still held go back to the pool before it goes.
    out.finish();
}

}  // namespace kx
