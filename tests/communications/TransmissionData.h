/*
 * Inserts the rows the transmission tests need through TableRows::insert and the data module's
 * connection, and returns each new key so that calls chain: addDenuncia gives the communication
 * for addRichiesta, and addPerson, addCompany or addApplicant gives its applicant. select then
 * puts the data module's cursors on a communication, as creation expects. setEnte fills the global
 * DatiEnte, which the fixtures save and restore around each test. readFile, writeFile,
 * rossiMarioFile and fileBytes let tests build expected bytes with the program's own record
 * writers and compare them with the written file.
 */
#pragma once

// Rows for the tests of the transmission file, the consistency check and their commands, written
// straight into the tables of an open data module.

#include "applicants/CodiceFiscale.h"
#include "base/DayNumbers.h"
#include "base/ProgramState.h"
#include "communications/TransmissionFormat.h"
#include "data/Tdm.h"
#include "tests/support/TableRows.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QVariant>
#include <optional>

namespace TransmissionData {

// An invalid QDate, the default one included, becomes a null QVariant, so the column holds NULL
// rather than text; a valid date is stored as yyyy-MM-dd, e.g. 5 March 1971 as 1971-03-05.
inline QVariant dateValue(const QDate &d)
{
    return d.isValid() ? QVariant(d.toString(Qt::ISODate)) : QVariant();
}

// Every helper reads and writes through this connection of Database1, the same one the code under
// test uses.
inline Connection &db(Tdm &data)
{
    return data.Database1.connection();
}

// A municipality of the delivered table.
inline qint64 comune(Tdm &data, const QString &codice, const QString &nome)
{
    // Both the code and the name must match a row of the delivered COMUNI table.
    return db(data).scalar("SELECT ID FROM COMUNI WHERE CODICE = ? AND NOME = ?", {codice, nome}).toLongLong();
}

inline qint64 roma(Tdm &data)
{
    return comune(data, "H501", "ROMA");
}

// 37 characters: cut to 35 in the file.
inline qint64 castelvecchio(Tdm &data)
{
    return comune(data, "C277", "CASTELVECCHIO DI SANTA MARIA MAGGIORE");
}

// The code the check computes for these data (a missing date counts as 30/12/1899).
inline QString computedCf(Tdm &data, const QString &cognome, const QString &nome, const QString &sesso, const QDate &nascita,
                          qint64 comuneId)
{
    // The applicant's municipality key is turned back into its CODICE, the Belfiore code the
    // computation takes.
    const QString belfiore = db(data).scalar("SELECT CODICE FROM COMUNI WHERE ID = ?", {comuneId}).toString();
    const QDate d = nascita.isValid() ? nascita : zeroDate();
    // The date goes in with a two-digit year, e.g. 5 March 1971 as 05/03/71.
    return ComputeCodiceFiscale(cognome, nome, sesso, d.toString("dd/MM/yy"), belfiore);
}

// A natural person; without `cf` the stored code is the computed one.
inline qint64 addPerson(Tdm &data, const QString &cognome, const QString &nome, const QString &sesso, const QDate &nascita,
                        const QVariant &comuneId, std::optional<QString> cf = std::nullopt)
{
    // A given cf is stored as is, so a test can store a code other than the computed one; a null
    // comuneId converts to key 0 for the computation.
    const QString code = cf ? *cf : computedCf(data, cognome, nome, sesso, nascita, comuneId.toLongLong());
    // ID_COMUNE is a person's birthplace; a company's municipality is read from ID_COMUNE_SEDE
    // instead, as addApplicant sets it.
    return TableRows::insert(data, "RICHIEDENTI",
                             {{"TIPO_RICHIEDENTE", "P"},
                              {"PERS_CF", code},
                              {"PERS_COGNOME", cognome},
                              {"PERS_NOME", nome},
                              {"PERS_SESSO", sesso},
                              {"PERS_DNASCITA", dateValue(nascita)},
                              {"ID_COMUNE", comuneId}});
}

// Also used for types the writer does not know, such as "X"; the code goes in PERS_CF and the
// municipality only in ID_COMUNE_SEDE.
inline qint64 addApplicant(Tdm &data, const QString &tipo, const QString &cf, const QString &denominazione, const QVariant &sede)
{
    return TableRows::insert(data, "RICHIEDENTI",
                             {{"TIPO_RICHIEDENTE", tipo}, {"PERS_CF", cf}, {"DENOMINAZIONE", denominazione}, {"ID_COMUNE_SEDE", sede}});
}

inline qint64 addCompany(Tdm &data, const QString &piva, const QString &denominazione, const QVariant &sede)
{
    return addApplicant(data, "A", piva, denominazione, sede);
}

// The defaults give an open communication ("A") with no file; a null nomeFile stores NULL, while
// an empty but non-null string would be stored as text.
inline qint64 addDenuncia(Tdm &data, int anno, int progressivo, const QString &stato = "A", const QString &nomeFile = QString())
{
    return TableRows::insert(data, "DENUNCE",
                             {{"ANNO", anno},
                              {"PROGRESSIVO", progressivo},
                              {"DESCRIZIONE", "PROVA"},
                              {"DATA_CREAZIONE", "2008-01-02"},
                              {"STATO", stato},
                              {"NOME_FILE", nomeFile.isNull() ? QVariant() : QVariant(nomeFile)}});
}

// richiedente is a QVariant so tests can pass a key that names no applicant, such as 9999 or 0, or
// a null one; invalid dates are stored as NULL.
inline qint64 addRichiesta(Tdm &data, qint64 denuncia, const QVariant &richiedente, const QString &codice = "01",
                           const QString &numero = "1", const QDate &inizio = QDate(2008, 1, 1), const QDate &fine = QDate(2008, 12, 31))
{
    return TableRows::insert(data, "RICHIESTE",
                             {{"ID_RICHIEDENTE", richiedente},
                              {"DATA_INIZIO", dateValue(inizio)},
                              {"DATA_FINE", dateValue(fine)},
                              {"DATA_CREAZIONE", "2008-01-02"},
                              {"NUM_TRASM", 1},
                              {"ID_DENUNCIA", denuncia},
                              {"CODICE", codice},
                              {"NUMERO", numero},
                              {"PADRE", 0}});
}

// Makes the communication current, standing on its first request.
inline void select(Tdm &data, qint64 denuncia)
{
    data.ttDENUNCE->first();
    data.ttDENUNCE->moveToKey(denuncia);
    // The requests cursor is moved only after the communication is current, so its first row
    // belongs to that communication.
    data.ttRICHIESTE->first();
}

// Settings of a public body that pass every check.
inline void setEnte()
{
    // Starting from a default TDatiEnte keeps fields set by an earlier test out of this one.
    DatiEnte = TDatiEnte{};
    DatiEnte.CodiceFiscale = "00123456782";
    DatiEnte.Denominazione = "COMUNE DI PROVA";
    DatiEnte.Citta = "PROVA";
    DatiEnte.Provincia = "RM";
    DatiEnte.Indirizzo = "PIAZZA DEL MUNICIPIO 1";
    DatiEnte.Cap = "00185";
    DatiEnte.Belfiore = "H501";
}

// An absent or unreadable file gives an empty array, which tests also read as absence.
inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Parent folders are made first; opening WriteOnly truncates an existing file, and the result is
// true only when every byte was written.
inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The three records of a file holding one request of ROSSI MARIO, born in Rome, as the writer makes them.
inline QStringList rossiMarioFile(const TransmissionRequest &request)
{
    // A body different from setEnte's, so these records carry their own header data.
    TDatiEnte ente;
    ente.CodiceFiscale = "02438750586";
    ente.Denominazione = "COMUNE DI PROVA";
    ente.Citta = "ROMA";
    ente.Provincia = "RM";
    ente.Indirizzo = "PIAZZA DEL CAMPIDOGLIO 1";
    ente.Cap = "00186";
    TransmissionApplicant p;
    p.tipo = "P";
    p.cognome = "ROSSI";
    p.nome = "MARIO";
    p.sesso = "M";
    p.dnascita = QDate(1971, 3, 5);
    // Computed as addPerson computes it for ROSSI MARIO born in Rome, so the detail matches the
    // row those helpers store.
    p.cf = ComputeCodiceFiscale("ROSSI", "MARIO", "M", "05/03/71", "H501");
    p.comune = TransmissionComune{"ROMA", "RM"};
    const TransmissionHeader h{2008, 1, 1, QDate(2008, 2, 29)};
    QString problem;
    // The same writer makes the header, '0', and the trailer, '9'; any problem DetailRecord
    // reports through problem is dropped.
    return {HeaderTrailerRecord('0', ente, h), DetailRecord(&p, request, 1, 0, &problem), HeaderTrailerRecord('9', ente, h)};
}

// The records as the file's bytes, each ended by CR LF.
inline QByteArray fileBytes(const QStringList &records)
{
    QByteArray bytes;
    // Each record becomes Latin-1 bytes followed by CR LF, so three records give three CR LF-ended
    // lines.
    for (const QString &r : records)
        bytes += r.toLatin1() + "\r\n";
    return bytes;
}

} // namespace TransmissionData
