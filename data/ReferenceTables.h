#pragma once

#include <QString>

struct TableDef;

// The reference lists delivered with the program (COMUNI, PROVVEDIMENTI).
namespace ReferenceTables {

// Replaces the rows of COMUNI or PROVVEDIMENTI in a table file from a semicolon-separated file with a
// header line (UTF-8 or Windows-1252, see CsvReader), in one transaction. COMUNI keeps the ID of a
// municipality still listed (same CODICE, NOME and PROV, or the one town of a code that was renamed),
// so that applicants keep pointing at it. Refuses, leaving the table as it was, a file without data
// rows, a row whose fields do not match the header, text the program cannot store, and one entry
// listed twice with different data. Returns the number of rows written.
int importCsv(const QString &tableFilePath, const TableDef &table, const QString &csvPath);

} // namespace ReferenceTables
