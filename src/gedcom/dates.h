// Dates between the eight digits of the transfer file (YYYYMMDD, zeros
// for an unknown part) and GEDCOM's date values.
//
// A date GEDCOM can state is written as it states it: "12 MAR 1850",
// "MAR 1850", "1850". Any other (a day and month without a year, a month
// above 12, a day the month does not have, a day without its month) is a
// date phrase that reads back exactly: "(25 DEC)", "(DEC)", or the eight
// digits, "(18501399)". Periods of records that run from one date to
// another are "FROM a TO b", or a phrase "(FROM 25 DEC TO 1860)" when a
// part cannot be stated.
#pragma once
#include <string>
#include <string_view>

namespace kx {

// True when GEDCOM can state the date of the digits.
bool stateabledate(std::string_view digits);
// The GEDCOM date of the digits, or empty when GEDCOM cannot state it.
std::string gedcomdate(std::string_view digits);
// The DATE value of one date: the GEDCOM date or a phrase.
std::string datevalueof(std::string_view digits);
// The DATE value of a period from db to de, either of them empty.
std::string periodvalueof(std::string_view db, std::string_view de);
// The same two written from out on, which has DATEROOM characters (the
// longest, "FROM 31 DEC 1850 TO 31 DEC 1866", has 31); each returns its end.
constexpr size_t DATEROOM = 32;
char* datevalueof(char* out, std::string_view digits);
char* periodvalueof(char* out, std::string_view db, std::string_view de);

// How a date was read back.
enum class DateRead : unsigned char {
    Exact,    // as stated, or a phrase of this program's own
    About,    // ABT: the date with its uncertainty
    Changed,  // carried nearly: before, after, between, estimated,
              // calculated, interpreted, dual years, another calendar
    None,     // no date could be read from it
};

struct SingleDate {
    std::string digits;  // eight digits; empty when none was read
    DateRead how = DateRead::None;
};
// A date value read as one date: the first date of a range or a period.
SingleDate readdatevalue(std::string_view value);

struct PeriodDate {
    std::string db, de;  // either may be empty
    DateRead how = DateRead::None;
};
// A date value read as a period: FROM and TO, BET and AND, or one date
// taken as its beginning.
PeriodDate readperiodvalue(std::string_view value);

}  // namespace kx
