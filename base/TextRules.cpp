/*
 * Decodes imported text bytes, tests and escapes control characters, and checks 11-digit numeric
 * fiscal codes. Decoding tries strict UTF-8 first and falls back to the Windows-1252 table as soon
 * as the decoder reports an error. isStorableText joins the control-character test with
 * Windows-1252 encodability. escapeControlCharacters makes one scan for the first character to
 * escape and copies the text only from there. Validation compares the eleventh character with the
 * check digit the same helper computes for the first ten.
 */
#include "base/TextRules.h"

#include "base/Windows1252.h"

#include <QStringDecoder>

QString decodeUtf8OrWindows1252(const QByteArray &bytes)
{
    // The mark is dropped before decoding so that it does not survive as U+FEFF, and so that the
    // fallback decodes the same body.
    const QByteArray body = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(body);
    // A single invalid sequence anywhere sends the whole body to Windows-1252; the two decodings
    // are never mixed in one text.
    if (!utf8.hasError())
        return text;
    return Windows1252::decode(body);
}

bool hasControlCharacters(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F))
            return true;
    }
    return false;
}

namespace {

bool isLayoutControl(char16_t u)
{
    return u == 0x200E || u == 0x200F || u == 0x2028 || u == 0x2029 || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

} // namespace

QString escapeControlCharacters(const QString &text)
{
    qsizetype i = 0;
    for (; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        // Same test as hasControlCharacters plus the layout marks; when nothing matches, the
        // original string is returned without a copy.
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || isLayoutControl(u))
            break;
    }
    if (i == text.size())
        return text;
    QString out = text.left(i);
    for (; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F))
            out += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
        else if (isLayoutControl(u))
            out += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
        else
            out += text.at(i);
    }
    return out;
}

bool isStorableText(const QString &text)
{
    return !hasControlCharacters(text) && Windows1252::canEncode(text);
}

int numericFiscalCodeCheckDigit(QStringView first10)
{
    if (first10.size() != 10)
        return -1;
    int sum = 0;
    for (int i = 0; i < 10; ++i) {
        const QChar c = first10.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
        int d = c.unicode() - '0';
        // The second, fourth and later places (odd indexes) are doubled, and 7 gives 14, less 9,
        // which is 5. For "0000000001" the sum is 2, so the digit is (10 - 2) % 10 = 8. The outer
        // % 10 turns a sum ending in 0 into 0, not 10.
        if (i % 2 == 1) {
            d *= 2;
            if (d > 9)
                d -= 9;
        }
        sum += d;
    }
    return (10 - sum % 10) % 10;
}

bool isValidNumericFiscalCode(QStringView code)
{
    if (code.size() != 11)
        return false;
    const int check = numericFiscalCodeCheckDigit(code.left(10));
    // A -1 from a non-digit among the first ten makes the code invalid before the comparison is
    // made.
    return check >= 0 && code.at(10) == QLatin1Char(char('0' + check));
}

bool isAscii(QByteArrayView bytes)
{
    for (char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}
