#pragma once

#include <QString>

class Database;
class Report;
class Tdm;
class Ui;
struct Communication;

// The printouts of a communication (template "denuncia") and of the applicant register (template
// "richiedenti"). Each data set is read with one query, joins included, however many rows it has.
//
// Variables of "denuncia": ENTE, NOME_DENUNCIA, ANNUALITA, PROGRESSIVO, STATO. Its rows: every stored
// field of RICHIESTE, the lookups lkCodFisRich, lkCognomeRich, lkNomeRich, lkSessoRich, lkDnascitaRich,
// lkCOMUNE, lkDenominazione, lkComune_Sede, and NOMINATIVO (surname and name of a natural person,
// the denomination otherwise).
// Variables of "richiedenti": ENTE. Its rows: every stored field of RICHIEDENTI, lkCOMUNE,
// lkComune_sede, CDENOM, and LUOGO / PROV_LUOGO (birth place and its province for a natural person,
// the seat and its province otherwise).
class Printouts
{
public:
    // STATO as printed: "Aperta", "File Creato", "Trasmessa", "" for any other value.
    static QString stateLabel(const QString &stato);

    // The variables and rows of `communication` (no template loaded).
    static void fillCommunication(Report &report, Database &db, const Communication &communication);
    // The variables and rows of the whole register.
    static void fillRichiedenti(Report &report, Database &db);

    // "Stampa" of the communication window and of the register: the preview, through `ui`, of the data
    // of `data` with the template of its program folder. A missing template is reported naming its
    // file. True when the preview was shown.
    static bool PrintCommunication(Tdm &data, const Communication &communication, Ui &ui);
    static bool PrintRichiedenti(Tdm &data, Ui &ui);
};
