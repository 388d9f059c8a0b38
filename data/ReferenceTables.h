#pragma once

#include <QString>

class Connection;
struct TableDef;

// The reference lists delivered with the program (COMUNI, PROVVEDIMENTI).
namespace ReferenceTables {

// Replaces the rows of COMUNI or PROVVEDIMENTI in a table file from a semicolon-separated file with a
// header line (UTF-8 or Windows-1252, see CsvReader), in one transaction. COMUNI's ATTIVO may be
// missing from the file: every row is then a municipality of today. COMUNI keeps the ID of a
// municipality still listed (same CODICE, NOME and PROV, or the one town of a code that was renamed),
// so that applicants keep pointing at it. Refuses, leaving the table as it was, a file without data
// rows, a row whose fields do not match the header, text the program cannot store, and one entry
// listed twice with different data. Returns the number of rows written.
int importCsv(const QString &tableFilePath, const TableDef &table, const QString &csvPath);

// Brings the COMUNI of `comuniSchema` (an attached name) to the delivered list, inside the caller's
// transaction: every municipality still listed keeps its ID, as importCsv keeps it; an applicant of the
// RICHIEDENTI of `richiedentiSchema` that points at a row the list drops is moved to the row of the same
// name and province (today's municipality first), its cadastral code with it; a dropped row with no such
// row stays as it was. Returns the number of applicants moved.
int updateComuni(Connection &c, const QString &comuniSchema, const QString &richiedentiSchema);

// The delivered list of municipalities, built into the program.
QString deliveredComuni();

// Fills ATTIVO of the COMUNI table of `schema` (an attached name) from the delivered list: 0 for the
// rows it lists as former names (same code, name and province), 1 for every other row. For a table laid
// out before the column existed; the caller's transaction surrounds it.
void fillAttivo(Connection &c, const QString &schema);

} // namespace ReferenceTables
