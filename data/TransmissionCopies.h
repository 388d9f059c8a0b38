#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class Connection;
class Database;

// The bytes of each transmission file created, kept in the register beside the five tables, so that
// every program on the register sees the file another PC wrote into its own Trasmissioni. A copy
// belongs to a communication (ID_DENUNCIA) and to the NOME_FILE it was created under: once the
// communication names another file (created again, imported, restored) the copy no longer counts.
// Kept on a server only; on dati/ (one program per folder) the folder's own file is the one.
namespace TransmissionCopies {

inline constexpr const char *TableName = "FILE_TRASMISSIONE";

// Whether the register keeps copies: a server whose database has the table.
bool kept(Database &db);

// Keeps the file at `path` as the copy of `denuncia`'s file named `nomeFile`, replacing an earlier
// one; in the caller's transaction, so that the copy and the row that names it are committed together.
// Does nothing where copies are not kept.
void store(Database &db, qint64 denuncia, const QString &nomeFile, const QString &path);

// The length of the copy of `denuncia`'s file named `nomeFile`; -1 when there is none.
qint64 size(Database &db, qint64 denuncia, const QString &nomeFile);

// The copy's bytes; nothing when there is none.
std::optional<QByteArray> read(Database &db, qint64 denuncia, const QString &nomeFile);

// After the tables were replaced (a restore): drops the copies whose communication no longer names
// their file, in the caller's transaction. A copy still named holds bytes that the file state compares
// with the restored data like any other, so it may stay.
void dropUnnamed(Connection &c);

} // namespace TransmissionCopies
