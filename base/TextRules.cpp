#include "base/TextRules.h"

#include "base/Windows1252.h"

#include <QStringDecoder>

QString decodeUtf8OrWindows1252(const QByteArray &bytes)
{
    const QByteArray body = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(body);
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

bool isStorableText(const QString &text)
{
    return !hasControlCharacters(text) && Windows1252::canEncode(text);
}
