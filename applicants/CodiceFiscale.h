#pragma once

#include <QString>
#include <optional>

// The codice fiscale of a natural person from surname, name, sex ("M" is male, any other non-empty
// text female), birth date laid out "dd/mm/yy" and the cadastral code of the birth municipality.
// Returns 16 characters, or an empty text when the input is insufficient. Pure: no table, no Ui.
QString ComputeCodiceFiscale(const QString &cognome, const QString &nome, const QString &sesso, const QString &dnascita,
                             const QString &belfiore);

// How a typed natural person's code stands against the tax register's layout: six letters, two digits,
// the month letter, two digits, a letter, three digits and the check character, where every digit may
// be an omocodia letter (L M N P Q R S T U V for 0 to 9).
enum class CodiceFiscaleForm { Valid, WrongLength, WrongPattern, WrongCheckCharacter };
CodiceFiscaleForm CheckCodiceFiscaleForm(QStringView code);

// The check character of the first 15 characters of a code, omocodia letters counted as letters.
QChar CodiceFiscaleCheckCharacter(QStringView first15);

// The code with every omocodia letter at a digit's place turned back into its digit.
QString CodiceFiscaleWithoutOmocodia(QStringView code);

// The surname part (name: true for the name part) as the tax register computes it: accented letters
// read as their plain letter, a two-letter text as consonants, vowels, then "X". Codes made by other
// programs follow this where ComputeCodiceFiscale departs from it.
QString StandardCodiceFiscalePart(const QString &text, bool name);

// A numeric code of 11 digits (partita IVA, or a body's codice fiscale) with its check digit right.
bool IsValidPartitaIva(QStringView code);

// What a code of the right form tells of its person: sex ("M" or "F"), birth day, month and two-digit
// year, and the cadastral code of the birth municipality (omocodia letters read as their digits).
struct CodiceFiscaleData
{
    QString sesso;
    int day = 0, month = 0, year2 = 0;
    QString belfiore;
};
// None unless CheckCodiceFiscaleForm finds the code Valid.
std::optional<CodiceFiscaleData> ReadCodiceFiscale(QStringView code);

// Why a typed code is not valid, as the dialogs say it after "non è valido: " ("" when valid).
QString CodiceFiscaleProblem(CodiceFiscaleForm form);
