// Transfer files written as GEDCOM: the forms other programs rely on, and
// every line that would not come back as it stands reported with its line.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "gedcom/kelged.h"
#include "testkit.h"

using namespace kx;

namespace {

struct Written {
    bool ok = false;
    std::vector<std::string> lines;
    Losses losses;
    InputError err;
};

Written toged(std::initializer_list<std::string> transfer) {
    std::string bytes;
    for (const std::string& l : transfer) bytes += l + "\r\n";
    Written w;
    OutputSink out;
    GedcomCounts c;
    w.ok = togedcom(bytes, "1 JAN 2000", out, w.losses, c, w.err);
    w.lines = kxt::crlflines(std::string(out.text()));
    return w;
}

bool has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string padded(const std::string& s, size_t w) { return s + std::string(w - s.size(), ' '); }

}  // namespace

TEST(GedcomWriting, TheFormsOtherProgramsReadSilently) {
    Written w = toged({"0HH", "1HI 1 ", "1HN " + padded("@HOME", 30), "0@1@II", "1AF 4 ",
                       "1NM " + padded("O'NEIL@, SEAN", 40), "1BD 18500000!", "1AR ",
                       "2AD " + padded("12 MAIN ST, APT 3", 30), "2CY " + padded("CORK", 15), "2ST EIRE", "2ZC 12345",
                       "2PH 001-222-3333  ", "0ND "});
    ASSERT_TRUE(w.ok) << w.err.message;
    EXPECT_TRUE(w.losses.items.empty()) << reporttext(w.losses, "the file");
    EXPECT_TRUE(has(w.lines, "1 CHAR UTF-8"));
    EXPECT_TRUE(has(w.lines, "2 FORM LINEAGE-LINKED"));
    // "@" in a value is doubled, so that no reader takes it for a pointer.
    EXPECT_TRUE(has(w.lines, "1 NAME @@HOME"));
    EXPECT_TRUE(has(w.lines, "1 NAME SEAN /O'NEIL@@/"));
    EXPECT_TRUE(has(w.lines, "1 RIN 4"));
    // A certain date: the date, and the qualifier as a note of the event.
    EXPECT_TRUE(has(w.lines, "2 DATE 1850"));
    EXPECT_TRUE(has(w.lines, "2 NOTE Date certain"));
    // The free-form address has only the parts without a comma: a reader
    // that checks it against the structured parts finds each of them.
    const std::vector<std::string> resi = {
        "1 RESI",      "2 ADDR CORK", "3 CONT EIRE",  "3 CONT 12345",       "3 ADR1 12 MAIN ST, APT 3",
        "3 CITY CORK", "3 STAE EIRE", "3 POST 12345", "2 PHON 001-222-3333"};
    EXPECT_NE(std::search(w.lines.begin(), w.lines.end(), resi.begin(), resi.end()), w.lines.end());
    EXPECT_TRUE(has(w.lines, "2 CONT Addresses in the Short layout of the KELDORA address file.") ||
                has(w.lines, "1 NOTE Addresses in the Short layout of the KELDORA address file."));
}

TEST(GedcomWriting, WhatCannotComeBackIsReportedWithItsLine) {
    Written w = toged({"0HH",                                    // 1
                       "1HI 3 ",                                 // 2: two persons follow
                       "1XX UNKNOWN HEADER LINE",                // 3
                       "0@1@II",                                 // 4
                       "1AF 1 ",                                 // 5
                       "1NM " + padded("A, B", 40),              // 6
                       "1FA @9@ ",                               // 7: no person 9
                       "1OF @M4@",                               // 8: no family 4
                       "1SX M",                                  // 9
                       "3DB 18500000",                           // 10: too deep
                       "1WR ",                                   // 11
                       "2WT " + padded("CARTER / CARRIER", 30),  // 12
                       "1MI ",                                   // 13
                       "2MR " + padded("ARMY / NAVY", 22),       // 14: " / " in a record of two texts
                       "2ES SGT     ",                           // 15
                       "1CM A BELL \x07 IN THE TEXT",            // 16
                       "0@2@II",                                 // 17
                       "1AF 2 ",                                 // 18
                       "1NM " + padded("C, D", 40),              // 19
                       "1FY @1@",                                // 20: a sibling who is not a child of the same parent
                       "0ND ",                                   // 21
                       "1NM AFTER THE END"});                    // 22
    ASSERT_TRUE(w.ok) << w.err.message;
    auto at = [&](int line, const std::string& what) {
        return std::any_of(w.losses.items.begin(), w.losses.items.end(),
                           [&](const Loss& l) { return l.line == line && l.what.find(what) != std::string::npos; });
    };
    // The sender's count of three goes along, though the file has two.
    EXPECT_FALSE(at(1, "person count of the header")) << reporttext(w.losses, "f");
    EXPECT_TRUE(has(w.lines, "1 NOTE The sending export counted 3 persons."));
    EXPECT_TRUE(at(3, "line the transfer format does not hold there"));
    EXPECT_TRUE(at(4, "reference to a person not in the file"));
    EXPECT_TRUE(at(4, "reference to a family not in the file"));
    EXPECT_TRUE(at(10, "line the transfer format does not hold there"));
    EXPECT_TRUE(at(13, "texts of a record"));
    EXPECT_FALSE(at(11, "texts of a record"));  // a work title of one text may hold " / "
    EXPECT_TRUE(at(16, "control character"));
    EXPECT_TRUE(at(17, "younger sibling through the father"));
    EXPECT_TRUE(at(22, "line after the end line"));
}

// A person's lines are read whole only as it is written, on whichever
// thread writes it: cut into tiny pieces on three threads, a file gives
// what it gives on one, and what its persons' lines lose is reported once,
// with its line.
TEST(GedcomWriting, PersonsReadAgainAsTheyAreWrittenGiveWhatOneReadingGives) {
    std::string bytes = "0HH\r\n1HI 12 \r\n";
    for (int i = 1; i <= 12; ++i) {
        const std::string n = std::to_string(i);
        bytes += "0@" + n + "@II\r\n1AF " + n + " \r\n1NM " + padded("NAME" + n + ", GIVEN", 40) + "\r\n";
        if (i > 2) bytes += "1FA @" + std::to_string((i - 1) / 2 * 2 - 1) + "@ \r\n";
        bytes += "1BD 1850030" + std::to_string(i % 10) + " \r\n1BP " + padded("A PLACE OF BIRTH", 22) +
                 (i == 5 ? "AND MORE" : "") + "\r\n";
        bytes += "1CM A COMMENT ON PERSON " + n + "\r\n1CT THAT GOES ON" + (i == 7 ? " \x07" : "") + "\r\n";
        bytes += "1AR \r\n2AD " + padded(n + " MAIN ST", 30) + "\r\n2CY " + padded("CORK", 15) +
                 "\r\n2CM AN ADDRESS\r\n";
        if (i % 3 == 0)
            bytes += "1WR \r\n2WT " + padded("CARTER", 30) + "\r\n2AR \r\n3AD " + padded("THE YARD", 30) + "\r\n";
        if (i % 4 == 0) bytes += "1ER \r\n2EL " + padded("SCHOOL", 12) + "\r\n";
    }
    bytes += "0ND \r\n";
    auto write = [&](Workers& workers) {
        Written w;
        OutputSink out;
        GedcomCounts c;
        w.ok = togedcom(bytes, "1 JAN 2000", out, w.losses, c, w.err, workers);
        w.lines = kxt::crlflines(std::string(out.text()));
        return w;
    };
    Workers alone(1), three(3);
    three.piecebytes = 64;
    three.piecerecords = 1;
    const Written one = write(alone), pieces = write(three);
    ASSERT_TRUE(one.ok) << one.err.message;
    ASSERT_TRUE(pieces.ok) << pieces.err.message;
    EXPECT_EQ(pieces.lines, one.lines);
    EXPECT_EQ(reporttext(pieces.losses, "f"), reporttext(one.losses, "f"));
    EXPECT_TRUE(has(one.lines, "1 NAME GIVEN /NAME12/"));
    EXPECT_TRUE(has(one.lines, "3 ADR1 THE YARD"));
    auto count = [&](const std::string& what) {
        return std::count_if(one.losses.items.begin(), one.losses.items.end(),
                             [&](const Loss& l) { return l.what.find(what) != std::string::npos; });
    };
    EXPECT_EQ(count("place"), 1) << reporttext(one.losses, "f");
    EXPECT_EQ(count("control character"), 1) << reporttext(one.losses, "f");
}

// What a person's lines lose is found only as the person is written, long
// after the header and the families were read, yet it is listed where the
// file has it: among what the other records' lines lose, in the file's
// order, before what the checks of the links find, and in the summary's
// kinds in the order they are first met.
TEST(GedcomWriting, WhatPersonsLoseIsListedWhereTheFileHasIt) {
    const std::vector<std::string> file = {"0HH",                                        // 1
                                           "1XX UNKNOWN HEADER LINE",                    // 2
                                           "0@M1@FI",                                    // 3
                                           "1HU @1@",                                    // 4
                                           "1MS " + padded("MARRIED", 12) + "LONG AGO",  // 5
                                           "0@1@II",                                     // 6
                                           "1NM " + padded("A, B", 40),                  // 7
                                           "1BP " + padded("A PLACE", 22) + "FAR AWAY",  // 8
                                           "1FA @9@Z",  // 9: no person 9, no qualifier Z
                                           "1OF @M1@",  // 10
                                           "0@M2@FI",   // 11
                                           "1WF @2@",   // 12
                                           "1ES " + padded("DIVORCED", 12) + "AT LAST",  // 13
                                           "0@2@II",                                     // 14
                                           "1NM " + padded("C, D", 40),                  // 15
                                           "1YY A LINE OF NO KIND",                      // 16
                                           "1OF @M2@",                                   // 17
                                           "0ND "};
    std::string bytes;
    for (const std::string& l : file) bytes += l + "\r\n";
    for (int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        Workers workers(threads);
        workers.piecebytes = 32;
        workers.piecerecords = 1;
        Losses losses;
        InputError err;
        OutputSink out;
        GedcomCounts c;
        ASSERT_TRUE(togedcom(bytes, "1 JAN 2000", out, losses, c, err, workers)) << err.message;
        const std::vector<std::string> summary = summarylines(losses);
        ASSERT_GE(summary.size(), 2u) << reporttext(losses, "f");
        EXPECT_EQ(summary[0], "cut to width: 3 (1 marriage status, 1 place, 1 end status)");
        // The families come before their persons: the check of the record
        // order, made beside the writing, reports it after what the lines
        // lose and before what writing the header finds.
        EXPECT_EQ(summary[1], "changed: 3 (1 qualifier, 1 record order, 1 person count of the header (HI))");
        std::vector<std::string> report;
        for (const Loss& l : losses.items) report.push_back(std::to_string(l.line) + " " + l.what);
        const std::vector<std::string> reading = {"2 line the transfer format does not hold there",
                                                  "5 marriage status",
                                                  "8 place",
                                                  "9 qualifier",
                                                  "13 end status",
                                                  "16 line the transfer format does not hold there"};
        // What reading the lines gives comes first, in the file's order;
        // what the checks of the links and the writing find follows.
        ASSERT_GE(report.size(), reading.size()) << reporttext(losses, "f");
        EXPECT_EQ(std::vector<std::string>(report.begin(), report.begin() + 6), reading) << reporttext(losses, "f");
    }
}

// A record holds its texts in a word each, their length in 16 bits; a
// line of a hand-made file may be longer, around that limit and beyond.
TEST(GedcomWriting, ACommentLineOfAnyLengthIsWrittenWhole) {
    for (size_t n : {size_t(65534), size_t(65535), size_t(65536), size_t(70000)}) {
        SCOPED_TRACE(n);
        std::string text(n, 'A');
        for (size_t i = 0; i < n; i += 97) text[i] = 'B';
        Written w = toged({"0@1@II", "1NM " + padded("A, B", 40), "1CM " + text, "0ND "});
        ASSERT_TRUE(w.ok) << w.err.message;
        std::string note;
        for (const std::string& l : w.lines) {
            if (l.rfind("1 NOTE ", 0) == 0 && note.empty())
                note = l.substr(7);
            else if (l.rfind("2 CONC ", 0) == 0 && !note.empty())
                note += l.substr(7);
        }
        EXPECT_EQ(note, text);
    }
}

// A damaged chain of younger siblings that leads back into itself ends
// where it comes round again, whether it is short or long (a long one is
// walked with a table of the persons).
TEST(GedcomWriting, AChainOfChildrenThatComesRoundEndsThere) {
    for (int n : {3, 16, 17, 40}) {
        SCOPED_TRACE(n);
        // The eldest is the last in the file, each younger one before it;
        // the youngest's younger sibling is the second eldest again.
        const std::string eldest = "1OC @" + std::to_string(n + 2) + "@";
        std::vector<std::string> lines = {
            "0@1@II", "1NM " + padded("A, FATHER", 40), "1SX M", eldest, "1OF @M1@", "0@M1@FI", "1HU @1@", "1WF @2@",
            "0@2@II", "1NM " + padded("A, MOTHER", 40), "1SX F", eldest, "1OF @M1@"};
        for (int c = 3; c < n + 3; ++c) {
            const int next = c > 3 ? c - 1 : n + 1;
            for (const std::string& l :
                 {"0@" + std::to_string(c) + "@II", "1NM " + padded("A, CHILD", 40), std::string("1FA @1@ "),
                  std::string("1MO @2@ "), "1FY @" + std::to_string(next) + "@", "1MY @" + std::to_string(next) + "@"})
                lines.push_back(l);
        }
        lines.push_back("0ND ");
        std::string bytes;
        for (const std::string& l : lines) bytes += l + "\r\n";
        OutputSink out;
        Losses losses;
        GedcomCounts counts;
        InputError err;
        ASSERT_TRUE(togedcom(bytes, "1 JAN 2000", out, losses, counts, err)) << err.message;
        std::vector<std::string> chil, want;
        for (const std::string& l : kxt::crlflines(std::string(out.text())))
            if (l.rfind("1 CHIL ", 0) == 0) chil.push_back(l);
        for (int c = n + 2; c >= 3; --c) want.push_back("1 CHIL @I" + std::to_string(c) + "@");
        EXPECT_EQ(chil, want);
    }
}

TEST(GedcomWriting, FilesThatAreNotTransferFilesAreRefused) {
    const struct {
        std::initializer_list<std::string> lines;
        int line;
        const char* says;
    } cases[] = {
        {{"1HN NO HEADER LINE"}, 1, "not a transfer file"},
        {{"0 HEAD", "1 CHAR UTF-8"}, 1, "not a transfer file"},
        {{"0HH", "1HI 1 ", "0@1@II", "1NM A, B"}, 4, "the end line \"0ND \" is missing"},
    };
    for (const auto& c : cases) {
        Written w = toged(c.lines);
        EXPECT_FALSE(w.ok) << c.says;
        EXPECT_EQ(w.err.line, c.line) << c.says;
        EXPECT_NE(w.err.message.find(c.says), std::string::npos) << w.err.message;
        EXPECT_TRUE(w.lines.empty());
    }
    // A file that starts with a record and has no header is a transfer file.
    Written headless = toged({"0@1@II", "1NM " + padded("A, B", 40), "0ND "});
    EXPECT_TRUE(headless.ok) << headless.err.message;
}

// A large output goes out a megabyte at a time while it is written, the
// bytes past each megabyte kept for the next write, and comes out whole.
TEST(GedcomWriting, TheOutputGoesOutInWholeMegabytes) {
    kxt::ScratchDir dir;
    Fs fs;
    PendingFile file;
    // Where the file stands at each write: a whole number of megabytes.
    std::vector<off_t> at;
    fs.fault = [&](FsOp op, const std::string&) {
        if (op == FsOp::Write) at.push_back(::lseek(file.fd, 0, SEEK_CUR));
        return false;
    };
    pendingopen(fs, file, "out.ged");
    OutputSink out;
    out.file = &file;
    std::string want;
    // Records of odd lengths, 3.5 megabytes in all.
    for (int i = 0; want.size() < 7 * OutputSink::CHUNK / 2; ++i) {
        const std::string record = std::string(1 + i % 997, static_cast<char>('A' + i % 26)) + "\r\n";
        out.put(record);
        want += record;
        out.record();
    }
    out.finish();
    pendingcommit(file);
    const off_t mb = static_cast<off_t>(OutputSink::CHUNK);
    EXPECT_EQ(at, (std::vector<off_t>{0, mb, 2 * mb, 3 * mb}));
    EXPECT_EQ(kxt::readfile("out.ged"), want);
}

// Pieces of an output are taken in their order, and none is begun more
// than a few pieces ahead of the taking: pieces made far ahead would hold
// the whole output in memory. A piece that fails ends the run; the threads
// held back must not wait for a piece that will never be taken.
TEST(GedcomWriting, PiecesAreTakenInOrderAndMadeOnlyAFewAheadOfTheTaking) {
    Workers workers(4);
    const int n = 200;
    // As far ahead as the program's default, and as a caller asks.
    for (int ahead : {0, 3}) {
        std::mutex mutex;
        std::vector<int> taken;
        int furthest = 0;
        inorder(
            workers, n,
            [&](int k, int) {
                std::lock_guard<std::mutex> lock(mutex);
                furthest = std::max(furthest, k - static_cast<int>(taken.size()));
            },
            [&](int k) {
                std::lock_guard<std::mutex> lock(mutex);
                taken.push_back(k);
            },
            ahead);
        std::vector<int> want(n);
        for (int k = 0; k < n; ++k) want[static_cast<size_t>(k)] = k;
        EXPECT_EQ(taken, want);
        EXPECT_LT(furthest, ahead > 0 ? ahead : inorderahead(workers)) << ahead;
    }

    for (bool inmake : {true, false}) {
        std::atomic<int> takes{0};
        EXPECT_THROW(inorder(
                         workers, n,
                         [&](int k, int) {
                             if (inmake && k == 3) throw IoError("piece failed");
                         },
                         [&](int k) {
                             ++takes;
                             if (!inmake && k == 3) throw IoError("write failed");
                         }),
                     IoError);
        EXPECT_LE(takes.load(), 4);
    }
}

// Work beside the pieces runs once, on one thread or on several, with no
// pieces at all too; the pieces are still taken in their order, and a
// failure beside them ends the run like a piece's.
TEST(GedcomWriting, WorkBesideThePiecesRunsOnceAndItsFailureEndsTheRun) {
    for (int threads : {1, 4}) {
        Workers workers(threads);
        for (int n : {0, 1, 200}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(n) + " pieces");
            std::atomic<int> besides{0};
            std::vector<int> taken;
            inorder(
                workers, n, [](int, int) {}, [&](int k) { taken.push_back(k); }, 0, [&] { ++besides; });
            EXPECT_EQ(besides.load(), 1);
            std::vector<int> want(static_cast<size_t>(n));
            for (int k = 0; k < n; ++k) want[static_cast<size_t>(k)] = k;
            EXPECT_EQ(taken, want);
        }
        EXPECT_THROW(inorder(
                         workers, 200, [](int, int) {}, [](int) {}, 3, [] { throw IoError("check failed"); }),
                     IoError);
    }
}
