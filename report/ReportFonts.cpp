#include "report/ReportFonts.h"

#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QSet>

namespace ReportFonts {

QString folder(const QString &appPath)
{
    return QDir(appPath).filePath(QStringLiteral("fonts"));
}

QStringList registerProgramFonts(const QString &appPath)
{
    // Registering a file twice would list its family twice and waste memory on every start of a test.
    static QSet<QString> registered;
    QStringList families;
    const QDir dir(folder(appPath));
    const QStringList files = dir.entryList({QStringLiteral("*.ttf"), QStringLiteral("*.otf")}, QDir::Files, QDir::Name);
    for (const QString &name : files) {
        const QString path = QDir::cleanPath(dir.absoluteFilePath(name));
        if (registered.contains(path))
            continue;
        const int id = QFontDatabase::addApplicationFont(path);
        if (id < 0)
            continue;
        registered.insert(path);
        for (const QString &f : QFontDatabase::applicationFontFamilies(id)) {
            if (!families.contains(f))
                families.append(f);
        }
    }
    return families;
}

QString family()
{
    return QStringLiteral("DejaVu Sans");
}

QFont defaultFont(qreal pointSize)
{
    QFont f(family());
    f.setPointSizeF(pointSize);
    // Hinting moves each letter's width to the device's pixels, and systems hint differently: the
    // outlines' own widths make the same lines and pages everywhere.
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

QString unusableFontMessage(const QFont &font)
{
    // A machine without any usable font still "resolves" a family, to the name asked for, and draws
    // boxes: only a family the font database really lists prints letters.
    const QString resolved = QFontInfo(font).family();
    if (!resolved.isEmpty() && QFontDatabase::families().contains(resolved, Qt::CaseInsensitive))
        return QString();
    const QStringList asked = font.families().isEmpty() ? QStringList{font.family()} : font.families();
    return QStringLiteral("Stampa impossibile: il tipo di carattere \"%1\" non è disponibile su questo computer e la "
                          "stampa uscirebbe senza lettere. La cartella \"fonts\" del programma deve contenere i tipi di "
                          "carattere forniti con Tarvido: reinstallare il programma o copiarvela da un'altra installazione.")
        .arg(asked.value(0));
}

} // namespace ReportFonts
