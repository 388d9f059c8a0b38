/*
 * Checks the public body's data in two forms. settingsProblems serves the settings dialog: it
 * checks that the required fields are filled, the CAP format and the fiscal code, and joins the
 * messages with carriage returns under one heading. enteDataProblems serves the transmission file:
 * it returns one line per problem and adds a four-character cadastral code and Windows-1252 checks
 * on the texts. Both use isCap for the CAP and isValidNumericFiscalCode for the fiscal code's
 * check digit.
 */
#include "app/SettingsValidation.h"

#include "base/TextRules.h"
#include "base/Windows1252.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

bool isCap(const QString &cap)
{
    // Anchored at both ends: exactly five ASCII digits. "0012" and "00123 " both fail, so callers
    // trim first.
    static const QRegularExpression fiveDigits(QStringLiteral("^[0-9]{5}$"));
    return fiveDigits.match(cap).hasMatch();
}

} // namespace

QString settingsProblems(const TDatiEnte &typed)
{
    QString problems;
    // A value made only of spaces counts as missing. Each message ends with a carriage return,
    // which the message boxes turn into a line break.
    auto require = [&](const QString &value, const char *message) {
        if (value.trimmed().isEmpty())
            problems += QString::fromUtf8(message) + QLatin1Char('\r');
    };
    require(typed.Denominazione, "Denominazione Ente - campo obbligatorio");
    require(typed.Indirizzo, "Indirizzo - campo obbligatorio");
    require(typed.Cap, "CAP - campo obbligatorio");
    // The transmission file reads it as a number: letters would stop "Crea file" much later.
    if (!typed.Cap.trimmed().isEmpty() && !isCap(typed.Cap.trimmed()))
        problems += QStringLiteral("CAP - non è valido: deve essere di 5 cifre\r");
    require(typed.Citta, "Città - campo obbligatorio");
    require(typed.Belfiore, "Codice belfiore dell'ente - campo obbligatorio");
    require(typed.Provincia, "Provincia - campo obbligatorio");
    // The code is trimmed, then checked in order: length 11, then digits only, then the check
    // digit. Only the first failure is reported. For example, "0123456789A" fails the second step.
    const QString cf = typed.CodiceFiscale.trimmed();
    if (cf.size() != 11)
        problems += QStringLiteral("Codice Fiscale Ente - valore errato o mancante\r");
    else if (!std::all_of(cf.begin(), cf.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }))
        problems += QStringLiteral("Codice Fiscale Ente - non è valido: deve essere di 11 cifre\r");
    else if (!isValidNumericFiscalCode(cf))
        problems += QStringLiteral("Codice Fiscale Ente - non è valido: cifra di controllo errata\r");
    // An empty result means the data can be saved. The heading is added only when there is
    // something under it.
    if (problems.isEmpty())
        return QString();
    return QStringLiteral("Sono stati riscontrati i seguenti problemi:\r") + problems;
}

QStringList enteDataProblems(const TDatiEnte &ente)
{
    QStringList problems;
    // The fiscal code is not trimmed here, so a leading space makes it 12 characters long and it
    // is reported as not valid.
    if (ente.CodiceFiscale.size() != 11)
        problems << QStringLiteral("Codice Fiscale Ente non valido");
    else if (!isValidNumericFiscalCode(ente.CodiceFiscale))
        problems << QStringLiteral("Codice Fiscale Ente non valido: \"%1\" non è un codice di 11 cifre con la cifra di "
                                   "controllo esatta")
                        .arg(ente.CodiceFiscale);
    // A text the file's header holds must be writable there, in Windows-1252 and without control characters.
    auto characters = [&](const QString &value, const char *label) {
        const QString problem = Windows1252::lineCharacterProblem(value);
        if (!problem.isEmpty())
            problems << QStringLiteral("%1: %2").arg(QString::fromUtf8(label), problem);
    };
    if (ente.Denominazione.trimmed().isEmpty())
        problems << QStringLiteral("Denominazione Ente non valida");
    characters(ente.Denominazione, "Denominazione Ente");
    // Only the length of the trimmed cadastral code is checked, not which characters it holds.
    if (ente.Belfiore.trimmed().size() != 4)
        problems << QStringLiteral("Codice belfiore del Comune non valido");
    if (ente.Indirizzo.trimmed().isEmpty())
        problems << QStringLiteral("Indirizzo Ente mancante");
    characters(ente.Indirizzo, "Indirizzo Ente");
    // The trimmed CAP is checked, but the message quotes the value as it was typed.
    const QString cap = ente.Cap.trimmed();
    if (cap.isEmpty())
        problems << QStringLiteral("CAP Ente mancante");
    else if (!isCap(cap))
        problems << QStringLiteral("CAP Ente non valido: \"%1\" non è un CAP di 5 cifre").arg(ente.Cap);
    if (ente.Citta.trimmed().isEmpty())
        problems << QStringLiteral("Città Ente mancante");
    characters(ente.Citta, "Città Ente");
    if (ente.Provincia.trimmed().isEmpty())
        problems << QStringLiteral("Provincia Ente mancante");
    characters(ente.Provincia, "Provincia Ente");
    return problems;
}
