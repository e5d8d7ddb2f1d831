// The transfer files F4 writes, to GEDCOM and back again, come back byte
// for byte, and nothing is reported lost on the way.
#include <gtest/gtest.h>

#include "forms/text.h"
#include "gedcom/kelged.h"
#include "shell/functions.h"
#include "shell/menu.h"
#include "suite/dbbuilder.h"
#include "suite/sample.h"
#include "testkit.h"

using namespace kx;

namespace {

struct ExportWay {
    int which = '1';  // '1' all, '2' the selected
    int order = '2';  // '1' INDX order, '2' id order
    int mix = 'n';    // capitals to mixed case
    uint16_t infomask = 255;
};

std::string exported(State& st, const ExportWay& w) {
    st.infomask = w.infomask;
    typekeys(st.plat.con, {w.which, w.order, w.mix, fkey(1), keydelay(100000), K_ENTER});
    exportfile(st);
    closeall(st);
    return kxt::readfile(trimright(st.set.filenames[10]));
}

// The first line where the two differ, for a message that shows it.
std::string firstdifference(const std::string& a, const std::string& b) {
    std::vector<std::string> la = kxt::crlflines(a), lb = kxt::crlflines(b);
    for (size_t i = 0; i < std::max(la.size(), lb.size()); ++i) {
        std::string x = i < la.size() ? la[i] : "(none)", y = i < lb.size() ? lb[i] : "(none)";
        if (x != y) return "line " + std::to_string(i + 1) + ": sent [" + x + "] came back [" + y + "]";
    }
    return "";
}

void expectroundtrip(const std::string& transfer) {
    Losses out, back;
    GedcomCounts counts;
    GedReadSummary summary;
    InputError err;
    std::string ged, again;
    ASSERT_TRUE(togedcom(transfer, "1 JAN 2000", ged, out, counts, err)) << err.line << ": " << err.message;
    EXPECT_TRUE(out.items.empty()) << reporttext(out, "the transfer file");
    ASSERT_TRUE(fromgedcom(ged, {}, again, back, summary, err)) << err.line << ": " << err.message;
    EXPECT_TRUE(back.items.empty()) << reporttext(back, "the GEDCOM file");
    EXPECT_EQ(firstdifference(transfer, again), "");
}

}  // namespace

TEST(GedcomRoundTrip, SampleDatabaseEveryWay) {
    const ExportWay ways[] = {
        {'1', '2', 'n', 255}, {'1', '1', 'y', 255}, {'2', '2', 'n', 255}, {'2', '1', 'y', 255},
        {'1', '2', 'n', 1 | 2 | 128}, {'1', '2', 'n', 64 | 8}, {'1', '1', 'n', 0},
    };
    for (const ExportWay& w : ways) {
        SCOPED_TRACE(std::string("which ") + char(w.which) + " order " + char(w.order) + " mix " + char(w.mix) +
                     " infomask " + std::to_string(w.infomask));
        kxt::ScratchDir dir;
        auto st = kxt::startedstate();
        std::string msg;
        ASSERT_TRUE(writesampledatabase(st->set, msg)) << msg;
        expectroundtrip(exported(*st, w));
    }
}
