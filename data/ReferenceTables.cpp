#include "data/ReferenceTables.h"

#include "base/CsvReader.h"
#include "base/DataError.h"
#include "base/TextRules.h"
#include "data/Database.h"
#include "data/Schema.h"
#include "data/TableFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>

#include <functional>
#include <optional>

namespace {

// The fields that name one entry of the list: a municipality's code is shared by the towns that
// bore it over time, so the name and the province tell them apart.
QStringList keyFields(const TableDef &table)
{
    if (&table == &Schema::comuni())
        return {QStringLiteral("CODICE"), QStringLiteral("NOME"), QStringLiteral("PROV")};
    return {QStringLiteral("CODICE")};
}

// How many applicants' municipalities a refusal names; the rest are counted.
constexpr int NamedMunicipalities = 5;

// The municipalities the new list (temp.righe with the IDs it keeps) drops while applicants of the
// attached RICHIEDENTI still point at them: the refusal naming a few and how many, or empty.
QString droppedMunicipalities(Connection &c, const QString &shownCsv)
{
    const QString kept = QStringLiteral("(SELECT id FROM temp.righe WHERE id IS NOT NULL)");
    const QString used = QStringLiteral("SELECT ID_COMUNE AS ID FROM richiedenti.RICHIEDENTI WHERE ID_COMUNE > 0 UNION "
                                        "SELECT ID_COMUNE_SEDE FROM richiedenti.RICHIEDENTI WHERE ID_COMUNE_SEDE > 0");
    QStringList named;
    qint64 municipalities = 0;
    {
        Statement s(c, QStringLiteral("SELECT C.NOME, C.PROV FROM main.COMUNI C WHERE C.ID IN (%1) AND C.ID NOT IN %2 "
                                      "ORDER BY C.NOME, C.PROV")
                           .arg(used, kept));
        while (s.step()) {
            if (++municipalities <= NamedMunicipalities)
                named << QStringLiteral("%1 (%2)").arg(s.value(0).toString(), s.value(1).toString());
        }
    }
    if (municipalities == 0)
        return QString();
    const qint64 applicants = c.scalar(QStringLiteral(
                                           "SELECT count(*) FROM richiedenti.RICHIEDENTI R WHERE EXISTS (SELECT 1 FROM main.COMUNI C "
                                           "WHERE C.ID IN (R.ID_COMUNE, R.ID_COMUNE_SEDE) AND C.ID NOT IN %1)")
                                           .arg(kept))
                                  .toLongLong();
    QString list = named.join(QStringLiteral(", "));
    if (municipalities > named.size())
        list += QStringLiteral(" e altri %1").arg(municipalities - named.size());
    return QStringLiteral("Il file %1 non contiene %2 ancora indicati da %3 nel registro dei richiedenti: %4. "
                          "Aggiungerli al file e ripetere l'importazione.")
        .arg(shownCsv, municipalities == 1 ? QStringLiteral("1 comune") : QStringLiteral("%1 comuni").arg(municipalities),
             applicants == 1 ? QStringLiteral("1 richiedente") : QStringLiteral("%1 richiedenti").arg(applicants), list);
}

} // namespace

namespace {

using Refuse = std::function<void(const QString &)>; // throws

// A list read into the scratch table temp.righe (riga: the file's line; id: the ID it takes; v0, v1, …: the
// stored fields in the table's order, as texts).
struct ScratchList
{
    QStringList names;      // the stored fields
    QStringList values;     // their scratch columns
    QStringList keyColumns; // the scratch columns naming one entry
    qint64 rows = 0;
};

// Drops the scratch tables however the caller ends.
struct DropScratch
{
    Connection &c;
    ~DropScratch()
    {
        for (const char *t : {"righe", "spostati", "toccati"}) {
            try {
                c.exec(QStringLiteral("DROP TABLE IF EXISTS temp.%1").arg(QLatin1String(t)));
            } catch (...) {
            }
        }
    }
};

// Reads the semicolon-separated list of `file` into temp.righe of `c`, refusing (through `refuse`) what
// cannot be stored and an entry listed twice with different data. The file is read as a stream into the
// scratch table, which the engine may spill to disk: memory stays bounded whatever the file's size.
ScratchList readList(Connection &c, const TableDef &table, QIODevice &file, const QString &shownCsv, const Refuse &refuse)
{
    const bool comuni = &table == &Schema::comuni();
    auto refuseLine = [&](int line, const QString &text) {
        refuse(QStringLiteral("Riga %1 del file %2: %3.").arg(line).arg(shownCsv, text));
    };
    CsvReader reader(file);
    CsvReader::Record header;
    auto nextRecord = [&](CsvReader::Record *r) {
        try {
            return reader.next(r);
        } catch (const DataError &e) {
            refuse(QStringLiteral("File %1: %2.").arg(shownCsv, e.message()));
        }
        return false;
    };
    if (!nextRecord(&header))
        refuse(QStringLiteral("Il file %1 è vuoto.").arg(shownCsv));

    ScratchList out;
    QList<const FieldDef *> stored;
    QList<int> columns;
    for (const FieldDef &f : table.fields) {
        if (f.type == FieldType::AutoInc)
            continue;
        int found = -1;
        for (int i = 0; i < header.fields.size(); ++i) {
            if (header.fields.at(i).trimmed().compare(f.name, Qt::CaseInsensitive) == 0)
                found = i;
        }
        if (found < 0 && !(comuni && f.name == QLatin1String("ATTIVO")))
            refuse(QStringLiteral("Nel file %1 manca la colonna %2.").arg(shownCsv, f.name));
        stored << &f;
        columns << found;
        out.names << f.name;
    }
    const QStringList keys = keyFields(table);
    for (const QString &k : keys)
        out.keyColumns << QStringLiteral("v%1").arg(out.names.indexOf(k));

    QStringList scratchColumns, marks;
    for (int i = 0; i < stored.size(); ++i) {
        scratchColumns << QStringLiteral("v%1 TEXT").arg(i);
        out.values << QStringLiteral("v%1").arg(i);
        marks << QStringLiteral("?");
    }
    try {
        c.exec(QStringLiteral("CREATE TEMP TABLE righe (riga INTEGER PRIMARY KEY, id INTEGER, %1)").arg(scratchColumns.join(',')));
    } catch (const DataError &e) {
        refuse(QStringLiteral("Impossibile scrivere la tabella %1: %2.").arg(table.fileName, TableFiles::reason(e)));
    }

    {
        // Inside the caller's transaction when there is one.
        std::optional<Transaction> scratch;
        if (!c.inTransaction())
            scratch.emplace(c);
        Statement insert(c, QStringLiteral("INSERT INTO temp.righe (riga, %1) VALUES (?, %2)").arg(out.values.join(','), marks.join(',')));
        CsvReader::Record r;
        while (nextRecord(&r)) {
            bool blank = true;
            for (const QString &f : std::as_const(r.fields))
                blank = blank && f.trimmed().isEmpty();
            if (blank)
                continue; // a line of separators only, as spreadsheets leave at the end
            if (r.fields.size() != header.fields.size())
                refuseLine(r.line, (r.fields.size() == 1 ? QStringLiteral("1 campo") : QStringLiteral("%1 campi").arg(r.fields.size()))
                                       + QStringLiteral(" invece dei %1 della riga di intestazione").arg(header.fields.size()));
            insert.reset();
            insert.bind(1, r.line);
            for (int i = 0; i < stored.size(); ++i) {
                const bool attivo = comuni && stored.at(i)->name == QLatin1String("ATTIVO");
                // A list without the column names today's municipalities only.
                const QString value = columns.at(i) < 0 ? QStringLiteral("1") : r.fields.at(columns.at(i)).trimmed();
                if (attivo && value != QLatin1String("0") && value != QLatin1String("1"))
                    refuseLine(r.line, QStringLiteral("il campo ATTIVO vale \"%1\" invece di 1 (comune attuale) o 0 "
                                                      "(denominazione cessata)")
                                           .arg(value));
                if (!isStorableText(value))
                    refuseLine(r.line, QStringLiteral("il campo %1 contiene caratteri non ammessi").arg(stored.at(i)->name));
                if (stored.at(i)->size > 0 && value.size() > stored.at(i)->size)
                    refuseLine(r.line, QStringLiteral("il campo %1 supera i %2 caratteri").arg(stored.at(i)->name).arg(stored.at(i)->size));
                if (stored.at(i)->name == keys.first() && value.isEmpty())
                    refuseLine(r.line, QStringLiteral("manca il codice"));
                insert.bind(i + 2, value);
            }
            insert.step();
            ++out.rows;
        }
        if (scratch)
            scratch->commit();
    }
    if (out.rows == 0)
        refuse(QStringLiteral("Il file %1 non contiene righe di dati.").arg(shownCsv));

    try {
        QStringList sameKey, differs;
        for (const QString &k : std::as_const(out.keyColumns))
            sameKey << QStringLiteral("f.%1 = r.%1").arg(k);
        for (const QString &v : std::as_const(out.values))
            differs << QStringLiteral("f.%1 IS NOT r.%1").arg(v);
        c.exec(QStringLiteral("CREATE INDEX temp.righe_chiave ON righe (%1, riga)").arg(out.keyColumns.join(',')));
        // The same entry twice: harmless when the rows are identical, a contradiction otherwise. The first
        // row of an entry against the first that differs from it.
        Statement twice(
            c, QStringLiteral("SELECT f.riga, r.riga, %1 FROM temp.righe r JOIN temp.righe f ON %2 AND f.riga = "
                              "(SELECT min(riga) FROM temp.righe m WHERE %3) WHERE %4 ORDER BY r.riga LIMIT 1")
                   .arg(QStringList(out.keyColumns).replaceInStrings(QStringLiteral("v"), QStringLiteral("r.v")).join(QStringLiteral(", ")),
                        sameKey.join(QStringLiteral(" AND ")),
                        QStringList(sameKey).replaceInStrings(QStringLiteral("f."), QStringLiteral("m.")).join(QStringLiteral(" AND ")),
                        differs.join(QStringLiteral(" OR "))));
        if (twice.step()) {
            const QString what = comuni ? QStringLiteral("Il comune %1 (%2, %3)")
                                              .arg(twice.value(2).toString(), twice.value(3).toString(), twice.value(4).toString())
                                        : QStringLiteral("Il codice %1").arg(twice.value(2).toString());
            const qint64 first = twice.value(0).toLongLong(), second = twice.value(1).toLongLong();
            refuse(QStringLiteral("%1 compare più volte con dati diversi nel file %2: righe %3 e %4.")
                       .arg(what, shownCsv)
                       .arg(first)
                       .arg(second));
        }
    } catch (const DataError &e) {
        if (e.code() == 0)
            throw; // a refusal of this import
        refuse(QStringLiteral("Impossibile leggere il file %1: %2.").arg(shownCsv, TableFiles::reason(e)));
    }
    return out;
}

// Applicants point at municipalities by ID: every municipality of `comuni` (schema.COMUNI) still listed in
// temp.righe keeps its own. First the same code, name and province (the n-th of an entry listed twice
// takes the n-th ID); then a code whose one town was renamed or moved (never a second copy of a town
// the list still names).
void keepComuniIds(Connection &c, const QString &comuni)
{
    c.exec(QStringLiteral("UPDATE temp.righe SET id = m.ID FROM ("
                          " SELECT n.riga AS riga, o.ID AS ID FROM"
                          " (SELECT riga, v0, v1, v2, row_number() OVER (PARTITION BY v0, v1, v2 ORDER BY riga) AS k FROM temp.righe) n"
                          " JOIN (SELECT ID, CODICE, NOME, PROV, row_number() OVER (PARTITION BY CODICE, NOME, PROV ORDER BY ID) AS k"
                          "       FROM %1) o"
                          " ON o.CODICE = n.v0 AND o.NOME = n.v1 AND o.PROV = n.v2 AND o.k = n.k) m"
                          " WHERE righe.riga = m.riga")
               .arg(comuni));
    c.exec(QStringLiteral("UPDATE temp.righe SET id = m.ID FROM ("
                          " SELECT n.riga AS riga, f.ID AS ID FROM"
                          " (SELECT v0, min(riga) AS riga FROM temp.righe WHERE id IS NULL GROUP BY v0 HAVING count(*) = 1) n"
                          " JOIN (SELECT CODICE, min(ID) AS ID FROM %1"
                          "       WHERE ID NOT IN (SELECT id FROM temp.righe WHERE id IS NOT NULL)"
                          "       AND NOT EXISTS (SELECT 1 FROM temp.righe r WHERE r.v0 = CODICE AND r.v1 = NOME AND r.v2 = PROV)"
                          "       GROUP BY CODICE HAVING count(*) = 1) f ON f.CODICE = n.v0) m"
                          " WHERE righe.riga = m.riga")
               .arg(comuni));
}

// Replaces the rows of `target` (schema.TABLE) with those of temp.righe, in the list's order; with
// `withIds`, each with the ID it keeps (a new one gets the next key).
void replaceRows(Connection &c, const QString &target, const TableDef &table, const ScratchList &list, bool withIds)
{
    c.exec(QStringLiteral("DELETE FROM %1").arg(target));
    if (withIds)
        c.exec(QStringLiteral("INSERT INTO %1 (%2, %3) SELECT %4, id FROM temp.righe ORDER BY riga")
                   .arg(target, list.names.join(','), table.key, list.values.join(',')));
    else
        c.exec(QStringLiteral("INSERT INTO %1 (%2) SELECT %3 FROM temp.righe ORDER BY riga")
                   .arg(target, list.names.join(','), list.values.join(',')));
}

} // namespace

int ReferenceTables::importCsv(const QString &tableFilePath, const TableDef &table, const QString &csvPath)
{
    if (&table != &Schema::comuni() && &table != &Schema::provvedimenti())
        throw DataError(QStringLiteral("La tabella %1 non è un elenco di riferimento").arg(table.name));
    const bool comuni = &table == &Schema::comuni();
    const QString shownCsv = QDir::toNativeSeparators(csvPath);
    const QString untouched = QStringLiteral(" La tabella %1 non è stata modificata.").arg(table.fileName);
    const Refuse refuse = [&](const QString &text) { throw DataError(text + untouched); };

    QFile file(csvPath);
    if (!file.open(QIODevice::ReadOnly))
        refuse(QStringLiteral("File %1: Impossibile leggere il file %1.").arg(shownCsv));
    const QString problem = TableFiles::problem(tableFilePath, table);
    if (!problem.isEmpty())
        refuse(QStringLiteral("Il file %1 %2.").arg(QDir::toNativeSeparators(tableFilePath), problem));

    SingleFileDatabase db(tableFilePath, SingleFileDatabase::Open);
    Connection &c = db.connection();
    try {
        c.exec(QStringLiteral("PRAGMA temp_store = FILE"));
    } catch (const DataError &e) {
        refuse(QStringLiteral("Impossibile scrivere la tabella %1: %2.").arg(table.fileName, TableFiles::reason(e)));
    }
    DropScratch dropScratch{c};
    const ScratchList list = readList(c, table, file, shownCsv, refuse);

    // The applicants of the same folder, whose municipalities must stay listed.
    QString usedByApplicants;
    if (comuni) {
        const QString richiedenti = QFileInfo(tableFilePath).dir().filePath(Schema::richiedenti().fileName);
        if (TableFiles::problem(richiedenti, Schema::richiedenti()).isEmpty()) {
            try {
                c.exec(QStringLiteral("ATTACH DATABASE ? AS richiedenti"), {richiedenti});
                usedByApplicants = richiedenti;
            } catch (const DataError &e) {
                refuse(QStringLiteral("Impossibile leggere la tabella %1: %2.").arg(Schema::richiedenti().fileName, TableFiles::reason(e)));
            }
        }
    }
    struct Detach
    {
        Connection &c;
        bool attached;
        ~Detach()
        {
            if (!attached)
                return;
            try {
                c.exec(QStringLiteral("DETACH DATABASE richiedenti"));
            } catch (...) {
            }
        }
    } detach{c, !usedByApplicants.isEmpty()};

    try {
        Transaction tr(c);
        if (comuni) {
            keepComuniIds(c, QStringLiteral("main.COMUNI"));
            if (!usedByApplicants.isEmpty()) {
                const QString dropped = droppedMunicipalities(c, shownCsv);
                if (!dropped.isEmpty())
                    refuse(dropped);
            }
        }
        replaceRows(c, QStringLiteral("main.") + table.name, table, list, comuni);
        tr.commit();
    } catch (const DataError &e) {
        if (e.code() == 0)
            throw; // a refusal of this import
        refuse(QStringLiteral("Impossibile scrivere la tabella %1: %2.").arg(table.fileName, TableFiles::reason(e)));
    }
    return int(list.rows);
}

int ReferenceTables::updateComuni(Connection &c, const QString &comuniSchema, const QString &richiedentiSchema)
{
    const QString comuni = comuniSchema + QStringLiteral(".COMUNI"), richiedenti = richiedentiSchema + QStringLiteral(".RICHIEDENTI");
    QFile file(deliveredComuni());
    if (!file.open(QIODevice::ReadOnly))
        throw DataError(QStringLiteral("Impossibile leggere l'elenco dei comuni del programma"));
    const Refuse refuse = [](const QString &text) { throw DataError(text); };
    DropScratch dropScratch{c};
    const ScratchList list = readList(c, Schema::comuni(), file, QStringLiteral("dei comuni del programma"), refuse);
    keepComuniIds(c, comuni);

    // The rows the list drops, with what they held, and the applicants that point at them: found in one
    // pass over the register, which has no index on its municipalities.
    c.exec(QStringLiteral("CREATE TEMP TABLE spostati (da INTEGER PRIMARY KEY, a INTEGER, codice TEXT, nome TEXT, prov TEXT, cap TEXT, "
                          "attivo INTEGER, codice_a TEXT)"));
    c.exec(QStringLiteral("INSERT INTO temp.spostati (da, codice, nome, prov, cap, attivo) SELECT C.ID, C.CODICE, C.NOME, C.PROV, C.CAP, "
                          "C.ATTIVO FROM %1 C WHERE C.ID NOT IN (SELECT id FROM temp.righe WHERE id IS NOT NULL)")
               .arg(comuni));
    c.exec(QStringLiteral("CREATE TEMP TABLE toccati (id INTEGER PRIMARY KEY)"));
    c.exec(QStringLiteral("INSERT INTO temp.toccati SELECT ID_RICHIEDENTE FROM %1 WHERE ID_COMUNE IN (SELECT da FROM temp.spostati) OR "
                          "ID_COMUNE_SEDE IN (SELECT da FROM temp.spostati)")
               .arg(richiedenti));
    c.exec(
        QStringLiteral("DELETE FROM temp.spostati WHERE da NOT IN (SELECT R.ID_COMUNE FROM %1 R WHERE R.ID_RICHIEDENTE IN (SELECT id FROM "
                       "temp.toccati) UNION SELECT R.ID_COMUNE_SEDE FROM %1 R WHERE R.ID_RICHIEDENTE IN (SELECT id FROM temp.toccati))")
            .arg(richiedenti));
    replaceRows(c, comuni, Schema::comuni(), list, true);

    // Each goes to the row of the same name and province: today's municipality before a former name, then the
    // same code, then the first listed.
    c.exec(QStringLiteral("UPDATE temp.spostati SET a = m.ID, codice_a = m.CODICE FROM (SELECT s.da AS da, C.ID AS ID, C.CODICE AS CODICE, "
                          "row_number() OVER (PARTITION BY s.da ORDER BY C.ATTIVO = 1 DESC, C.CODICE = s.codice DESC, C.ID) AS k "
                          "FROM temp.spostati s JOIN %1 C ON C.NOME = s.nome AND C.PROV = s.prov) m WHERE spostati.da = m.da AND m.k = 1")
               .arg(comuni));
    // One with nowhere to go stays listed as it was: no applicant ever points at nothing.
    c.exec(QStringLiteral("INSERT INTO %1 (CODICE, NOME, PROV, CAP, ATTIVO, ID) SELECT codice, nome, prov, cap, attivo, da FROM "
                          "temp.spostati WHERE a IS NULL")
               .arg(comuni));
    // The cadastral code copied from the dropped row becomes the one of the row taken.
    const QString move = QStringLiteral(
        "UPDATE %1 AS R SET BELFIORE = CASE WHEN R.TIPO_RICHIEDENTE %2 'P' AND R.BELFIORE = s.codice THEN "
        "s.codice_a ELSE R.BELFIORE END, %3 = s.a FROM temp.spostati s WHERE s.da = R.%3 AND s.a IS NOT NULL "
        "AND R.ID_RICHIEDENTE IN (SELECT id FROM temp.toccati)");
    qint64 moved = 0;
    for (const auto &[kind, field] : {std::pair{"=", "ID_COMUNE"}, std::pair{"IS NOT", "ID_COMUNE_SEDE"}}) {
        c.exec(move.arg(richiedenti, QLatin1String(kind), QLatin1String(field)));
        moved += c.scalar(QStringLiteral("SELECT changes()")).toLongLong();
    }
    return int(moved);
}

QString ReferenceTables::deliveredComuni()
{
    return QStringLiteral(":/riferimenti/comuni.csv");
}

void ReferenceTables::fillAttivo(Connection &c, const QString &schema)
{
    c.exec(QStringLiteral("UPDATE %1.COMUNI SET ATTIVO = 1").arg(schema));
    QFile file(deliveredComuni());
    if (!file.open(QIODevice::ReadOnly))
        return;
    CsvReader reader(file);
    CsvReader::Record r;
    if (!reader.next(&r))
        return;
    const QStringList header = r.fields;
    const qsizetype codice = header.indexOf(QStringLiteral("CODICE")), nome = header.indexOf(QStringLiteral("NOME")),
                    prov = header.indexOf(QStringLiteral("PROV")), attivo = header.indexOf(QStringLiteral("ATTIVO"));
    if (codice < 0 || nome < 0 || prov < 0 || attivo < 0)
        return;
    Statement former(c, QStringLiteral("UPDATE %1.COMUNI SET ATTIVO = 0 WHERE CODICE = ? AND NOME = ? AND PROV = ?").arg(schema));
    while (reader.next(&r)) {
        if (r.fields.size() != header.size() || r.fields.at(attivo).trimmed() != QLatin1String("0"))
            continue;
        former.reset();
        former.bind(1, r.fields.at(codice).trimmed());
        former.bind(2, r.fields.at(nome).trimmed());
        former.bind(3, r.fields.at(prov).trimmed());
        former.step();
    }
}
