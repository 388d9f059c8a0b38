#pragma once

#include <QString>
#include <QStringList>

class QFont;

// The type faces of the printouts. The program folder carries them in "fonts" (DejaVu Sans and
// DejaVu Sans Mono, freely licensed) and the program registers them at start, so that a page holds
// the same rows and columns on every machine, whatever the system's own fonts.
namespace ReportFonts {

// The folder beside the program that holds the font files.
QString folder(const QString &appPath);

// Registers every font file (.ttf, .otf) of the program folder's "fonts" with the application; a
// file already registered is not added twice. Returns the families it made available.
QStringList registerProgramFonts(const QString &appPath);

// The family the templates name, used also for the text the engine adds (the foot of every page).
QString family();
QFont defaultFont(qreal pointSize);

// Empty when `font` resolves to a type face this machine really has; otherwise the message that
// refuses the printout (without fonts Qt would draw every letter as an empty box).
QString unusableFontMessage(const QFont &font);

} // namespace ReportFonts
