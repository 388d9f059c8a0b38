#pragma once

#include "base/ExportFile.h"

#include <QString>
#include <QTemporaryDir>
#include <QVariantList>

#include <memory>

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

// A workbook of one sheet for the spreadsheet's own format (libxlsxwriter): a bold header row that
// stays in view (frozen), columns as wide as their contents, text cells for texts (a partita IVA keeps
// its leading zeros), numbers, and dates shown dd/mm/yyyy. No cell is ever a formula. Rows stream to a
// temporary folder (constant memory), and commit() copies the finished workbook over the target
// through DurableFile, so any target name the system takes works.
class XlsxWriter
{
public:
    explicit XlsxWriter(const QList<ExportFile::Column> &columns);
    ~XlsxWriter();

    XlsxWriter(const XlsxWriter &) = delete;
    XlsxWriter &operator=(const XlsxWriter &) = delete;

    // Starts the workbook and writes the header row. False (and the reason in error()) when it fails.
    bool open();
    // One row of values, typed by their columns (ExportFile::typed). False once something failed.
    bool write(const QVariantList &values);
    // Finishes the workbook and puts it in place as `target`.
    bool commit(const QString &target);
    // Why the last call failed; empty when it is only that a file could not be written.
    QString error() const { return m_error; }

    static constexpr qint64 MaxRows = 1048575; // the sheet's 1.048.576 rows less the header

private:
    bool writeCell(int column, const QVariant &value);
    bool fail(int lxwError);

    QList<ExportFile::Column> m_columns;
    QList<int> m_widths; // in characters
    QTemporaryDir m_temp;
    QByteArray m_tempDir;
    QByteArray m_tempFile;
    lxw_workbook *m_book = nullptr;
    lxw_worksheet *m_sheet = nullptr;
    lxw_format *m_bold = nullptr;
    lxw_format *m_text = nullptr;
    lxw_format *m_date = nullptr;
    quint32 m_row = 0;
    bool m_ok = true;
    QString m_error;
};
