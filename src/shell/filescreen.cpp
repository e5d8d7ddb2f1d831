#include "forms/display.h"
#include "forms/editor.h"
#include "forms/forms.h"
#include "forms/menuscreen.h"
#include "forms/text.h"
#include "shell/functions.h"

namespace kx {

void editfilenames(State& st) {
    setrole(st, ROLE_NORMAL);
    message(st, 24, "Change FILE Names, then Press F1");
    int key = editfields(st, fieldarea("NFS", "TFW"));
    if (key != K_ESC) {
        setform(st, MAINFORM);
        takecount(st);
        std::string name, text;
        for (FileSlot k : MENUFILES) {
            takefield(st, name, text);
            // The entry keeps the length the suite gave it.
            std::string& entry = st.set.filenames[k];
            entry = fit(text, entry.size());
        }
    }
    // After Esc this writes the stored names over whatever was typed.
    showfiles(st);
}

}  // namespace kx
