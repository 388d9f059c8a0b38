#include "base/Windows1252.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <gtest/gtest.h>

// Every byte decodes and encodes back to itself, and agrees with the system's own codec where Qt
// has one (ICU on Linux; Qt for Windows has none, which is why the table exists).
TEST(Windows1252Test, EveryByteRoundTripsAndAgreesWithTheSystemCodec)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all += char(b);
    const QString text = Windows1252::decode(all);
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(Windows1252::encode(text), all);
    QStringDecoder system("windows-1252");
    const QString expected = system.isValid() ? system(all) : QString();
    for (int b = 0; b < 256; ++b) {
        const bool undefined = b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
        EXPECT_EQ(Windows1252::canEncode(text.mid(b, 1)), !undefined) << "byte " << b;
        if (!expected.isEmpty() && !undefined) { // codecs differ on the undefined ones
            EXPECT_EQ(text.at(b), expected.at(b)) << "byte " << b;
        }
    }
}

TEST(Windows1252Test, CharactersAndTheirBytes)
{
    struct Case
    {
        const char16_t *text;
        QByteArray bytes;
        bool encodable;
    };
    const Case cases[] = {
        {u"PIAZZA DELL'UNITÀ", QByteArray("PIAZZA DELL'UNIT\xC0"), true},
        {u"perché è così", QByteArray("perch\xE9 \xE8 cos\xEC"), true},
        {u"€ 5 – “sì”", QByteArray("\x80 5 \x96 \x93s\xEC\x94"), true},
        {u"Łódź",
         QByteArray("?\xF3"
                    "d?"),
         false},
        {u"", QByteArray(), true},
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(Windows1252::encode(text), c.bytes) << text.toStdString();
        EXPECT_EQ(Windows1252::canEncode(text), c.encodable) << text.toStdString();
        if (c.encodable) {
            EXPECT_EQ(Windows1252::decode(c.bytes), text) << text.toStdString();
        }
    }
}
