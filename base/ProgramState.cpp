/*
 * Storage and start values for the program-wide state declared in ProgramState.h.
 */
#include "base/ProgramState.h"

TDatiEnte DatiEnte;
bool PrimaEsecuzione = true;
int ProvaUpdate = 0;
bool UpdateStarted = false;
TRicerca Ricerca;
