#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// An INI text in Windows-1252 whose unknown sections, keys and comments survive a rewrite.
class IniDocument
{
public:
    static IniDocument fromBytes(const QByteArray &bytes);
    QByteArray toBytes() const;

    // Section and key are matched without regard to case; a missing key reads as `fallback`.
    QString value(const QString &section, const QString &key, const QString &fallback = QString()) const;
    bool contains(const QString &section, const QString &key) const;
    void setValue(const QString &section, const QString &key, const QString &value);

private:
    int findSection(const QString &section) const;
    int findKey(int sectionLine, const QString &key) const;
    QStringList m_lines;
};

// The settings file TARVIDO.INI: the public body's data (section ENTE) and the two start-up values
// (section ESEG). It lives in the program folder; only while that folder cannot be written does it go
// to the user's configuration folder, in a file of that program folder's own, and the next save that
// can write beside the program brings it back there.
namespace Settings {
QString fileName(); // "TARVIDO.INI"
QString programFile(const QString &appPath);
QString fallbackFile(const QString &appPath);
// The file the next load reads.
QString fileToRead(const QString &appPath);

// Fills DatiEnte, PrimaEsecuzione and ProvaUpdate; a missing or unreadable file gives the defaults.
void load(const QString &appPath);
// Writes them, keeping everything else of the file. Written whole to a temporary file and renamed.
// Returns the path written; raises a DataError naming the file when it cannot be written anywhere.
QString save(const QString &appPath);
// Writes the public body's data alone, as the settings dialog saves them, so that they survive a
// crash; the start-up values keep what the file holds until the normal end.
QString saveEnte(const QString &appPath);

// The base address of the update server (section AGGIORNAMENTI, key SERVER), empty when not set.
QString updateServer(const QString &appPath);
// The public key that signs the update information (section AGGIORNAMENTI, key CHIAVE, base64), empty
// when not set.
QString updateKey(const QString &appPath);
// Where the tables are (section ARCHIVIO): MOTORE=POSTGRESQL with CONNESSIONE, a libpq connection
// string without a password; anything else (absent, empty, SQLITE) is the folder dati/.
struct Archive
{
    bool server = false;
    QString connection;
};
Archive archive(const QString &appPath);
// Writes section ARCHIVIO (MOTORE=POSTGRESQL or SQLITE, and CONNESSIONE), keeping the rest of the file.
QString saveArchive(const QString &appPath, const Archive &archive);
// The support mailbox (section ASSISTENZA, key EMAIL), with a default.
QString supportAddress(const QString &appPath);
} // namespace Settings
