#pragma once

#include <QString>

class Ui;

// Where the program proposes to save what the clerk prints or exports, and under which name.
namespace OutputFiles {

// A file name made of a title: the characters that no file system takes (\ / : * ? " < > | and
// control characters) become "-", and trailing dots and blanks go. "Comunicazione n. 1 / 2025"
// gives "Comunicazione n. 1 - 2025".
QString safeName(const QString &title);
// The user's documents folder, the home folder when there is none.
QString documentsFolder();
// documentsFolder() / safeName(title) . extension
QString proposed(const QString &title, const QString &extension);

// The save chooser on `proposedPath`; the extension is added when the clerk left it out, and an
// existing file is replaced only after a question ("No" being the default). Empty when cancelled.
// A name ending in another extension of the filter keeps it.
QString chooseSaveFile(Ui &ui, const QString &caption, const QString &proposedPath, const QString &filter, const QString &extension);

} // namespace OutputFiles
