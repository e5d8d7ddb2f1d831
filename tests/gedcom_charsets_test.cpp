// Characters between code page 437 and GEDCOM: the way there and back,
// the closest letters for what the code page lacks, and the character sets
// GEDCOM files come in.
#include <gtest/gtest.h>

#include "gedcom/charsets.h"

using namespace kx;

namespace {

std::string tocp437(std::string_view utf8, bool* changed = nullptr) {
    std::string out;
    bool c = utf8tocp437(utf8, out);
    if (changed) *changed = c;
    return out;
}

std::string decoded(std::string_view bytes, Charset cs, std::vector<int>* bad = nullptr) {
    std::string out;
    std::vector<int> lines;
    decodetoutf8(bytes, cs, out, lines);
    if (bad) *bad = lines;
    return out;
}

}  // namespace

TEST(GedcomCharsets, EveryByteComesBackButTheControlCodes) {
    for (int b = 0; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        std::string utf8;
        cp437toutf8(byte, utf8);
        bool changed = false;
        const std::string back = tocp437(utf8, &changed);
        if (cp437carried(static_cast<uint8_t>(b))) {
            EXPECT_EQ(back, byte) << "byte " << b;
            EXPECT_FALSE(changed) << "byte " << b;
        } else {
            EXPECT_NE(back, byte) << "byte " << b;
            EXPECT_TRUE(changed) << "byte " << b;
        }
    }
    // The control codes that would break a line or command a printer.
    for (int b : {7, 8, 9, 10, 12, 13, 26, 27}) EXPECT_FALSE(cp437carried(static_cast<uint8_t>(b)));
}

// The GEDCOM form of a text is the form of each of its bytes, "@" twice,
// wherever in a run of plain letters a byte of another kind stands (the
// runs are copied in blocks of eight).
TEST(GedcomCharsets, EveryByteInARunOfLettersHasItsOwnForm) {
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (int b = 0; b < 256; ++b)
        for (size_t at : {0, 3, 7, 8, 15, 16, 25}) {
            std::string text = letters;
            text[at] = static_cast<char>(b);
            std::string want;
            for (char c : text) {
                if (c == '@') want += '@';
                cp437toutf8(std::string_view(&c, 1), want);
            }
            std::string got;
            const bool uncarried = cp437togedcom(text, got);
            EXPECT_EQ(got, want) << "byte " << b << " at " << at;
            EXPECT_EQ(uncarried, !cp437carried(static_cast<uint8_t>(b))) << "byte " << b << " at " << at;
        }
}

TEST(GedcomCharsets, ClosestLettersOfTheCodePage) {
    const struct {
        const char* utf8;
        const char* cp437;
        bool changed;
    } cases[] = {
        {"Zieliński", "Zielinski", true},
        {"Žukov", "Zukov", true},
        {"Жуков", "Zhukov", true},
        {"ЖУКОВ", "ZHUKOV", true},
        {"Щукин", "Shchukin", true},
        {"Øresund", "Oresund", true},
        {"Œuvre", "OEuvre", true},
        {"Ő", "\x99", true},
        {"straße",
         "stra\xE1"
         "e",
         false},
        {"é", "\x82", false},
        {"e\xCC\x81", "\x82", false},  // e and a combining acute: the same letter
        {"o\xCC\x88", "\x94", false},  // o and a combining diaeresis
        {"e\xCC\x8C", "e", true},      // e and a caron the code page has no letter for
        {"Nguyễn", "Nguyen", true},
        {"Ωμέγα", "Omega", true},
        {"π", "\xE3", false},
        {"“so” – …", "\"so\" - ...", true},
        {"日本", "??", true},
        {"a\tb", "a b", true},
    };
    for (const auto& c : cases) {
        bool changed = false;
        EXPECT_EQ(tocp437(c.utf8, &changed), c.cp437) << c.utf8;
        EXPECT_EQ(changed, c.changed) << c.utf8;
    }
}

TEST(GedcomCharsets, TheCharacterSetsOfGedcomFiles) {
    // ANSEL: combining marks before their letter; spacing letters.
    EXPECT_EQ(decoded("\xE2"
                      "e"
                      "\xE8"
                      "u \xA1\xB2 \xCF",
                      Charset::Ansel),
              "e\xCC\x81u\xCC\x88 \xC5\x81\xC3\xB8 \xC3\x9F");
    EXPECT_EQ(tocp437(decoded("Jos\xE2"
                              "e",
                              Charset::Ansel)),
              "Jos\x82");
    // Windows-1252 and its range 0x80-0x9F; Latin-1 without it.
    EXPECT_EQ(decoded("\x80 \xE9 \x93", Charset::Windows1252), "€ é “");
    EXPECT_EQ(decoded("\xE9", Charset::Latin1), "é");
    // UTF-16 both ways round, with a letter beyond the first plane.
    EXPECT_EQ(decoded(std::string("0\0 \0H\0\xE9\0=\xD8\x00\xDE", 12), Charset::Utf16Le), "0 Hé\xF0\x9F\x98\x80");
    EXPECT_EQ(decoded(std::string("\0"
                                  "0\0 \0"
                                  "H",
                                  6),
                      Charset::Utf16Be),
              "0 H");
    // A byte that is not UTF-8 is read as Windows-1252 and its line noted.
    std::vector<int> bad;
    EXPECT_EQ(decoded("ok\nJos\xE9\n", Charset::Utf8, &bad), "ok\nJosé\n");
    EXPECT_EQ(bad, std::vector<int>{2});
}

TEST(GedcomCharsets, TheSetAFileIsIn) {
    size_t bom = 0;
    std::string charline;
    const struct {
        std::string bytes;
        Charset cs;
        size_t bom;
    } cases[] = {
        {"\xEF\xBB\xBF"
         "0 HEAD\n1 CHAR UTF-8\n",
         Charset::Utf8, 3},
        {"\xFF\xFE"
         "0\0",
         Charset::Utf16Le, 2},
        {"\xFE\xFF\0"
         "0",
         Charset::Utf16Be, 2},
        {std::string("0\0 \0", 4), Charset::Utf16Le, 0},
        {"0 HEAD\n1 CHAR ANSEL\n0 @I1@ INDI\n", Charset::Ansel, 0},
        {"0 HEAD\n  1 CHAR ansi\n", Charset::Windows1252, 0},
        {"0 HEAD\n1 CHAR IBMPC\n", Charset::Cp437, 0},
        {"0 HEAD\n1 CHAR UTF-8\n1 NOTE Jos\xE9\n", Charset::Windows1252, 0},
        {"0 HEAD\n1 NOTE Jos\xC3\xA9\n", Charset::Utf8, 0},
        // A CHAR line after the header is not the header's.
        {"0 HEAD\n0 @N1@ NOTE\n1 CHAR ANSEL\n", Charset::Utf8, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(detectcharset(c.bytes, bom, charline), c.cs) << c.bytes;
        EXPECT_EQ(bom, c.bom) << c.bytes;
    }
}
