#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

class BackupRestoreView;
namespace TableFiles {
class Store;
}

// The work of the Utilità dialog: the proposed archive name, the backup and the restore with every
// refusal, question and message they show (through ui()).
class BackupRestore
{
public:
    enum Page { BackupPage = 0, RestorePage = 1 };

    int StartPage() const { return m_startPage; }
    void setStartPage(int page) { m_startPage = page; }
    QString ArchiveBaseName() const { return m_archiveBaseName; }
    void setArchiveBaseName(const QString &name) { m_archiveBaseName = name; }
    QString ArchiveExtension() const { return m_archiveExtension; }
    void setArchiveExtension(const QString &extension) { m_archiveExtension = extension; }
    QString BackupFolder() const { return m_backupFolder; } // with a trailing separator
    void setBackupFolder(const QString &folder) { m_backupFolder = folder; }
    QString DataFolder() const { return m_dataFolder; } // with a trailing separator
    void setDataFolder(const QString &folder) { m_dataFolder = folder; }
    QStringList filetypes() const { return m_filetypes; }
    void setFiletypes(const QStringList &masks) { m_filetypes = masks; }
    QString ProgramFolder() const { return m_programFolder; } // with a trailing separator
    void setProgramFolder(const QString &folder) { m_programFolder = folder; }

    // True for a path on drive A: or B:.
    static bool IsFloppyPath(const QString &path);
    // "Salva su floppy" is offered only where paths have drive letters.
    static bool floppyOffered();

    // Prefix ("A:\" or BackupFolder), base name, "_ddmmyy" when includeDate, "." extension.
    QString proposedName(bool floppy, bool includeDate, const QDate &today = QDate::currentDate()) const;
    // The file choosers' filter, "Backup files (*.ZIP)".
    QString fileFilter() const;
    // Where the restore's file chooser starts: the program's Salvataggi folder when it exists.
    QString restoreBrowseFolder() const;

    // Writes the archive named by the text of txtToFile; false when refused or answered No. Refuses an
    // archive inside DataFolder, and tables that cannot be brought to their last committed state or
    // are damaged. With the tables on a server (the program folder's settings), the archive holds the
    // same table files, written from one consistent snapshot of the server. A failure of the archive
    // writer propagates after the page has been restored.
    bool RunBackup(const QString &archiveName, BackupRestoreView &view) const;
    // The question before a restore; true means Yes.
    static bool confirmRestore();
    // Unpacks the table files of the archive named by the text of txtFromFile over DataFolder; false
    // when refused. An archive holding a file that is not a sound table of its name, or the same table
    // twice, or a file too large, is refused with a ZipError before any table is replaced.
    // An archive that lacks one of the five tables, or holds one written by a newer version of the
    // program, is refused too. Before replacing, the current tables are saved to an archive
    // Salvataggi/PRIMA_DEL_RIPRISTINO_AAAAMMGG_HHMM.ZIP, which the success message names; the five
    // tables are then replaced as one step. With the tables on a server, the safety copy is a backup of
    // the server, and the archive's tables are loaded into it in one transaction.
    bool RunRestore(const QString &archiveName, BackupRestoreView &view) const;
    // Where the copy of the tables replaced by a restore goes: the program's Salvataggi folder.
    QString SafetyCopyFolder() const;

private:
    // Saves the tables about to be replaced to a new archive in SafetyCopyFolder; its path, empty when
    // there is no table. Raises ZipError when the copy cannot be made.
    QString saveCurrentTables(TableFiles::Store &store, const QDateTime &now = QDateTime::currentDateTime()) const;

    int m_startPage = BackupPage;
    QString m_archiveBaseName;
    QString m_archiveExtension;
    QString m_backupFolder;
    QString m_dataFolder;
    QStringList m_filetypes;
    QString m_programFolder;
};
