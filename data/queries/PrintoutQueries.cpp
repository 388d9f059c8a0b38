/*
 * Builds the rows of two printouts as ReportData. Each column is a named SQL expression with a
 * type and the table it needs, and selectList swaps in NULL for a column whose table is not
 * attached. communicationRows joins a communication's requests to their applicants and
 * municipalities. richiedentiRows reuses the register grid's listing with its own select list.
 * Both hand a walk function to readRows, which turns date texts into dates, fills the ReportData
 * and reports progress, giving nullopt when the progress returns false.
 */
#include "data/queries/PrintoutQueries.h"

#include "base/Ui.h"
#include "data/Database.h"
#include "data/PagedQueryModel.h"
#include "data/Schema.h"
#include "report/ReportData.h"

#include <QDate>
#include <QPair>

namespace PrintoutQueries {

namespace {

// Rows between two looks at the window events while a large data set is read.
constexpr int EventsEvery = 8192;

// One printout column: name is both the ReportData column and the SQL alias, type decides whether
// its text is read as a date, and needs names the attached table it depends on (empty for none).
struct Column
{
    QString name;
    QString expression;
    FieldType type;
    QString needs; // a table the expression reads besides the main one
};

// The select list of the columns; an expression whose table is not open reads as empty, as the cursors'
// lookups do.
QStringList selectList(Database &db, const QList<Column> &columns)
{
    QStringList exprs;
    for (const Column &c : columns)
        exprs << ((c.needs.isEmpty() || db.isAttached(c.needs)) ? c.expression : QStringLiteral("NULL")) + QStringLiteral(" AS ") + c.name;
    return exprs;
}

using RowVisitor = std::function<bool(const QVariantList &)>;

// The rows that `walk` visits, dates made dates, told to `progress` at the start, every so many rows and
// at the end; nullopt when it stops the run.
std::optional<ReportData> readRows(const QList<Column> &columns, const std::function<void(const RowVisitor &)> &walk, qint64 total,
                                   const RowsProgress &progress)
{
    QStringList names;
    for (const Column &c : columns)
        names << c.name;
    ReportData data(names);
    // Progress is told (0, total) before any row is read; false there ends the run with nothing
    // read.
    if (progress && !progress(0, total))
        return std::nullopt;
    qint64 row = 0;
    bool stopped = false;
    QVariantList values;
    walk([&](const QVariantList &read) {
        // read is const, so its values are copied before date texts are replaced.
        values = read;
        for (int i = 0; i < columns.size() && i < values.size(); ++i) {
            if (columns.at(i).type == FieldType::Date && !values.at(i).isNull()) {
                // A date column's ISO text becomes a QDate; text that is not a valid date reads as
                // null rather than failing the row.
                const QDate d = QDate::fromString(values.at(i).toString(), Qt::ISODate);
                values[i] = d.isValid() ? QVariant(d) : QVariant();
            }
        }
        data.addRow(values);
        // Every 8192 rows, without a progress the window events are processed; with one, the
        // progress is asked, and false stops the walk through the visitor's return value.
        // max(total, row) keeps done from passing total when the count was 0 or has grown since it
        // was taken.
        if (++row % EventsEvery == 0) {
            if (!progress)
                ui().processEvents();
            else if (!progress(row, std::max(total, row)))
                stopped = true;
        }
        return !stopped;
    });
    // The last call reports the full count; false there also discards the rows already read.
    if (stopped || (progress && !progress(row, std::max(total, row))))
        return std::nullopt;
    return data;
}

// One column per stored field of the table, read through alias R with its schema type and no extra
// table.
QList<Column> storedColumns(const TableDef &table)
{
    QList<Column> out;
    for (const FieldDef &f : table.fields)
        out.append({f.name, QStringLiteral("R.") + f.name, f.type, {}});
    return out;
}

// Joins whose table is closed are left out; their columns then read NULL.
QString leftJoin(Database &db, const QString &table, const QString &alias, const QString &on)
{
    // With no join the alias is undefined, so every column reading it must name that table in
    // needs and fall back to NULL.
    if (!db.isAttached(table))
        return QString();
    return QStringLiteral(" LEFT JOIN %1 %2 ON %3").arg(table, alias, on);
}

} // namespace

std::optional<ReportData> communicationRows(Database &db, qint64 denuncia, const RowsProgress &progress)
{
    const QString P = QStringLiteral("RICHIEDENTI"), C = QStringLiteral("COMUNI");
    QList<Column> columns;
    for (const char *f : {"ID_RICHIESTA", "ID_RICHIEDENTE", "ID_DENUNCIA", "CODICE", "NUMERO", "DATA_INIZIO", "DATA_FINE", "DATA_CREAZIONE",
                          "NUM_TRASM", "PADRE"})
        columns.append({QLatin1String(f), QStringLiteral("R.") + QLatin1String(f), Schema::richieste().field(QLatin1String(f))->type, {}});
    columns.append({QStringLiteral("lkCodFisRich"), QStringLiteral("P.PERS_CF"), FieldType::Text, P});
    columns.append({QStringLiteral("lkCognomeRich"), QStringLiteral("P.PERS_COGNOME"), FieldType::Text, P});
    columns.append({QStringLiteral("lkNomeRich"), QStringLiteral("P.PERS_NOME"), FieldType::Text, P});
    columns.append({QStringLiteral("lkSessoRich"), QStringLiteral("P.PERS_SESSO"), FieldType::Text, P});
    columns.append({QStringLiteral("lkDnascitaRich"), QStringLiteral("P.PERS_DNASCITA"), FieldType::Date, P});
    // The municipalities are reached through P, so their columns need RICHIEDENTI as well as
    // COMUNI; they carry no needs because towns already decides them.
    const bool towns = db.isAttached(P) && db.isAttached(C);
    columns.append({QStringLiteral("lkCOMUNE"), towns ? QStringLiteral("CN.NOME") : QStringLiteral("NULL"), FieldType::Text, {}});
    columns.append({QStringLiteral("lkDenominazione"), QStringLiteral("P.DENOMINAZIONE"), FieldType::Text, P});
    columns.append({QStringLiteral("lkComune_Sede"), towns ? QStringLiteral("CS.NOME") : QStringLiteral("NULL"), FieldType::Text, {}});
    // Surname and name for type "P", the denomination otherwise; COALESCE keeps a missing half
    // from making the whole concatenation NULL.
    columns.append({QStringLiteral("NOMINATIVO"),
                    QStringLiteral("CASE WHEN P.TIPO_RICHIEDENTE = 'P' THEN COALESCE(P.PERS_COGNOME, '') || ' ' || "
                                   "COALESCE(P.PERS_NOME, '') ELSE P.DENOMINAZIONE END"),
                    FieldType::Text, P});

    QString from = QStringLiteral("RICHIESTE R")
                   + leftJoin(db, P, QStringLiteral("P"), QStringLiteral("P.ID_RICHIEDENTE = R.ID_RICHIEDENTE"));
    if (towns) {
        from += leftJoin(db, C, QStringLiteral("CN"), QStringLiteral("CN.ID = P.ID_COMUNE"))
                + leftJoin(db, C, QStringLiteral("CS"), QStringLiteral("CS.ID = P.ID_COMUNE_SEDE"));
    }
    // The requests cursor's order: by key within the communication.
    const qint64 total =
        progress ? db.connection().scalar(QStringLiteral("SELECT count(*) FROM RICHIESTE WHERE ID_DENUNCIA = ?"), {denuncia}).toLongLong()
                 : 0;
    // Rows come in key order within the communication. total was counted only when there is a
    // progress to tell it to.
    const QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE R.ID_DENUNCIA = ? ORDER BY R.ID_RICHIESTA")
                            .arg(selectList(db, columns).join(QStringLiteral(", ")), from);
    return readRows(
        columns,
        [&](const RowVisitor &visit) {
            // The statement lives inside the walk, so it exists only while readRows visits; a
            // false from visit returns and frees it.
            Statement q(db.connection(), sql);
            q.bindAll({denuncia});
            QVariantList values;
            while (q.step()) {
                values.clear();
                // Values are read in column order, matching the names given to ReportData.
                for (int i = 0; i < columns.size(); ++i)
                    values << q.value(i);
                if (!visit(values))
                    return;
            }
        },
        total, progress);
}

std::optional<ReportData> richiedentiRows(Database &db, const PagedListing &shown, const RowsProgress &progress)
{
    const QString C = QStringLiteral("COMUNI");
    // The listing reads RICHIEDENTI R alone, along its own index: the municipalities are looked up by key.
    const QString birth = QStringLiteral("(SELECT CN.NOME FROM COMUNI CN WHERE CN.ID = R.ID_COMUNE)");
    const QString seat = QStringLiteral("(SELECT CS.NOME FROM COMUNI CS WHERE CS.ID = R.ID_COMUNE_SEDE)");
    QList<Column> columns = storedColumns(Schema::richiedenti());
    columns.append({QStringLiteral("lkCOMUNE"), birth, FieldType::Text, C});
    columns.append({QStringLiteral("lkComune_sede"), seat, FieldType::Text, C});
    columns.append({QStringLiteral("CDENOM"),
                    QStringLiteral("CASE WHEN R.TIPO_RICHIEDENTE = 'P' THEN COALESCE(R.PERS_COGNOME, '') || ' ' || "
                                   "COALESCE(R.PERS_NOME, '') ELSE R.DENOMINAZIONE END"),
                    FieldType::Text,
                    {}});
    // LUOGO takes the birth municipality for type "P" and the seat otherwise. PROV_LUOGO picks the
    // matching province from the applicant's own columns, so it needs no other table.
    columns.append({QStringLiteral("LUOGO"), QStringLiteral("CASE WHEN R.TIPO_RICHIEDENTE = 'P' THEN %1 ELSE %2 END").arg(birth, seat),
                    FieldType::Text, C});
    columns.append({QStringLiteral("PROV_LUOGO"),
                    QStringLiteral("CASE WHEN R.TIPO_RICHIEDENTE = 'P' THEN R.PROV ELSE R.PROV_SEDE END"),
                    FieldType::Text,
                    {}});
    // Only the select list changes: the segments, filters and order stay those of shown, so the
    // printout lists the grid's rows in the grid's order. The count is taken on shown itself.
    PagedListing listing = shown;
    listing.select = selectList(db, columns);
    return readRows(
        columns, [&](const RowVisitor &visit) { forEachListingRow(db, listing, visit); }, progress ? listingRowCount(db, shown) : 0,
        progress);
}

} // namespace PrintoutQueries
