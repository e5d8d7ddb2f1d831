// Conversions between the values stored in the database records and their
// texts in the transfer file and on the screen: dates, phone numbers, names,
// a key's capital, and texts in capitals turned into mixed case.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "db/records.h"
#include "forms/text.h"  // digits: a number as its bare decimal digits

namespace kx {

// The capital of a key: its code with bits 5 and 7 cleared (code & 95).
// Turns "a"-"z" into "A"-"Z" and leaves Esc and the capitals alone; callers
// compare the result only with "Y", "N" and Esc.
int keycap(int key);

// ---- dates ----
struct DatePair {
    int16_t year = 0;  // 0 = unknown
    int16_t mmdd = 0;  // month * 100 + day; a part of 0 is unknown
};
// Eight characters YYYYMMDD with leading zeros; a part that is 0 or
// negative stays zeros ("00000000" = nothing known).
std::string datetext(int year, int mmdd);
// The same written from out on; returns its end. For the lines that carry
// a date among other characters: inline, a pair of digits at a time.
inline char* datetext(char* out, int year, int mmdd) {
    // Division and remainder keep the sign of mmdd, so a negative mmdd
    // gives no positive part and stays zeros. Parts of more digits than
    // their place keep their last digits.
    const int month = mmdd / 100, day = mmdd % 100;
    const unsigned y = year > 0 ? static_cast<unsigned>(year) % 10000 : 0;
    const unsigned m = month > 0 ? static_cast<unsigned>(month) % 100 : 0;
    const unsigned d = day > 0 ? static_cast<unsigned>(day) : 0;
    std::memcpy(out, &DIGITPAIRS[2 * (y / 100)], 2);
    std::memcpy(out + 2, &DIGITPAIRS[2 * (y % 100)], 2);
    std::memcpy(out + 4, &DIGITPAIRS[2 * m], 2);
    std::memcpy(out + 6, &DIGITPAIRS[2 * d], 2);
    return out + 8;
}
// The pair read back from a date text: the number in columns 1-4 is the
// year; the numbers in columns 5-6 and 7-8 make month * 100 + day. Numbers
// are read leniently, so blanks or a short text read as 0.
DatePair datevalue(std::string_view text);

// ---- phone numbers ----
// phonetext(const Address&) in db/records.h builds the 14-character phone
// text; phonevalue stores one into the address's phone field(s).
void phonevalue(Address& a, std::string_view text);

// ---- names ----
// The 40-character name text: the surname up to its end (its first blank
// that does not start a word), ",", a blank, the given names. A blank
// surname gives ", " and the given names.
std::string nametext(const Person& p);
// The same into t's storage, for the export's walk.
void nametext(const Person& p, std::string& t);
// The same into the NAMETEXTLEN characters at t; returns their end.
constexpr size_t NAMETEXTLEN = 40;
char* nametext(const Person& p, char* t);
// Fills surname and given names from a transfer line whose value starts in
// column 5: "GIVEN /SURNAME/", "SURNAME, GIVEN", or the whole value as the
// given names. A field that the form does not set keeps its value.
void namevalue(Person& p, std::string_view line);

// ---- mixed case ----
// The state of the mixed-case conversion below. casefirst is
// true only while a title-case conversion runs; caserun counts the capitals
// of the current run of letters, casenb the non-blank characters since the
// last full stop.
struct CaseState {
    bool casefirst = false;
    int caserun = 0;
    int casenb = 0;
};

// Both conversions work in a 133-character work text and change nothing
// at or after its first run of five blanks; only the capitals "A"-"Z" ever
// change, and a lower-case letter ends the conversion. Characters beyond
// the 133rd are never converted and are kept as they are.
//
// The case state is shared: titlecase starts it afresh, sentencecase goes
// on from where the last conversion left it, so a comment written over
// several lines reads as one running text. The comment writer calls
// resetcase at the start of each comment.
constexpr size_t CASEWORKLEN = 133;
// The first capital of every run of letters stays, the rest become lower
// case: JOHN PAUL gives John Paul.
std::string titlecase(CaseState& cs, std::string_view text);
// Only a capital that begins a run and is the first non-blank character of
// the text or after a full stop stays: HE WENT. HE SAT. gives He went. He sat.
std::string sentencecase(CaseState& cs, std::string_view text);
// Both counts to 0, as at the start of a comment.
void resetcase(CaseState& cs);

}  // namespace kx
