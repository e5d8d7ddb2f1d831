// State of one import: the bases and running counts of the three database
// files, the record being built, the current owner of sub-records and the
// current line of the transfer file. Everything here is set afresh by each
// import; marrlimit, marrtable (the family table) and the header values
// live in State because they outlast one import.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "db/records.h"
#include "transfer/linereader.h"

namespace kx {

// A new record starts as a copy of its kind's blank template, made once
// per import, into storage that the next record of the kind reuses: a
// builder of one kind never runs inside another of its kind, so building
// a record decodes and allocates nothing.
struct ReadyRecords {
    Person blankperson;
    Family blankfamily;
    Places blankplaces;
    Comment blankcomment;
    Detail blankdetail;    // of no kind yet: every text blank
    Address blankaddress;  // in the layout of the ADDR file opened

    Person person;
    Family family;
    Places places;
    Comment comment;
    Detail detail;
    Address address;
    Comment othercomment;  // an earlier record of the chain, relinked
    Address otheraddress;
};

// How the records are shared out over threads: over how many (0: as the
// file's size and the machine give it), in pieces of at least how many
// bytes (0: the default). Tests set both to take the threads' path with
// small files; an import keeps them from the one before.
struct ImportSharing {
    int threads = 0;
    size_t piecebytes = 0;
};

struct ImportState {
    // reccount of each file when it was opened; a new person with transfer
    // id n becomes person namebase + n.
    int16_t namebase = 0;
    int16_t addrbase = 0;
    int16_t miscbase = 0;
    // The highest ADDR and MISC ids allocated so far.
    int16_t addrcount = 0;
    int16_t misccount = 0;
    int16_t maxperson = 0;  // highest person id written
    int16_t curperson = 0;  // person id of the person record most recently begun

    bool prtunproc = false;  // unprocessed lines go to the printer
    int16_t NAMECNT = 0;     // persons announced by the header (HI)

    // The level the sub-lines of the record being built must have.
    int reclevel = 0;
    // The owner given to the next address, comment, places or chained record.
    uint8_t curowntype = 0;
    int16_t curownid = 0;

    // Birth and death place of the person being built, marriage and end
    // place of the family being built: 22 characters each.
    FixedText<22> bplace, dplace, mplace, eplace;

    TransferLine line;  // the current line, as the line reader left it
    ReadyRecords rec;

    // Marriage numbers 0 to marrlimit + 1 that a provisional family id was
    // written for (OF, HO, WO): the fix-up can be skipped only when each of
    // them already names its family.
    std::vector<uint8_t> marrrefs;
    // Person ids 0 to 32767 whose person record this import wrote, and
    // those that a person link (FA, MO, FY, MY, OC, HU, WF) named.
    std::vector<uint8_t> personmade;
    std::vector<uint8_t> personrefs;
    // The MISC ids of every family record this import wrote, in file order:
    // a marriage number that two FI records gave leaves only the later one
    // in marrtable, and the earlier one's links need the fix-up as much.
    std::vector<int16_t> familiesmade;

    ImportSharing sharing;
    // The pieces the records were built in on several threads; 0 when they
    // were built on one.
    int piecesbuilt = 0;
};

}  // namespace kx
