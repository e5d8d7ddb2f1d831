// The forms this program gives in GEDCOM to what GEDCOM has no tag of its
// own for, shared by the writer and the reader so that each reads back what
// the other wrote. All of them are standard GEDCOM structures, or
// extensions that Gramps reads without complaint, with texts a reader of
// the file understands.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "gedcom/model.h"

namespace kx {

// HEAD.SOUR.
constexpr const char* PRODUCT = "KELGED";
// The note of a family made only to hold children whose parents have no
// couple record; such a family is not made into a couple record again.
constexpr const char* MADEFAMILYNOTE = "Made for the children of these parents, who have no couple record.";
// The date qualifiers that GEDCOM has no modifier for, as notes of the
// birth or death event ("uncertain" only where ABT cannot be written).
constexpr const char* DATEUNCERTAIN = "Date uncertain";
constexpr const char* DATECERTAIN = "Date certain";
// Lines of the header note that give the address layout; longer than any
// header comment line, so never taken for one.
constexpr const char* LONGLAYOUTLINE = "Addresses in the Long layout of the KELDORA address file.";
constexpr const char* SHORTLAYOUTLINE = "Addresses in the Short layout of the KELDORA address file.";
// The line of the header note for a count of persons that is not the
// number of persons in the file (an export from a damaged index).
std::string countline(long persons);
// The count of such a line; -1 for any other line.
long countofline(std::string_view line);
// FACT types.
constexpr const char* USFLAGTYPE = "US flag";
constexpr const char* SEXCODETYPE = "Sex code";
// EVEN types of the military and medical records, as Gramps names its own
// event types.
constexpr const char* MILITARYTYPE = "Military Service";
constexpr const char* MEDICALTYPE = "Medical Information";
// The family event of a marriage's end that is not a divorce.
constexpr const char* MARRIAGEENDTYPE = "End of marriage";
// ASSO ... RELA of a parent's children listed in order.
constexpr const char* CHILDRELATION = "Child";

// The RESI type of an address of an education, work, military or medical
// record; it stands right after that record's event.
const char* addresstype(DetailKind k);
// The GEDCOM tag of a kind's event (EDUC, OCCU, EVEN).
const char* detailtag(DetailKind k);

// The texts of a record with several, in one event value: "COLLEGE / LAW /
// HISTORY / LLB", empty ones kept as empty places except at the end.
std::string joinslots(const std::vector<std::string>& slots);
std::vector<std::string> splitslots(std::string_view value, size_t count);

// A time of four digits as "09:30", and back (hours and minutes of
// "9:30", "09:30:15" ...); empty when the text is not a time.
std::string timeform(std::string_view digits);
std::string timedigits(std::string_view gedcomtime);

}  // namespace kx
