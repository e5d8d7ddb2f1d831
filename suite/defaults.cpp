/*
 * Supplies the default settings as the text of a settings file, comment lines included, rather
 * than as a filled-in object. kelinit passes it through parsesettings, as if it had been read from
 * disk, and stops with an error if a line does not parse.
 */
#include "suite/defaults.h"

namespace kx {

std::string defaultsettings() {
    // A doubled backslash keeps an escape as text: \\x0D puts four characters in the settings, not
    // a carriage return. The .DAT and .TXT names are padded with blanks to 14 characters
    // (KELNAME.DAT is 11 plus 3).
    return "# KELDORA shared settings, written by kelinit and kept by KELMENU\n"
           "tonefreq=800\n"
           "tonedur=3\n"
           "# frame characters (CP437 double lines): corners and edges\n"
           "framechars=\"\\xC9\\xCD\\xBB\\xBA\\xBA\\xC8\\xCD\\xBC\"\n"
           "# colour roles 0-11: 1 normal, 4 count, 6 heading, 7 text field,\n"
           "# 8 capitals field, 9 numeric field, 10 inactive frame, 11 active frame\n"
           "fgcolor=7,7,15,14,14,12,15,0,1,0,8,11\n"
           "bgcolor=1,1,1,1,1,1,1,7,3,2,1,1\n"
           "# printer: set-up 1, 80 columns, 66 lines; control strings\n"
           "prtparms0=\"\\x01\\x00\\x50\\x42\"\n"
           "prtparms1=\"\"\n"
           "prtparms2=\"\"\n"
           "prtparms3=\"\\x0D\\x0A\"\n"
           "prtparms4=\"\\x0C\"\n"
           "prtparms5=\"\"\n"
           "# printer destination, SETUP table, NAME, ADDR, MISC, (5, 6),\n"
           "# INDX, (8), SELECT work file, transfer file\n"
           "filenames0=\"SCRN:\"\n"
           "filenames1=\"KELSETUP.DAT  \"\n"
           "filenames2=\"KELNAME.DAT   \"\n"
           "filenames3=\"KELADDR.DAT   \"\n"
           "filenames4=\"KELMISC.DAT   \"\n"
           "filenames5=\"KELNOTE.DAT   \"\n"
           "filenames6=\"KELPICT.DAT   \"\n"
           "filenames7=\"KELINDX.DAT   \"\n"
           "filenames8=\"KELREPT.DAT   \"\n"
           "filenames9=\"KELSELW.DAT   \"\n"
           "filenames10=\"KELXFER.TXT   \"\n";
}

}  // namespace kx
