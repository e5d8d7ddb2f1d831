// The records of a transfer file as both directions of the GEDCOM bridge
// hold them: read from a transfer file and written to GEDCOM, or built
// from GEDCOM and written as a transfer file.
//
// Texts are code page 437 bytes without the trailing blanks of their
// fixed width (the writer of the transfer file pads them again); an empty
// text is a line that is not there, as the export leaves out blank
// fields. They are views: into the transfer file's bytes, or into the
// model's own store for texts made while reading GEDCOM, so the model and
// what it was read from must live together.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "gedcom/arena.h"

namespace kx {

using Text = std::string_view;

// Storage for texts made on the way (converted to code page 437, cut):
// each is kept whole and never moves, so views of it stay valid.
class TextStore {
public:
    Text keep(std::string_view s);
    Text keep(std::string&& s);

private:
    std::deque<std::string> held_;
};

// The lines of one comment: the CM line's value, then each CT line's, as
// they stand, blanks and all.
struct CommentBlock {
    int line = 0;  // of the CM line
    std::vector<Text> lines;
    bool empty() const { return lines.empty(); }
};

// A date of eight digits YYYYMMDD, zeros where a part is unknown; empty
// when the line is not there.
struct DateLine {
    Text digits;
    char qual = ' ';  // the qualifier character of birth and death dates
    bool present() const { return !digits.empty(); }
};

struct AddressRecord {
    int line = 0;
    Text db, de;  // its own dates
    Text line1, line2, city, state, zip, country;
    bool hasphone = false;  // a phone line, even a blank one (Long layout)
    Text phone;
    CommentBlock cm;
};

enum class DetailKind : uint8_t { Education, Work, Military, Medical };

struct DetailRecord {
    int line = 0;
    DetailKind kind = DetailKind::Education;
    Text db, de;
    // Education: level, subject1, subject2, degree; work: title; military:
    // record text, end status; medical: diagnosis, end status.
    Text f[4];
    CommentBlock cm;
    std::vector<AddressRecord> addrs;
};
// How many texts a kind has.
int fieldcount(DetailKind k);

// Person and family numbers are the records' transfer ids; 0 is none.
struct PersonRecord {
    int line = 0;
    int id = 0;
    long af = 0;  // the sender's own id
    bool hasaf = false;
    Text surname, given;
    bool us = false;
    char sex = 0;  // 0: no sex line
    DateLine bd, dd;
    Text tb, td;  // four digits
    Text bp, dp;
    int fa = 0, mo = 0, fy = 0, my = 0, oc = 0, of = 0;
    char faq = ' ', moq = ' ';
    CommentBlock cm;
    std::vector<AddressRecord> addrs;
    std::vector<DetailRecord> details;  // in the order written: education, work, military, medical
};

struct FamilyRecord {
    int line = 0;
    int id = 0;
    int hu = 0, wf = 0, ho = 0, wo = 0;
    Text ms, md, pm, es, de, pd;
    CommentBlock cm;
    std::vector<AddressRecord> addrs;
};

// The ten values of the header form as the import fills them: submitter,
// three address lines, phone, source and destination codes, three comment
// lines. Index 0 is the submitter.
constexpr int HEADERVALUES = 10;
struct HeaderRecord {
    bool present = false;
    long hi = 0;  // the count announced
    bool hashi = false;
    Text v[HEADERVALUES];
};

enum class Layout : uint8_t { Unknown, Short, Long };

// Where a record stands in the file: persons and families interleave, a
// family following the person that first named it.
struct RecordPlace {
    bool family = false;
    int index = 0;  // into persons or families
};

struct TransferModel {
    HeaderRecord header;
    BigVector<PersonRecord> persons;
    BigVector<FamilyRecord> families;
    std::vector<RecordPlace> order;
    Layout layout = Layout::Unknown;
    TextStore store;
};

}  // namespace kx
