#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Bytes of a text file made by hand or by another program: valid UTF-8 is read as UTF-8, anything
// else as Windows-1252 (what Windows editors save); a UTF-8 byte order mark is dropped.
QString decodeUtf8OrWindows1252(const QByteArray &bytes);

// True when the text holds a control character (U+0000-U+001F, U+007F-U+009F): none of them belongs
// in a stored field or in the transmission file.
bool hasControlCharacters(const QString &text);

// The text with every control character written as "\x1b" (and the line and paragraph separators and
// the marks that turn the direction of writing as "\u202e"): what comes from a file or a path can then
// be printed to a terminal or a list without acting on it.
QString escapeControlCharacters(const QString &text);

// '0' to '9' only: a digit of the record layouts and of the codes, not of other scripts.
inline bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}
inline bool isAsciiDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// True when every byte is below 0x80: such UTF-8 is one character per byte.
bool isAscii(QByteArrayView bytes);

// What a text field may hold: characters Windows-1252 can hold, without control characters.
bool isStorableText(const QString &text);

// An 11-digit fiscal code (partita IVA, or the codice fiscale of a body) whose last digit is the check
// digit of the first ten: odd places summed as they are, even places doubled (less 9 above 9).
// Every place in the program that checks or makes such a code goes through these two.
bool isValidNumericFiscalCode(QStringView code);
// The check digit of the first ten digits of such a code; -1 when they are not ten digits.
int numericFiscalCodeCheckDigit(QStringView first10);
