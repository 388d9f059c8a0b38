/*
 * Maps between Unicode text and Windows-1252 bytes, using a 32-entry table for 0x80-0x9F; every
 * other byte equals its code point (byteOf). decode and encode go one unit per byte, and size
 * their output from the input. canEncode and lineCharacterProblem use byteOf to refuse or report
 * characters that have no place. encode puts '?' in their place, but lets the undefined bytes that
 * decode produced go back unchanged.
 */
#include "base/Windows1252.h"

namespace {

// The characters of bytes 0x80-0x9F; 0 where the byte is undefined.
const char16_t High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                           0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                           0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

} // namespace

namespace Windows1252 {

int highByteOf(char16_t u)
{
    for (int b = 0; b < 32; ++b) {
        // The zeros in the table mark undefined bytes and must never match a character.
        if (High[b] == u && u != 0)
            return 0x80 + b;
    }
    return -1;
}

bool canEncode(const QString &text)
{
    for (QChar ch : text) {
        if (byteOf(ch.unicode()) < 0)
            return false;
    }
    return true;
}

QString lineCharacterProblem(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        // Control characters are reported before encodability, with 1-based positions: a tab at
        // index 3 gives "\x09 in posizione 4". Characters 0x80-0x9F are not caught here; byteOf
        // judges them.
        if (u < 0x20 || u == 0x7F)
            return QStringLiteral("carattere di controllo \\x%1 in posizione %2").arg(int(u), 2, 16, QLatin1Char('0')).arg(i + 1);
        if (byteOf(u) < 0) {
            // A character outside the basic plane is two code units: named whole.
            const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
            const char32_t point = pair ? QChar::surrogateToUcs4(text[i], text[i + 1]) : char32_t(u);
            return QStringLiteral("carattere \"%1\" (U+%2) che Windows-1252 non rappresenta, in posizione %3")
                .arg(text.sliced(i, pair ? 2 : 1).toString())
                .arg(QString::number(uint(point), 16).toUpper().rightJustified(4, QLatin1Char('0')))
                .arg(i + 1);
        }
    }
    return QString();
}

QByteArray encode(const QString &text)
{
    // One byte per UTF-16 unit, so a surrogate pair becomes two '?' bytes.
    QByteArray out(text.size(), Qt::Uninitialized);
    char *p = out.data();
    for (QChar ch : text) {
        const char16_t u = ch.unicode();
        int b = byteOf(u);
        // U+0081, which decode made from byte 0x81, has a zero entry in High and is written back
        // as 0x81.
        if (b < 0 && u >= 0x80 && u < 0xA0 && High[u - 0x80] == 0)
            b = u; // an undefined byte read from a file goes back as it came
        *p++ = b < 0 ? '?' : char(b);
    }
    return out;
}

QString decode(const QByteArray &bytes)
{
    QString out(bytes.size(), Qt::Uninitialized);
    QChar *p = out.data();
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // An undefined byte finds 0 in the table and keeps its own code point: 0x8D becomes
        // U+008D.
        const char16_t high = b >= 0x80 && b < 0xA0 ? High[b - 0x80] : 0;
        *p++ = QChar(high ? high : char16_t(b));
    }
    return out;
}

} // namespace Windows1252
