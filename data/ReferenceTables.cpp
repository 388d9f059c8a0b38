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

int ReferenceTables::importCsv(const QString &tableFilePath, const TableDef &table, const QString &csvPath)
{
    if (&table != &Schema::comuni() && &table != &Schema::provvedimenti())
        throw DataError(QStringLiteral("La tabella %1 non è un elenco di riferimento").arg(table.name));
    const bool comuni = &table == &Schema::comuni();
    const QString shownCsv = QDir::toNativeSeparators(csvPath);
    const QString untouched = QStringLiteral(" La tabella %1 non è stata modificata.").arg(table.fileName);
    auto refuse = [&](const QString &text) { throw DataError(text + untouched); };
    auto refuseLine = [&](int line, const QString &text) {
        refuse(QStringLiteral("Riga %1 del file %2: %3.").arg(line).arg(shownCsv, text));
    };

    QFile file(csvPath);
    if (!file.open(QIODevice::ReadOnly))
        refuse(QStringLiteral("File %1: Impossibile leggere il file %1.").arg(shownCsv));
    // The file is read as a stream into a scratch table of the engine, which spills to disk: memory
    // stays bounded whatever the file's size.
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
    }
    const QStringList keys = keyFields(table);
    QStringList keyColumns; // of the scratch table
    for (const QString &k : keys) {
        for (int i = 0; i < stored.size(); ++i) {
            if (stored.at(i)->name == k)
                keyColumns << QStringLiteral("v%1").arg(i);
        }
    }

    const QString problem = TableFiles::problem(tableFilePath, table);
    if (!problem.isEmpty())
        refuse(QStringLiteral("Il file %1 %2.").arg(QDir::toNativeSeparators(tableFilePath), problem));

    SingleFileDatabase db(tableFilePath, SingleFileDatabase::Open);
    Connection &c = db.connection();
    QStringList scratchColumns, values, marks;
    for (int i = 0; i < stored.size(); ++i) {
        scratchColumns << QStringLiteral("v%1 TEXT").arg(i);
        values << QStringLiteral("v%1").arg(i);
        marks << QStringLiteral("?");
    }
    try {
        c.exec(QStringLiteral("PRAGMA temp_store = FILE"));
        c.exec(QStringLiteral("CREATE TEMP TABLE righe (riga INTEGER PRIMARY KEY, id INTEGER, %1)").arg(scratchColumns.join(',')));
    } catch (const DataError &e) {
        refuse(QStringLiteral("Impossibile scrivere la tabella %1: %2.").arg(table.fileName, TableFiles::reason(e)));
    }
    struct DropScratch
    {
        Connection &c;
        ~DropScratch()
        {
            try {
                c.exec(QStringLiteral("DROP TABLE IF EXISTS temp.righe"));
            } catch (...) {
            }
        }
    } dropScratch{c};

    qint64 rowCount = 0;
    {
        Transaction scratch(c);
        Statement insert(c, QStringLiteral("INSERT INTO temp.righe (riga, %1) VALUES (?, %2)").arg(values.join(','), marks.join(',')));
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
            ++rowCount;
        }
        scratch.commit();
    }
    if (rowCount == 0)
        refuse(QStringLiteral("Il file %1 non contiene righe di dati.").arg(shownCsv));

    try {
        QStringList sameKey, differs;
        for (const QString &k : std::as_const(keyColumns))
            sameKey << QStringLiteral("f.%1 = r.%1").arg(k);
        for (const QString &v : std::as_const(values))
            differs << QStringLiteral("f.%1 IS NOT r.%1").arg(v);
        c.exec(QStringLiteral("CREATE INDEX temp.righe_chiave ON righe (%1, riga)").arg(keyColumns.join(',')));
        // The same entry twice: harmless when the rows are identical (the delivered list has a few such),
        // a contradiction otherwise. The first row of an entry against the first that differs from it.
        Statement twice(
            c, QStringLiteral("SELECT f.riga, r.riga, %1 FROM temp.righe r JOIN temp.righe f ON %2 AND f.riga = "
                              "(SELECT min(riga) FROM temp.righe m WHERE %3) WHERE %4 ORDER BY r.riga LIMIT 1")
                   .arg(keyColumns.join(QStringLiteral(", ")).replace(QStringLiteral("v"), QStringLiteral("r.v")),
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
            // Applicants point at municipalities by ID: every municipality still listed keeps its own.
            // First the same code, name and province (the n-th of an entry listed twice takes the n-th ID);
            // then a code whose one town was renamed or moved.
            c.exec(QStringLiteral(
                "UPDATE temp.righe SET id = m.ID FROM ("
                " SELECT n.riga AS riga, o.ID AS ID FROM"
                " (SELECT riga, v0, v1, v2, row_number() OVER (PARTITION BY v0, v1, v2 ORDER BY riga) AS k FROM temp.righe) n"
                " JOIN (SELECT ID, CODICE, NOME, PROV, row_number() OVER (PARTITION BY CODICE, NOME, PROV ORDER BY ID) AS k"
                "       FROM main.COMUNI) o"
                " ON o.CODICE = n.v0 AND o.NOME = n.v1 AND o.PROV = n.v2 AND o.k = n.k) m"
                " WHERE righe.riga = m.riga"));
            c.exec(QStringLiteral("UPDATE temp.righe SET id = m.ID FROM ("
                                  " SELECT n.riga AS riga, f.ID AS ID FROM"
                                  " (SELECT v0, min(riga) AS riga FROM temp.righe WHERE id IS NULL GROUP BY v0 HAVING count(*) = 1) n"
                                  " JOIN (SELECT CODICE, min(ID) AS ID FROM main.COMUNI"
                                  "       WHERE ID NOT IN (SELECT id FROM temp.righe WHERE id IS NOT NULL)"
                                  "       GROUP BY CODICE HAVING count(*) = 1) f ON f.CODICE = n.v0) m"
                                  " WHERE righe.riga = m.riga"));
            if (!usedByApplicants.isEmpty()) {
                const QString dropped = droppedMunicipalities(c, shownCsv);
                if (!dropped.isEmpty())
                    refuse(dropped);
            }
        }
        c.exec(QStringLiteral("DELETE FROM main.%1").arg(table.name));
        QStringList names;
        for (const FieldDef *f : std::as_const(stored))
            names << f->name;
        if (comuni)
            c.exec(QStringLiteral("INSERT INTO main.%1 (%2, %3) SELECT %4, id FROM temp.righe ORDER BY riga")
                       .arg(table.name, names.join(','), table.key, values.join(',')));
        else
            c.exec(QStringLiteral("INSERT INTO main.%1 (%2) SELECT %3 FROM temp.righe ORDER BY riga")
                       .arg(table.name, names.join(','), values.join(',')));
        tr.commit();
    } catch (const DataError &e) {
        if (e.code() == 0)
            throw; // a refusal of this import
        refuse(QStringLiteral("Impossibile scrivere la tabella %1: %2.").arg(table.fileName, TableFiles::reason(e)));
    }
    return int(rowCount);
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
