/*
 * Builds the path proposed for saving a printout or export: a title cleaned into a file name,
 * placed in the documents folder. It then runs the save chooser, adding a missing extension and
 * asking before an existing file is replaced.
 */
#include "base/OutputFiles.h"

#include "base/Ui.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>

namespace OutputFiles {

QString safeName(const QString &title)
{
    QString name;
    name.reserve(title.size());
    for (QChar c : title) {
        // Each character below a blank, and each character in the listed set, becomes "-".
        const bool refused = c.unicode() < 0x20 || QStringLiteral("\\/:*?\"<>|").contains(c);
        name += refused ? QLatin1Char('-') : c;
    }
    // Trailing dots and blanks are removed one at a time, so "Note. ." gives "Note". A name left
    // empty becomes a fixed default name.
    while (!name.isEmpty() && (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' '))))
        name.chop(1);
    name = name.trimmed();
    return name.isEmpty() ? QStringLiteral("Tarvido") : name;
}

QString documentsFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The documents folder is created if it is missing; when that fails, the home folder is used.
    if (!documents.isEmpty() && QDir().mkpath(documents))
        return documents;
    return QDir::homePath();
}

QString proposed(const QString &title, const QString &extension)
{
    return QDir(documentsFolder()).filePath(safeName(title) + QLatin1Char('.') + extension);
}

QString chooseSaveFile(Ui &ui, const QString &caption, const QString &proposedPath, const QString &filter, const QString &extension)
{
    QString path = ui.saveFileName(caption, proposedPath, filter);
    if (path.isEmpty())
        return QString();
    // A name that ends in any of the filter's extensions keeps it ("Cartella di lavoro (*.xlsx);;File
    // CSV (*.csv)" takes either); any other gets `extension`.
    static const QRegularExpression pattern(QStringLiteral("\\*(\\.[A-Za-z0-9]+)"));
    // With extension "xlsx" and the workbook/CSV filter, the endings are .xlsx, .xlsx and .csv.
    // "elenco.csv" is kept, while "elenco" and "elenco.txt" get ".xlsx" appended.
    QStringList endings{QLatin1Char('.') + extension};
    for (auto it = pattern.globalMatch(filter); it.hasNext();)
        endings << it.next().captured(1);
    if (std::none_of(endings.cbegin(), endings.cend(), [&](const QString &e) { return path.endsWith(e, Qt::CaseInsensitive); }))
        path += QLatin1Char('.') + extension;
    // Any answer other than yes to the replace question returns empty, exactly as a cancel does.
    if (QFileInfo::exists(path)
        && !ui.askYesNo(caption, QStringLiteral("Il file \"%1\" esiste già.\rSostituirlo?").arg(QDir::toNativeSeparators(path)),
                        Ui::Icon::Question, true))
        return QString();
    return path;
}

} // namespace OutputFiles
