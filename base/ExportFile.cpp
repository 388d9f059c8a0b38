/*
 * Writes an export as a header row followed by one row per record, as a workbook when the path
 * ends in ".xlsx" and as CSV otherwise. The caller's `rows` function pushes each record into a
 * sink built by run, which hands it to the chosen writer, counts it and consults `progress` every
 * 2000 records; a false from the sink tells `rows` to stop. For CSV each value is first converted
 * by typed according to its column, while the workbook writer receives the values unchanged. The
 * target path changes only at the final commit.
 */
#include "base/ExportFile.h"

#include "base/CsvWriter.h"
#include "base/DurableFile.h"
#include "base/XlsxWriter.h"

#include <QDate>
#include <QRegularExpression>

namespace ExportFile {

// Every heading becomes a Text column, so values such as codes keep their leading zeros.
QList<Column> textColumns(const QStringList &headings)
{
    QList<Column> columns;
    for (const QString &h : headings)
        columns.append({h, Kind::Text});
    return columns;
}

bool isWorkbook(const QString &path)
{
    return path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive);
}

QString chooserFilter()
{
    return QStringLiteral("Cartella di lavoro Excel (*.xlsx);;File CSV (*.csv)");
}

QVariant typed(const QVariant &value, Kind kind)
{
    // An invalid or null value gives an empty QVariant for every kind, so a missing cell stays
    // empty rather than becoming "0" or a date.
    if (!value.isValid() || value.isNull())
        return QVariant();
    switch (kind) {
    case Kind::Text:
        // A date goes through the Date branch first, so one on or before 30/12/1899 becomes an
        // invalid QDate, and its text is empty.
        if (value.typeId() == QMetaType::QDate)
            return typed(value, Kind::Date).toDate().toString(QStringLiteral("dd/MM/yyyy"));
        return value.toString();
    case Kind::Number:
        switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double: return value;
        // Text of up to 15 digits with no leading zero becomes a number: "-42" gives -42, while
        // "00123", "3.5" and a 16-digit string stay text.
        default: {
            // A plain whole number (no leading zero, which would be a code) is a number; any other text stays.
            static const QRegularExpression plain(QStringLiteral("^-?(0|[1-9][0-9]{0,14})$"));
            const QString text = value.toString();
            if (plain.match(text).hasMatch())
                return text.toLongLong();
            return text;
        }
        }
    // dd/MM/yyyy is tried before ISO, so "31/12/2024" and "2024-12-31" give the same date. A
    // trimmed text that matches neither comes back as text, and a blank one as an empty value.
    case Kind::Date: {
        QDate d;
        if (value.typeId() == QMetaType::QDate) {
            d = value.toDate();
        } else {
            const QString text = value.toString().trimmed();
            d = QDate::fromString(text, QStringLiteral("dd/MM/yyyy"));
            if (!d.isValid())
                d = QDate::fromString(text, Qt::ISODate);
            if (!d.isValid())
                return text.isEmpty() ? QVariant() : QVariant(text);
        }
        // The zero date of the tables, and anything before it, is no date.
        if (!d.isValid() || d <= QDate(1899, 12, 30))
            return QVariant();
        return d;
    }
    }
    return value;
}

namespace {

// Only rows the writer accepted are counted, and progress is asked at 2000, 4000 and so on. Each
// stop or failure returns false at once, so at most one of the two flags is set.
Outcome run(const std::function<void(const RecordSink &)> &rows, const std::function<bool(const QVariantList &)> &write,
            const std::function<bool(qint64 done)> &progress, qint64 *written, bool *stopped)
{
    *stopped = false;
    bool failed = false;
    rows([&](const QVariantList &values) {
        if (!write(values)) {
            failed = true;
            return false;
        }
        ++*written;
        if (*written % 2000 == 0 && progress && !progress(*written)) {
            *stopped = true;
            return false;
        }
        return true;
    });
    if (*stopped)
        return Outcome::Stopped;
    return failed ? Outcome::Failed : Outcome::Written;
}

} // namespace

// The caller must pass non-null `written` and `error`: both are reset here before anything is
// written.
Outcome write(const QString &path, const QList<Column> &columns, const std::function<void(const RecordSink &)> &rows,
              const std::function<bool(qint64 done)> &progress, qint64 *written, QString *error)
{
    *written = 0;
    error->clear();
    bool stopped = false;
    if (isWorkbook(path)) {
        XlsxWriter book(columns);
        if (!book.open()) {
            *error = book.error();
            return Outcome::Failed;
        }
        const Outcome outcome = run(
            rows, [&](const QVariantList &values) { return book.write(values); }, progress, written, &stopped);
        // A stopped workbook is never committed, so `path` keeps its earlier contents and `error`
        // stays empty.
        if (outcome == Outcome::Stopped)
            return outcome;
        if (outcome == Outcome::Failed || !book.commit(path)) {
            *error = book.error();
            return Outcome::Failed;
        }
    } else {
        DurableFile file(path);
        // When the temporary file cannot be opened the result is Failed with an empty error.
        if (!file.open(QIODevice::WriteOnly))
            return Outcome::Failed;
        CsvWriter out(file);
        QStringList header;
        for (const Column &c : columns)
            header << c.heading;
        out.write(header);
        // The row buffer is reused for every record. Missing trailing values are written as empty
        // cells, and values beyond the last column are dropped.
        QVariantList typedValues;
        const Outcome outcome = run(
            rows,
            [&](const QVariantList &values) {
                typedValues.clear();
                for (qsizetype c = 0; c < columns.size(); ++c)
                    typedValues << typed(c < values.size() ? values.at(c) : QVariant(), columns.at(c).kind);
                return out.writeValues(typedValues);
            },
            progress, written, &stopped);
        if (outcome == Outcome::Stopped) {
            // Cancelling discards the temporary file, so the target stays as it was.
            file.cancelWriting();
            return outcome;
        }
        // The writer is flushed before commit so that every byte it holds is in the temporary file
        // before it is synced and renamed.
        if (outcome == Outcome::Failed || !out.flush() || !file.commit())
            return Outcome::Failed;
    }
    // The final count is always reported, and the answer is ignored. An export of exactly 4000
    // records reports 4000 twice.
    if (progress)
        progress(*written);
    return Outcome::Written;
}

} // namespace ExportFile
