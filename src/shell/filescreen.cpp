#include "forms/display.h"
#include "forms/editor.h"
#include "forms/forms.h"
#include "forms/text.h"
#include "shell/functions.h"
#include "forms/menuscreen.h"

namespace kx {

// The file-name fields of the main form, in form order, bound to these
// entries of filenames.
static const int FILEFIELDS[] = {2, 3, 4, 7, 9, 10};

void editfilenames(State& st) {
    setrole(st, ROLE_NORMAL);
    message(st, 24, "Change FILE Names, then Press F1");
    int key = editfields(st, 6, 11, 19, 32, 6, 19);
    if (key != K_ESC) {
        setform(st, MAINFORM);
        takecount(st);
        std::string name, text;
        for (int k : FILEFIELDS) {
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
