#include "data/ReferenceTables.h"

#include "base/CsvReader.h"
#include "base/DataError.h"
#include "data/Database.h"
#include "data/Schema.h"
#include "data/TableFiles.h"
#include "base/TextRules.h"

#include <QDir>
#include <QHash>
#include <QMap>

namespace {

struct Row
{
    int line;
    QStringList values; // in the order of the table's stored fields
};

// The fields that name one entry of the list: a municipality's code is shared by the towns that
// bore it over time, so the name and the province tell them apart.
QStringList keyFields(const TableDef &table)
{
    if (&table == &Schema::comuni())
        return {QStringLiteral("CODICE"), QStringLiteral("NOME"), QStringLiteral("PROV")};
    return {QStringLiteral("CODICE")};
}

QString joined(const QStringList &values)
{
    return values.join(QChar(0x1f));
}

} // namespace

int ReferenceTables::importCsv(const QString &tableFilePath, const TableDef &table, const QString &csvPath)
{
    if (&table != &Schema::comuni() && &table != &Schema::provvedimenti())
        throw DataError(QStringLiteral("La tabella %1 non è un elenco di riferimento").arg(table.name));
    const QString shownCsv = QDir::toNativeSeparators(csvPath);
    const QString untouched = QStringLiteral(" La tabella %1 non è stata modificata.").arg(table.fileName);
    auto refuse = [&](const QString &text) { throw DataError(text + untouched); };
    auto refuseLine = [&](int line, const QString &text) {
        refuse(QStringLiteral("Riga %1 del file %2: %3.").arg(line).arg(shownCsv, text));
    };

    QList<CsvReader::Record> records;
    try {
        records = CsvReader::readFile(csvPath);
    } catch (const DataError &e) {
        refuse(QStringLiteral("File %1: %2.").arg(shownCsv, e.message()));
    }
    if (records.isEmpty())
        refuse(QStringLiteral("Il file %1 è vuoto.").arg(shownCsv));

    const CsvReader::Record header = records.takeFirst();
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
        if (found < 0)
            refuse(QStringLiteral("Nel file %1 manca la colonna %2.").arg(shownCsv, f.name));
        stored << &f;
        columns << found;
    }
    const QStringList keys = keyFields(table);
    QList<int> keyIndexes;
    for (const QString &k : keys) {
        for (int i = 0; i < stored.size(); ++i) {
            if (stored.at(i)->name == k)
                keyIndexes << i;
        }
    }

    QList<Row> rows;
    QHash<QString, const Row *> firstOfKey;
    rows.reserve(records.size());
    for (const CsvReader::Record &r : std::as_const(records)) {
        bool blank = true;
        for (const QString &f : r.fields)
            blank = blank && f.trimmed().isEmpty();
        if (blank)
            continue; // a line of separators only, as spreadsheets leave at the end
        if (r.fields.size() != header.fields.size())
            refuseLine(r.line, (r.fields.size() == 1 ? QStringLiteral("1 campo") : QStringLiteral("%1 campi").arg(r.fields.size()))
                                   + QStringLiteral(" invece dei %1 della riga di intestazione").arg(header.fields.size()));
        Row row{r.line, {}};
        for (int i = 0; i < stored.size(); ++i) {
            const QString value = r.fields.at(columns.at(i)).trimmed();
            if (!isStorableText(value))
                refuseLine(r.line, QStringLiteral("il campo %1 contiene caratteri non ammessi").arg(stored.at(i)->name));
            if (stored.at(i)->size > 0 && value.size() > stored.at(i)->size)
                refuseLine(r.line, QStringLiteral("il campo %1 supera i %2 caratteri").arg(stored.at(i)->name).arg(stored.at(i)->size));
            row.values << value;
        }
        if (row.values.at(keyIndexes.first()).isEmpty())
            refuseLine(r.line, QStringLiteral("manca il codice"));
        rows << row;
    }
    if (rows.isEmpty())
        refuse(QStringLiteral("Il file %1 non contiene righe di dati.").arg(shownCsv));

    // The same entry twice: harmless when the rows are identical (the delivered list has a few such),
    // a contradiction otherwise.
    for (const Row &row : std::as_const(rows)) {
        QStringList key;
        for (int k : std::as_const(keyIndexes))
            key << row.values.at(k);
        const Row *first = firstOfKey.value(joined(key), nullptr);
        if (!first) {
            firstOfKey.insert(joined(key), &row);
        } else if (first->values != row.values) {
            const QString what = key.size() > 1 ? QStringLiteral("Il comune %1 (%2, %3)").arg(key.at(0), key.at(1), key.at(2))
                                                : QStringLiteral("Il codice %1").arg(key.at(0));
            refuse(QStringLiteral("%1 compare più volte con dati diversi nel file %2: righe %3 e %4.")
                       .arg(what, shownCsv)
                       .arg(first->line)
                       .arg(row.line));
        }
    }

    const QString problem = TableFiles::problem(tableFilePath, table);
    if (!problem.isEmpty())
        refuse(QStringLiteral("Il file %1 %2.").arg(QDir::toNativeSeparators(tableFilePath), problem));

    try {
        SingleFileDatabase db(tableFilePath, SingleFileDatabase::Open);
        Connection &c = db.connection();
        Transaction tr(c);
        QList<QVariant> ids(rows.size());
        if (&table == &Schema::comuni()) {
            // Applicants point at municipalities by ID: every municipality still listed keeps its own.
            // First the same code, name and province; then a code whose one town was renamed or moved.
            QHash<QString, QList<qint64>> oldByKey;
            QMap<QString, QList<qint64>> oldByCode;
            {
                Statement s(c, QStringLiteral("SELECT CODICE, NOME, PROV, ID FROM COMUNI ORDER BY ID"));
                while (s.step())
                    oldByKey[joined({s.value(0).toString(), s.value(1).toString(), s.value(2).toString()})] << s.value(3).toLongLong();
            }
            for (int i = 0; i < rows.size(); ++i) {
                QList<qint64> &free = oldByKey[joined(rows.at(i).values.mid(0, 3))];
                if (!free.isEmpty())
                    ids[i] = free.takeFirst();
            }
            QMap<QString, QList<int>> newByCode;
            for (auto it = oldByKey.cbegin(); it != oldByKey.cend(); ++it)
                oldByCode[it.key().section(QChar(0x1f), 0, 0)] << it.value();
            for (int i = 0; i < rows.size(); ++i) {
                if (!ids.at(i).isValid())
                    newByCode[rows.at(i).values.at(0)] << i;
            }
            for (auto it = newByCode.cbegin(); it != newByCode.cend(); ++it) {
                const QList<qint64> free = oldByCode.value(it.key());
                if (it.value().size() == 1 && free.size() == 1)
                    ids[it.value().first()] = free.first();
            }
        }
        c.exec(QStringLiteral("DELETE FROM %1").arg(table.name));
        QStringList names, marks;
        for (const FieldDef *f : std::as_const(stored)) {
            names << f->name;
            marks << QStringLiteral("?");
        }
        if (&table == &Schema::comuni()) {
            names << table.key;
            marks << QStringLiteral("?");
        }
        Statement insert(c, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                .arg(table.name, names.join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
        for (int i = 0; i < rows.size(); ++i) {
            insert.reset();
            const QStringList &values = rows.at(i).values;
            for (int v = 0; v < values.size(); ++v)
                insert.bind(v + 1, values.at(v));
            if (&table == &Schema::comuni())
                insert.bind(values.size() + 1, ids.at(i));
            insert.step();
        }
        tr.commit();
    } catch (const DataError &e) {
        refuse(QStringLiteral("Impossibile scrivere la tabella %1: %2.").arg(table.fileName, TableFiles::reason(e)));
    }
    return int(rows.size());
}
