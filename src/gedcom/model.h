// The records of a transfer file as both directions of the GEDCOM bridge
// hold them: read from a transfer file and written to GEDCOM, or built
// from GEDCOM and written as a transfer file.
//
// Texts are code page 437 bytes without the trailing blanks of their
// fixed width (the writer of the transfer file pads them again); an empty
// text is a line that is not there, as the export leaves out blank
// fields. They are views: into the transfer file's bytes, or into the
// model's arenas for texts made while reading, so the model and what it
// was read from must live together.
//
// The records are plain values in flat arrays: a record's comment lines,
// addresses and detail records are spans of items side by side in an
// arena, so that a file of tens of thousands of records is not as many
// small allocations of its own.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gedcom/arena.h"

namespace kx {

// A record's text in 8 bytes, half of a string_view: tens of thousands of
// records hold a dozen texts each, in memory the system hands out as fresh
// pages it must clear first, so that their size is time as well as
// memory. The bytes' address takes the low 48 bits (all that a user-space
// address uses on the machines this runs on), the length the high 16. A
// text too long for that (a hand-made line of 64 KiB), or at an address
// beyond 48 bits, is a view kept aside for the rest of the process and
// pointed to instead.
class Text {
public:
    Text() = default;
    Text(std::string_view s) {
        const uint64_t at = reinterpret_cast<uintptr_t>(s.data());
        if (s.size() < ASIDE && at <= ADDRESS)
            bits_ = at | static_cast<uint64_t>(s.size()) << 48;
        else
            bits_ = reinterpret_cast<uintptr_t>(keptaside(s)) | ASIDE << 48;
    }
    Text(const char* s) : Text(std::string_view(s)) {}
    std::string_view view() const {
        const uint64_t n = bits_ >> 48;
        const char* at = reinterpret_cast<const char*>(static_cast<uintptr_t>(bits_ & ADDRESS));
        if (n != ASIDE) return {at, static_cast<size_t>(n)};
        return *reinterpret_cast<const std::string_view*>(at);
    }
    operator std::string_view() const { return view(); }
    const char* data() const { return view().data(); }
    size_t size() const { return view().size(); }
    bool empty() const { return view().empty(); }

private:
    static constexpr uint64_t ADDRESS = (uint64_t(1) << 48) - 1;
    static constexpr uint64_t ASIDE = 0xffff;  // the length that says the text is kept aside
    uint64_t bits_ = 0;
    // A lasting copy of the view (not of its bytes), safe from any thread.
    static const std::string_view* keptaside(std::string_view s);
};
static_assert(sizeof(Text) == 8, "a record's text is one word");

// The lines of one comment: the CM line's value, then each CT line's, as
// they stand, blanks and all. The span is the block's base, not a member,
// so that the line number takes the room the span leaves after its count
// (a base's padding is used, a member's is not): every record and address
// holds a block, in 16 bytes instead of 24.
struct CommentBlock : Span<Text> {
    int line = 0;  // of the CM line
    Span<Text>& lines() { return *this; }
    const Span<Text>& lines() const { return *this; }
};
static_assert(sizeof(CommentBlock) == 16, "a comment block is two words");

// A date of eight digits YYYYMMDD, zeros where a part is unknown; empty
// when the line is not there.
struct DateLine {
    Text digits;
    char qual = ' ';  // the qualifier character of birth and death dates
    bool present() const { return !digits.empty(); }
};

// The fields of the records are ordered so that no padding falls between
// them: each byte of a record is one of the pages that fill up with them.
struct AddressRecord {
    Text db, de;  // its own dates
    Text line1, line2, city, state, zip, country;
    Text phone;
    CommentBlock cm;
    int line = 0;
    bool hasphone = false;  // a phone line, even a blank one (Long layout)
};

enum class DetailKind : uint8_t { Education, Work, Military, Medical };

struct DetailRecord {
    Text db, de;
    // Education: level, subject1, subject2, degree; work: title; military:
    // record text, end status; medical: diagnosis, end status.
    Text f[4];
    CommentBlock cm;
    Span<AddressRecord> addrs;
    int line = 0;
    DetailKind kind = DetailKind::Education;
};
// How many texts a kind has.
int fieldcount(DetailKind k);

// Person and family numbers are the records' transfer ids; 0 is none.
struct PersonRecord {
    long af = 0;  // the sender's own id
    Text surname, given;
    DateLine bd, dd;
    Text tb, td;  // four digits
    Text bp, dp;
    CommentBlock cm;
    Span<AddressRecord> addrs;
    Span<DetailRecord> details;  // in the order written: education, work, military, medical
    int line = 0;
    int id = 0;
    int fa = 0, mo = 0, fy = 0, my = 0, oc = 0, of = 0;
    bool hasaf = false;
    bool us = false;
    char sex = 0;  // 0: no sex line
    char faq = ' ', moq = ' ';
};

struct FamilyRecord {
    Text ms, md, pm, es, de, pd;
    CommentBlock cm;
    Span<AddressRecord> addrs;
    int line = 0;
    int id = 0;
    int hu = 0, wf = 0, ho = 0, wo = 0;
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

// Records that stay where their readers made them, in the readers' arenas,
// and are reached by number through a table of where each one is: readers
// on several threads each make their own, and putting them together in
// order is a matter of the table, not of copying the records.
template <class T>
class Records {
public:
    size_t size() const { return at_.size(); }
    bool empty() const { return at_.empty(); }
    T& operator[](size_t i) { return *at_[i]; }
    const T& operator[](size_t i) const { return *at_[i]; }
    void reserve(size_t n) { at_.reserve(n); }
    void add(T* r) { at_.push_back(r); }
    void append(const Records& more) { at_.insert(at_.end(), more.at_.begin(), more.at_.end()); }
    // n places, each to be set once its record is made.
    void places(size_t n) { at_.assign(n, nullptr); }
    void set(size_t i, T* r) { at_[i] = r; }

    template <class R>
    struct Iter {
        T* const* at;
        R& operator*() const { return **at; }
        Iter& operator++() {
            ++at;
            return *this;
        }
        bool operator!=(const Iter& o) const { return at != o.at; }
    };
    Iter<T> begin() { return {at_.data()}; }
    Iter<T> end() { return {at_.data() + at_.size()}; }
    Iter<const T> begin() const { return {at_.data()}; }
    Iter<const T> end() const { return {at_.data() + at_.size()}; }

private:
    BigVector<T*> at_;
};

// What the plan of a GEDCOM file needs of a person read from a transfer
// file, and where the person's lines are, to read it whole when it is
// written: the whole records of tens of thousands of persons, held at
// once, took most of a conversion's fresh memory, which costs more than
// looking through their lines twice.
struct PersonLinks {
    int line = 0;  // of its record line
    int id = 0;
    int fa = 0, mo = 0, fy = 0, my = 0, oc = 0, of = 0;
    uint32_t from = 0, to = 0;  // its lines in the transfer file's bytes
    // Where what reading its lines reports goes among what the reading of
    // the file reported: before the item of that index. (Memory runs out
    // long before 2^32 losses.)
    uint32_t lossat = 0;
};

// Where a record stands in the file: persons and families interleave, a
// family following the person that first named it.
struct RecordPlace {
    bool family = false;
    int index = 0;  // into persons or families
};

struct TransferModel {
    HeaderRecord header;
    // Read from a transfer file: its bytes, and its persons' links (each
    // person is read whole as it is written, see rereadperson).
    std::string_view bytes;
    BigVector<PersonLinks> persons;
    Records<FamilyRecord> families;
    BigVector<RecordPlace> order;
    // Read from a transfer file: the record each number names, an index
    // into persons or families (-1 for none), 0 ... 32767; of a number
    // used twice, the later record.
    BigVector<int> personof, familyof;
    Layout layout = Layout::Unknown;
    // Where the records' texts and spans live: one arena for each reader
    // that filled the model, so that readers working side by side never
    // share one.
    std::vector<std::unique_ptr<Arena>> arenas;
    Arena& newarena() {
        arenas.push_back(std::make_unique<Arena>());
        return *arenas.back();
    }
};

}  // namespace kx
