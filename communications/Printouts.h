#pragma once

#include "data/PagedQueryModel.h"
#include "report/Report.h"

#include <QString>
#include <optional>

class Database;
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
// Variables of "richiedenti": ENTE, FILTRO (what the register's find box holds, empty for the whole
// register) and SELEZIONE (the words heading the count: "Richiedenti in archivio", or the applicants the
// find box lists). Its rows: every stored field of RICHIEDENTI, lkCOMUNE, lkComune_sede, CDENOM, and
// LUOGO / PROV_LUOGO (birth place and its province for a natural person, the seat and its province
// otherwise).
//
// A progress, when given, is told what is being read and how far ("Lettura dei richiedenti: 12.000 di
// 1.000.000"); answering false stops the reading, and nothing is printed.
class Printouts
{
public:
    // STATO as printed: "Aperta", "File Creato", "Trasmessa", "" for any other value.
    static QString stateLabel(const QString &stato);
    // SELEZIONE of the register's printout for what the find box holds.
    static QString selectionLabel(const QString &filter);

    // The variables and rows of `communication` (no template loaded). False when the progress stopped it.
    static bool fillCommunication(Report &report, Database &db, const Communication &communication, const ReportProgress &progress = {});
    // The variables and rows of the register as its grid lists it: `shown` is the grid's listing (its order,
    // and the applicants its find box finds), `filter` the find box's text. False when the progress
    // stopped it.
    static bool fillRichiedenti(Report &report, Database &db, const PagedListing &shown, const QString &filter,
                                const ReportProgress &progress = {});

    // The report filled and its template read from the program folder of `data`, ready for the preview;
    // nullopt when the template is missing (said through `ui`, naming its file) or the progress stopped it.
    static std::optional<Report> communicationReport(Tdm &data, const Communication &communication, Ui &ui,
                                                     const ReportProgress &progress = {});
    static std::optional<Report> richiedentiReport(Tdm &data, const PagedListing &shown, const QString &filter, Ui &ui,
                                                   const ReportProgress &progress = {});

    // "Stampa" of the communication window and of the register: the report above shown in the preview
    // through `ui`. True when the preview was shown. Without a listing, the whole register in the grid's
    // order.
    static bool PrintCommunication(Tdm &data, const Communication &communication, Ui &ui);
    static bool PrintRichiedenti(Tdm &data, Ui &ui);
    static bool PrintRichiedenti(Tdm &data, const PagedListing &shown, const QString &filter, Ui &ui);
};
