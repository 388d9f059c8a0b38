#pragma once

#include <QString>
#include <QTemporaryDir>

// A fresh program folder in a temporary directory: dati/ laid out as the build lays it out
// (empty working tables, filled reference tables), and nothing else. When the test run names a server
// (TARVIDO_TEST_SERVER, a libpq connection string without dbname; scripts/test starts one), the folder's
// TARVIDO.INI points at a database of its own on that server, a copy of the run's model database
// (empty working tables, filled reference tables), dropped with the folder.
class ProgramFolder
{
public:
    ProgramFolder();
    ~ProgramFolder();
    ProgramFolder(const ProgramFolder &) = delete;
    ProgramFolder &operator=(const ProgramFolder &) = delete;
    // The connection string of the folder's database on the server; empty for the tables in dati/.
    QString server() const { return m_server; }
    // The test run's server (TARVIDO_TEST_SERVER), empty when the run works on dati/.
    static QString testServer();
    QString path() const;     // with a trailing separator
    QString dataPath() const; // path() + "dati/"
    QString file(const QString &relative) const { return path() + relative; }
    // Copies a delivered file of resources/ (e.g. a report template) into the folder.
    void addDelivered(const QString &relativeToResources, const QString &as = QString()) const;

    static QString sourceDir();
    static QString resourcesDir();

private:
    QTemporaryDir m_dir;
    QString m_database;
    QString m_server;
};
