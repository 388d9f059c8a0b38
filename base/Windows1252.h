#pragma once

#include <QByteArray>
#include <QString>

// Windows-1252, the code page of the settings file and of the transmission file, by its own table:
// the same on every system, whether or not the Qt at hand knows code pages by name (Qt for Windows
// is built without ICU).
namespace Windows1252 {

// The byte of a character of the 0x80-0x9F row, or -1 when Windows-1252 has no place for it.
int highByteOf(char16_t u);

// The byte of a character, or -1 when Windows-1252 has no place for it.
inline int byteOf(char16_t u)
{
    // 0x00-0x7F and 0xA0-0xFF are the same code points.
    return u < 0x80 || (u >= 0xA0 && u <= 0xFF) ? int(u) : highByteOf(u);
}

// True when every character of the text has a place in Windows-1252.
bool canEncode(const QString &text);
// Why the text cannot be a line of Windows-1252 text, naming its first character that cannot and
// where it stands: "carattere di controllo \x09 in posizione 4", "carattere "Ω" (U+03A9) che
// Windows-1252 non rappresenta, in posizione 7". Empty when it can.
QString lineCharacterProblem(QStringView text);
// A character without a place becomes '?'; the five bytes that Windows-1252 leaves undefined, as
// decode() gives them, go back as they came.
QByteArray encode(const QString &text);
// The five bytes that Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) keep their own code
// points, which canEncode() refuses: nothing typed can hold them.
QString decode(const QByteArray &bytes);

} // namespace Windows1252
