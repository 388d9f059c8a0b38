#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>

// What "Esporta" writes for the spreadsheet, whatever is exported: a header row with the columns'
// headings, then one row per record. A path ending in ".xlsx" gets a workbook (XlsxWriter), any other
// a CSV file (CsvWriter). Either way the file is written whole through a temporary file renamed over
// `path` at the end, so a failed or stopped run leaves an earlier file as it was.
namespace ExportFile {

// How a column's values are meant: texts stay texts (codes, licence numbers and CAPs keep their
// leading zeros, and nothing in them is ever evaluated), numbers are numbers, dates are dates.
enum class Kind { Text, Number, Date };

struct Column
{
    QString heading;
    Kind kind = Kind::Text;
};

QList<Column> textColumns(const QStringList &headings);

// True for a path ending in ".xlsx", in any case.
bool isWorkbook(const QString &path);
// What the save chooser offers: the workbook first, then CSV.
QString chooserFilter();

// A value as its column means it: a Text column's value as text; a Number column's number, or a text
// that is a plain number, as a number (anything else as text); a Date column's date, a text dd/MM/yyyy
// or yyyy-MM-dd as a date, a missing date or one not after 30/12/1899 as an empty value.
QVariant typed(const QVariant &value, Kind kind);

enum class Outcome { Written, Stopped, Failed };
// Takes one record's values, in the columns' order; answers false once the run is to end.
using RecordSink = std::function<bool(const QVariantList &values)>;

// Writes the header and every record `rows` hands to the sink it is given. `progress(done)` is told
// after every block of records and at the end; false stops the run. On Failed, *error holds the reason
// when it is not simply that the file could not be written (a workbook holds at most 1.048.575 rows).
Outcome write(const QString &path, const QList<Column> &columns, const std::function<void(const RecordSink &)> &rows,
              const std::function<bool(qint64 done)> &progress, qint64 *written, QString *error);

} // namespace ExportFile
