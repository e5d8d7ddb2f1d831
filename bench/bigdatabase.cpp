/*
 * Fills a database in one loop whose counter decides everything about a person, from name and
 * dates to attached records, by remainders alone. No clock or random source takes part, so equal
 * sizes repeat exactly. Each marriage sets the parents that the next children are attached to,
 * which makes the order of the persons matter.
 */
#include "bench/bigdatabase.h"

#include <cstdio>
#include <cstdlib>

#include "suite/defaults.h"

namespace kx {

Settings defaults() {
    Settings set;
    int line = 0;
    std::string fault;
    // A fault in the default text ends the program with status 1, so callers never get half-read
    // settings.
    if (!parsesettings(defaultsettings(), set, line, fault)) {
        std::fprintf(stderr, "default settings: %s\n", fault.c_str());
        std::exit(1);
    }
    return set;
}

DbBuilder bigdatabase(int persons) {
    DbBuilder db;
    // Zero means no couple yet, so persons 0 and 1 start without parents.
    int16_t father = 0, mother = 0;
    int made = 0;
    while (made < persons) {
        int i = made;
        int16_t p;
        char sex = i % 2 == 0 ? 'M' : 'F';
        // Persons 4 and 5 become children of 0 and 1, while 2 and 3 enter without parents.
        if (father && mother && i % 4 < 2)
            p = addchild(db, father, mother, "SURNAME" + std::to_string(i % 997), "GIVEN NAMES " + std::to_string(i),
                         sex);
        else
            p = addperson(db, "SURNAME" + std::to_string(i % 997), "GIVEN NAMES " + std::to_string(i), sex);
        ++made;
        editperson(db, p, [&](Person& r) {
            r.byear = static_cast<int16_t>(1800 + i % 200);
            // Month times 100 plus day: i = 30 gives 703. Days stop at 28, so they exist in every
            // month.
            r.bmmdd = static_cast<int16_t>(100 * (1 + i % 12) + 1 + i % 28);
            if (i % 3 == 0) r.dyear = static_cast<int16_t>(1850 + i % 150);
        });
        if (i % 5 == 0) addplaces(db, ofperson(p), "BIRTH PLACE " + std::to_string(i), "DEATH PLACE");
        if (i % 10 == 0) addcomment(db, ofperson(p), "A SHORT NOTE ON THIS PERSON, NUMBER " + std::to_string(i) + ".");
        if (i % 64 == 0)
            addcomment(db, ofperson(p),
                       "A LONGER NOTE THAT RUNS OVER SEVERAL COMMENT RECORDS, SO THAT THE COMMENT WRITER HAS TO "
                       "JOIN PIECES AND CUT LINES AT BLANKS.");
        if (i % 16 == 1) addeducation(db, p, "COLLEGE", "HISTORY", "LATIN", "BA", {1820, 900}, {1824, 600});
        if (i % 16 == 3) {
            int16_t w = addwork(db, p, "CLERK", {1830, 0}, {1860, 0});
            // This address hangs on the work record, not on the person.
            if (i % 64 == 3) addaddress(db, ofrecord(db, w), "1 OFFICE ROW", "", "BOSTON", "MA", "02109");
        }
        if (i % 32 == 5) addmilitary(db, p, "INFANTRY", "SGT", {1861, 0}, {1865, 0});
        if (i % 32 == 7) addmedical(db, p, "FEVER", "1870");
        if (i % 10 != 9)
            addaddress(db, ofperson(p), std::to_string(i) + " MAIN STREET", "", "SPRINGFIELD", "MA", "01101",
                       "413-555-" + std::to_string(1000 + i % 9000));
        // Every second pair of persons marries; their children follow.
        if (sex == 'F' && i % 4 == 1) {
            // Relies on ids being consecutive: the man was added just before this woman.
            father = static_cast<int16_t>(p - 1);
            mother = p;
            int16_t fam = addfamily(db, father, mother, {static_cast<int16_t>(1820 + i % 100), 601});
            if (i % 16 == 1) addplaces(db, offamily(fam), "CHURCH " + std::to_string(i), "");
        }
    }
    makeindex(db);
    return db;
}

}  // namespace kx
