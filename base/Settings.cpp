/*
 * Reads and rewrites the settings INI file as a list of raw lines, so lines it does not know
 * survive a rewrite. IniDocument finds sections and keys by scanning those lines. Every Settings
 * function rereads the file chosen by fileToRead rather than caching it. Writers read that file,
 * apply a change, encode it as Windows-1252 with CR LF line ends, and write it whole beside the
 * program when possible, else to the per-folder fallback file. load and writeEnte move the public
 * body's fields between the file and the globals through one table of member pointers.
 */
#include "base/Settings.h"

#include "base/DataError.h"
#include "base/DurableFile.h"
#include "base/ProgramState.h"
#include "base/TextRules.h"
#include "base/Windows1252.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QStandardPaths>
#include <QStringDecoder>
#include <functional>

namespace {

// "[ ENTE ]" gives "ENTE"; a line that is not a section header gives an empty name.
QString sectionName(const QString &line)
{
    const QString t = line.trimmed();
    if (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']')))
        return t.mid(1, t.size() - 2).trimmed();
    return QString();
}

bool isSection(const QString &line)
{
    const QString t = line.trimmed();
    return t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'));
}

// Pairs a key of section ENTE with the TDatiEnte member it fills, so load and writeEnte walk the
// same table; a new field needs only a new row.
struct Entry
{
    QString key;
    QString TDatiEnte::*field;
};

const Entry entries[] = {{"DENOMINAZIONE", &TDatiEnte::Denominazione},
                         {"INDIRIZZO", &TDatiEnte::Indirizzo},
                         {"CAP", &TDatiEnte::Cap},
                         {"CITTA", &TDatiEnte::Citta},
                         {"PROVINCIA", &TDatiEnte::Provincia},
                         {"CODICEFISCALE", &TDatiEnte::CodiceFiscale},
                         {"TEL", &TDatiEnte::Tel},
                         {"FAX", &TDatiEnte::Fax},
                         {"EMAIL", &TDatiEnte::Email},
                         {"RESPONSABILE", &TDatiEnte::Responsabile},
                         {"BELFIORE", &TDatiEnte::Belfiore}};

// The text is trimmed before conversion. A missing key or a non-number such as "si" gives
// `fallback`.
int readInt(const IniDocument &ini, const QString &section, const QString &key, int fallback)
{
    bool ok = false;
    const int v = ini.value(section, key).trimmed().toInt(&ok);
    return ok ? v : fallback;
}

IniDocument readFile(const QString &path)
{
    QFile f(path);
    // A missing or unreadable file gives an empty document, so every value reads as its fallback.
    if (!f.open(QIODevice::ReadOnly))
        return IniDocument::fromBytes(QByteArray());
    return IniDocument::fromBytes(f.readAll());
}

QString programFolderKey(const QString &appPath)
{
    // The canonical path is empty when the folder does not exist; the cleaned absolute path stands
    // in then. The key is the first 12 hex digits of the path's SHA-1.
    const QString canonical = QFileInfo(appPath).canonicalFilePath();
    const QString path = canonical.isEmpty() ? QDir::cleanPath(QDir(appPath).absolutePath()) : canonical;
    return QString::fromLatin1(QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha1).toHex().left(12));
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    // A folder that cannot be created shows up as writeWhole failing.
    QDir().mkpath(QFileInfo(path).absolutePath());
    return DurableFile::writeWhole(path, bytes);
}

bool folderWritable(const QString &folder)
{
    // Writability is decided by actually creating the probe file and removing it again.
    QFile probe(QDir(folder).filePath(QStringLiteral(".tarvido-prova-scrittura")));
    if (!probe.open(QIODevice::WriteOnly))
        return false;
    probe.close();
    probe.remove();
    return true;
}

} // namespace

IniDocument IniDocument::fromBytes(const QByteArray &bytes)
{
    IniDocument d;
    // Notepad saves UTF-8, with or without a byte order mark; older editors Windows-1252. Line ends
    // may be CR LF, LF or CR alone.
    QString text = decodeUtf8OrWindows1252(bytes);
    // CR LF and lone CR both become LF before splitting, so mixed line ends give the same lines.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    d.m_lines = text.split(QLatin1Char('\n'));
    // "A\r\nB\r\n" gives ["A","B"], and toBytes gives back the same bytes. Without this, each
    // rewrite would add a blank line at the end.
    if (!d.m_lines.isEmpty() && d.m_lines.last().isEmpty())
        d.m_lines.removeLast();
    return d;
}

QByteArray IniDocument::toBytes() const
{
    QByteArray out;
    for (const QString &line : m_lines) {
        out += Windows1252::encode(line);
        out += "\r\n";
    }
    return out;
}

int IniDocument::findSection(const QString &section) const
{
    for (int i = 0; i < m_lines.size(); ++i) {
        // The first matching header wins, so a duplicate section later in the file is never read
        // or changed.
        if (isSection(m_lines.at(i)) && sectionName(m_lines.at(i)).compare(section, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

int IniDocument::findKey(int sectionLine, const QString &key) const
{
    // Only lines up to the next header are searched. A line without "=" or starting with "=" is
    // never a key, and the first match wins.
    for (int i = sectionLine + 1; i < m_lines.size() && !isSection(m_lines.at(i)); ++i) {
        const QString &line = m_lines.at(i);
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq > 0 && line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool IniDocument::contains(const QString &section, const QString &key) const
{
    const int s = findSection(section);
    return s >= 0 && findKey(s, key) >= 0;
}

QString IniDocument::value(const QString &section, const QString &key, const QString &fallback) const
{
    const int s = findSection(section);
    if (s < 0)
        return fallback;
    const int k = findKey(s, key);
    if (k < 0)
        return fallback;
    const QString &line = m_lines.at(k);
    // The value is everything after the first "=", untrimmed: "CAP= 00100" reads " 00100". load
    // stores the ENTE fields as they are.
    return line.mid(line.indexOf(QLatin1Char('=')) + 1);
}

void IniDocument::setValue(const QString &section, const QString &key, const QString &value)
{
    int s = findSection(section);
    if (s < 0) {
        // A new section is separated by one blank line unless the file is empty or already ends
        // with a blank line.
        if (!m_lines.isEmpty() && !m_lines.last().trimmed().isEmpty())
            m_lines << QString();
        m_lines << QStringLiteral("[%1]").arg(section);
        m_lines << key + QLatin1Char('=') + value;
        return;
    }
    const int k = findKey(s, key);
    if (k >= 0) {
        // The text before "=" is kept as it was, spacing and case included: "Cap = 1" set to 2
        // becomes "Cap =2".
        m_lines[k] = m_lines.at(k).left(m_lines.at(k).indexOf(QLatin1Char('='))) + QLatin1Char('=') + value;
        return;
    }
    // After the section's last key, before any blank lines that separate it from the next one.
    int insertAt = s + 1;
    for (int i = s + 1; i < m_lines.size() && !isSection(m_lines.at(i)); ++i) {
        if (!m_lines.at(i).trimmed().isEmpty())
            insertAt = i + 1;
    }
    m_lines.insert(insertAt, key + QLatin1Char('=') + value);
}

namespace Settings {

QString fileName()
{
    return QStringLiteral("TARVIDO.INI");
}

QString programFile(const QString &appPath)
{
    return QDir(appPath).filePath(fileName());
}

QString fallbackFile(const QString &appPath)
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // Without a configuration location the home folder holds the fallback file.
    if (base.isEmpty())
        base = QDir::homePath();
    // One file per program folder, so that two installations never share a public body.
    return QDir(base).filePath(QStringLiteral("Tarvido/") + programFolderKey(appPath) + QLatin1Char('/') + fileName());
}

bool programFileWritable(const QString &appPath)
{
    const QFileInfo primary(programFile(appPath));
    // An existing settings path that is a folder, or a file that cannot be written, makes the
    // program folder unusable even when the folder itself can be written.
    if (primary.exists() && !(primary.isFile() && primary.isWritable()))
        return false;
    return folderWritable(appPath);
}

QString fileToRead(const QString &appPath)
{
    const QString primary = programFile(appPath);
    const QString fallback = fallbackFile(appPath);
    // With no fallback file, the program folder's file is read, whether or not it exists.
    if (!QFileInfo::exists(fallback))
        return primary;
    if (!programFileWritable(appPath))
        return fallback;
    // Saved there while the folder was read-only, and not yet brought back beside the program.
    if (!QFileInfo::exists(primary) || QFileInfo(fallback).lastModified() > QFileInfo(primary).lastModified())
        return fallback;
    return primary;
}

void load(const QString &appPath)
{
    const IniDocument ini = readFile(fileToRead(appPath));
    for (const Entry &e : entries)
        DatiEnte.*(e.field) = ini.value(QStringLiteral("ENTE"), e.key);
    // A missing key gives 1, and any non-zero number means true, so "2" counts as a first run.
    PrimaEsecuzione = readInt(ini, QStringLiteral("ESEG"), QStringLiteral("PRIMAESECUZIONE"), 1) != 0;
    ProvaUpdate = readInt(ini, QStringLiteral("ESEG"), QStringLiteral("PROVAUPDATE"), 0);
}

namespace {

QString writeSettings(const QString &appPath, const std::function<void(IniDocument &)> &change)
{
    // The change is made on the file that would be read, so settings kept only in the fallback
    // file are carried back into the program folder.
    IniDocument ini = readFile(fileToRead(appPath));
    change(ini);
    const QByteArray bytes = ini.toBytes();

    // The user's folder only while the program folder cannot take the file.
    const QString primary = programFile(appPath);
    const QString fallback = fallbackFile(appPath);
    if (programFileWritable(appPath) && writeFile(primary, bytes)) {
        // The fallback file is removed once the program folder holds the settings, so fileToRead
        // chooses the program folder's file again.
        QFile::remove(fallback);
        return primary;
    }
    if (writeFile(fallback, bytes))
        return fallback;
    // Raised only when both writes failed; neither file is changed then.
    throw DataError(QStringLiteral("Impossibile salvare le impostazioni nel file %1 né nel file %2.")
                        .arg(QDir::toNativeSeparators(primary), QDir::toNativeSeparators(fallback)));
}

void writeEnte(IniDocument &ini)
{
    for (const Entry &e : entries)
        ini.setValue(QStringLiteral("ENTE"), e.key, DatiEnte.*(e.field));
}

} // namespace

QString save(const QString &appPath)
{
    return writeSettings(appPath, [](IniDocument &ini) {
        writeEnte(ini);
        // The first-run flag is always written as 0, whatever PrimaEsecuzione holds.
        ini.setValue(QStringLiteral("ESEG"), QStringLiteral("PRIMAESECUZIONE"), QStringLiteral("0"));
        ini.setValue(QStringLiteral("ESEG"), QStringLiteral("PROVAUPDATE"), QString::number(ProvaUpdate));
    });
}

QString saveEnte(const QString &appPath)
{
    // Section ESEG keeps the values the file already holds.
    return writeSettings(appPath, writeEnte);
}

QString saveArchive(const QString &appPath, const Archive &archive)
{
    return writeSettings(appPath, [&](IniDocument &ini) {
        // Any engine but PostgreSQL is written as SQLITE; the connection string is written as
        // given.
        ini.setValue(QStringLiteral("ARCHIVIO"), QStringLiteral("MOTORE"),
                     archive.server ? QStringLiteral("POSTGRESQL") : QStringLiteral("SQLITE"));
        ini.setValue(QStringLiteral("ARCHIVIO"), QStringLiteral("CONNESSIONE"), archive.connection);
    });
}

QString updateServer(const QString &appPath)
{
    // The file is reread on each call, and surrounding blanks are removed.
    return readFile(fileToRead(appPath)).value(QStringLiteral("AGGIORNAMENTI"), QStringLiteral("SERVER")).trimmed();
}

QString updateKey(const QString &appPath)
{
    return readFile(fileToRead(appPath)).value(QStringLiteral("AGGIORNAMENTI"), QStringLiteral("CHIAVE")).trimmed();
}

Archive archive(const QString &appPath)
{
    const IniDocument ini = readFile(fileToRead(appPath));
    Archive a;
    // After trimming, only MOTORE equal to POSTGRESQL, in any case, selects the server; any other
    // value gives the folder.
    a.server =
        ini.value(QStringLiteral("ARCHIVIO"), QStringLiteral("MOTORE")).trimmed().compare(QLatin1String("POSTGRESQL"), Qt::CaseInsensitive)
        == 0;
    a.connection = ini.value(QStringLiteral("ARCHIVIO"), QStringLiteral("CONNESSIONE")).trimmed();
    return a;
}

QString supportAddress(const QString &appPath)
{
    const QString v = readFile(fileToRead(appPath)).value(QStringLiteral("ASSISTENZA"), QStringLiteral("EMAIL")).trimmed();
    // A blank or absent value gives the built-in mailbox.
    return v.isEmpty() ? QStringLiteral("assistenza@quorvel.it") : v;
}

} // namespace Settings
