// kelged: transfer files of the KELDORA genealogy suite to and from GEDCOM.
#include "gedcom/kelged.h"

int main(int argc, char** argv) { return kx::kelgedmain(argc, argv); }
