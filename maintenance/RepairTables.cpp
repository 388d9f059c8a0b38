/*
 * Finds table files and repairs them one after the other. listTables makes the data folder end
 * with '/', collects its "*.DAT" files through FindFilesRecursive, strips the folder prefix and
 * sorts the result case-insensitively. repair takes such relative paths, rebuilds each through
 * TableRepair::repair while driving the view's label and gauge, and writes an outcome block per
 * item to the view's log. ui().processEvents() is called between steps so the dialog keeps
 * responding during long searches and repairs.
 */
#include "maintenance/RepairTables.h"

#include "base/Ui.h"
#include "data/repair/TableRepair.h"
#include "maintenance/RepairView.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

void RepairTables::FindFilesRecursive(const QString &maskPath, QStringList &result)
{
    const QString normal = QDir::fromNativeSeparators(maskPath);
    const int cut = normal.lastIndexOf(QLatin1Char('/'));
    QString folder = normal.left(cut + 1);
    const QString mask = normal.mid(cut + 1);
    if (folder.isEmpty())
        folder = QStringLiteral("./");
    const QDir dir(folder);

    ui().processEvents();
    // Hidden and read-only files too; folders and special files not.
    const QStringList files = dir.entryList({mask}, QDir::Files | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
    for (const QString &f : files)
        result << folder + f;
    ui().processEvents();

    // QDir::Hidden is not passed here, so hidden subfolders are not listed and never searched.
    const QFileInfoList subfolders = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &sub : subfolders) {
        // A link could lead back up the tree and never end.
        if (!sub.fileName().startsWith(QLatin1Char('.')) && !sub.isSymLink() && !sub.isJunction())
            FindFilesRecursive(folder + sub.fileName() + QLatin1Char('/') + mask, result);
        ui().processEvents();
    }
}

QStringList RepairTables::listTables(const QString &dataFolder)
{
    // "C:\Dati" and "C:\Dati\" both become "C:/Dati/". The prefix cut below relies on that
    // trailing '/' to leave no leading separator.
    const QString folder = QDir::fromNativeSeparators(dataFolder).endsWith(QLatin1Char('/'))
                               ? QDir::fromNativeSeparators(dataFolder)
                               : QDir::fromNativeSeparators(dataFolder) + QLatin1Char('/');
    QStringList found;
    FindFilesRecursive(folder + QStringLiteral("*.DAT"), found);
    QStringList relative;
    for (const QString &f : std::as_const(found))
        relative << QDir::toNativeSeparators(f.mid(folder.size()));
    // Whole relative paths are compared, so entries in subfolders interleave with top-level ones
    // by name.
    std::sort(relative.begin(), relative.end(),
              [](const QString &a, const QString &b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; });
    return relative;
}

QString RepairTables::okLine(const QString &tableName)
{
    return TableRepair::repairedLine(tableName);
}

QString RepairTables::errorLine(const QString &tableName)
{
    return QStringLiteral("Tabella ") + tableName + QStringLiteral(": Errore durante la riparazione.");
}

QString RepairTables::progressText(const QString &tableName)
{
    return QStringLiteral(" Riparazione Tabella ") + tableName + QStringLiteral("...");
}

// *incomplete is zeroed first so it counts this call only. Passing nullptr skips the count.
int RepairTables::repair(const QString &dataFolder, const QStringList &items, RepairView &view, int *incomplete)
{
    int failed = 0;
    if (incomplete)
        *incomplete = 0;
    const QDir folder(QDir::fromNativeSeparators(dataFolder));
    for (const QString &item : items) {
        const QString relative = QDir::fromNativeSeparators(item);
        // The last path segment is the table name: "Sub/A.DAT" gives "A.DAT".
        const QString tableName = relative.section(QLatin1Char('/'), -1);
        view.setLabel(tableName);
        BusyCursor busy;
        ui().processEvents();

        // Gauge hidden and back at 0 however this item ends.
        struct GaugeGuard
        {
            RepairView &v;
            // Runs whenever the iteration is left, including when an exception not derived from
            // std::exception escapes, since the catch below does not take it.
            ~GaugeGuard()
            {
                v.setGaugeVisible(false);
                v.setGauge(0);
            }
        } gauge{view};
        view.setGauge(0);
        view.setGaugeVisible(true);
        ui().processEvents();

        TableRepair::Result result;
        try {
            // Each progress report relabels the view with progressText and moves the gauge to the
            // given percent.
            result = TableRepair::repair(folder.filePath(relative), [&](int percent) {
                view.setLabel(progressText(tableName));
                view.setGauge(percent);
                ui().processEvents();
            });
        } catch (const std::exception &e) {
            result.ok = false; // reported by the log lines, like every other failure of a repair
            result.error = QString::fromUtf8(e.what());
        }
        if (result.ok) {
            view.appendLog(okLine(tableName));
            for (const QString &line : TableRepair::outcomeLines(result))
                view.appendLog(line);
            // Only successful repairs are counted as incomplete.
            if (!result.complete() && incomplete)
                ++*incomplete;
        } else {
            view.appendLog(errorLine(tableName));
            // The reason, so the clerk knows what to do (free the disk, close the other copy, ...).
            if (!result.error.isEmpty())
                view.appendLog(QStringLiteral("Motivo: ") + result.error);
            // A failure does not stop the loop; the total is returned.
            ++failed;
        }
    }
    return failed;
}
