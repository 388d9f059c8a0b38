/*
 * Checks the text rules for stored fields. These cover which characters Windows1252 can encode,
 * and whether isStorableText and Cp1252Validator refuse control characters and characters outside
 * that encoding. They also cover decodeUtf8OrWindows1252 reading either encoding, and the
 * eleven-digit numeric fiscal code check.
 */
#include "base/TextRules.h"
#include "base/Windows1252.h"
#include "base/gui/EditRules.h"

#include <gtest/gtest.h>

TEST(Windows1252, AcceptsItsCharactersAndRefusesOthers)
{
    EXPECT_TRUE(Windows1252::canEncode(QString::fromUtf8("NOÈ € ‘’ àèìòù ÿ")));
    EXPECT_FALSE(Windows1252::canEncode(QString::fromUtf8("Ā")));
    EXPECT_FALSE(Windows1252::canEncode(QString::fromUtf8("日本")));
}

TEST(StoredText, ControlCharactersAreRefusedByTheRuleAndTheEdits)
{
    // The rule of every stored text field, of the program's edits and of the imports.
    Cp1252Validator validator(false);
    // Each entry holds one refused character: NUL, tab, CR, LF, DEL, a C1 control, or a letter
    // outside Windows-1252.
    const QString refused[] = {QString("A") + QChar(0) + "B",
                               "A\tB",
                               "A\rB",
                               "A\nB",
                               "A\x7f"
                               "B",
                               QString("A") + QChar(0x85),
                               QString::fromUtf8("Ā")};
    for (const QString &text : refused) {
        EXPECT_FALSE(isStorableText(text)) << text.toStdString();
        QString input = text;
        int pos = 0;
        // validate takes the text and cursor by reference; pos starts at 0 and is not checked
        // afterwards.
        EXPECT_EQ(validator.validate(input, pos), QValidator::Invalid) << text.toStdString();
        // fixup must turn every refused text into one that isStorableText accepts; the test checks
        // only that, not the exact result.
        validator.fixup(input);
        EXPECT_TRUE(isStorableText(input)) << text.toStdString();
    }
    EXPECT_TRUE(isStorableText(QString::fromUtf8("VIA DELL'ORSO 1, CITTÀ € \"X\"")));
}

TEST(StoredText, FilesReadAsUtf8OrWindows1252)
{
    EXPECT_EQ(decodeUtf8OrWindows1252("\xEF\xBB\xBF"
                                      "CITT\xC3\x80"),
              QString::fromUtf8("CITTÀ"));
    // Without a byte order mark, bytes that form valid UTF-8 are read as UTF-8.
    EXPECT_EQ(decodeUtf8OrWindows1252("CITT\xC3\x80 \xE2\x82\xAC"), QString::fromUtf8("CITTÀ €"));
    // These bytes give the same text as the line above, so input that is not valid UTF-8 is read
    // as Windows-1252.
    EXPECT_EQ(decodeUtf8OrWindows1252("CITT\xC0 \x80"), QString::fromUtf8("CITTÀ €"));
}

TEST(StoredText, NumericFiscalCodeNeedsElevenDigitsAndItsCheckDigit)
{
    // Beside the good codes, each bad one below breaks a single rule: the check digit, a letter, a
    // blank, or the length.
    for (const char *good : {"02438750586", "00123456782", "80012345676", "00000000000"})
        EXPECT_TRUE(isValidNumericFiscalCode(QString::fromLatin1(good))) << good;
    // A wrong check digit, a letter, a blank, and the wrong lengths.
    for (const char *bad : {"02438750585", "00123456789", "8001234567A", "ABCDEFGHIJK", "0243875058 ", "0243875058", "024387505860", ""})
        EXPECT_FALSE(isValidNumericFiscalCode(QString::fromLatin1(bad))) << bad;
}
