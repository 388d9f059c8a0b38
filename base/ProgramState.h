#pragma once

#include <QString>

// The public body's settings.
struct TDatiEnte
{
    QString Denominazione;
    QString Indirizzo;
    QString Cap;
    QString Citta;
    QString Provincia;
    QString CodiceFiscale;
    QString Tel;
    QString Fax;
    QString Email;
    QString Responsabile;
    QString Belfiore;
};

// The applicant chosen in the selection dialog; 0 when nothing was chosen.
struct TRicerca
{
    qint64 ID = 0;
};

extern TDatiEnte DatiEnte;
extern bool PrimaEsecuzione;
extern int ProvaUpdate;
extern bool UpdateStarted;
extern TRicerca Ricerca;

inline constexpr const char *ProgramVersion = "8.14";
