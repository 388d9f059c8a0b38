/*
 * Builds a one-sheet workbook through libxlsxwriter in constant-memory mode and copies it to the
 * target at the end. open() must come first: it checks the temporary folder, creates the workbook,
 * the sheet and three formats, and writes the headings in row 0. Each write() moves m_row on and
 * writes one row, widening m_widths as cells go in. commit() sets the widths, closes the workbook
 * and copies it through DurableFile. Any failure clears m_ok, after which write and commit only
 * return false. The destructor frees a workbook that commit never closed.
 */
#include "base/XlsxWriter.h"

#include "base/DurableFile.h"

#include <QDate>
#include <QDir>
#include <QFile>

#include <xlsxwriter.h>

#include <cstdio>

namespace {

constexpr int MinWidth = 6;
constexpr int MaxWidth = 80;
constexpr qsizetype MaxText = 32767; // characters a cell holds

// Widths count characters of the widest line: "ab\ncdef" gives 4. They are capped at MaxWidth.
int shownWidth(const QString &text)
{
    // The longest line of the text.
    qsizetype widest = 0;
    for (QStringView line : QStringView(text).split(QLatin1Char('\n')))
        widest = std::max(widest, line.size());
    return int(std::min<qsizetype>(widest, MaxWidth));
}

} // namespace

XlsxWriter::XlsxWriter(const QList<ExportFile::Column> &columns)
    : m_columns(columns), m_temp(QDir(QDir::tempPath()).filePath(QStringLiteral("tarvido-XXXXXX")))
{
    for (const ExportFile::Column &c : columns)
        m_widths << shownWidth(c.heading) + 2; // room for the bold letters
}

XlsxWriter::~XlsxWriter()
{
    // A workbook not committed (a stopped run) is dropped without assembling it; the sheet's rows file
    // is closed here, as only assembling would close it, so that the temporary folder can go.
    if (m_book) {
        if (m_sheet && m_sheet->optimize_tmpfile)
            fclose(m_sheet->optimize_tmpfile);
        // commit sets m_book to null once workbook_close has run, so a committed workbook is not
        // freed a second time here.
        lxw_workbook_free(m_book);
    }
}

bool XlsxWriter::fail(int lxwError)
{
    m_ok = false;
    // Only the length error gets a text. Any other code leaves m_error as it was, which the header
    // describes as a file that could not be written. m_row + 1 is the row number the spreadsheet
    // shows, the heading being row 1: the first data row (m_row 1) is "riga 2".
    if (lxwError == LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED)
        m_error = QStringLiteral("Alla riga %1 un testo supera i %2 caratteri che una cella del foglio di calcolo può contenere: "
                                 "esportare in formato CSV")
                      .arg(m_row + 1)
                      .arg(MaxText);
    return false;
}

bool XlsxWriter::open()
{
    // libxlsxwriter opens files by narrow names, in the system's code page on Windows: its files go to a
    // temporary folder of a name it can take, and the workbook is copied to the target by Qt.
    const QString dir = m_temp.path();
    m_tempDir = QFile::encodeName(QDir::toNativeSeparators(dir));
    m_tempFile = QFile::encodeName(QDir::toNativeSeparators(m_temp.filePath(QStringLiteral("esporta.xlsx"))));
    // Encoding the path to local 8-bit and decoding it back must give the same text. If characters
    // were lost, libxlsxwriter could not reach the folder, so the export stops here.
    if (!m_temp.isValid() || QFile::decodeName(m_tempDir) != QDir::toNativeSeparators(dir)) {
        m_ok = false;
        m_error = QStringLiteral("Impossibile preparare il foglio di calcolo nella cartella temporanea \"%1\"")
                      .arg(QDir::toNativeSeparators(QDir::tempPath()));
        return false;
    }
    lxw_workbook_options options{};
    // In this mode rows must be written in order and cannot be revisited, which is why the
    // headings (row 0) come first and each write() adds the next row.
    options.constant_memory = LXW_TRUE;
    // The pointer points into the member m_tempDir, which lives as long as the workbook.
    options.tmpdir = m_tempDir.data();
    m_book = workbook_new_opt(m_tempFile.constData(), &options);
    if (!m_book)
        return fail(LXW_ERROR_CREATING_XLSX_FILE);
    m_sheet = workbook_add_worksheet(m_book, "Foglio1");
    m_bold = workbook_add_format(m_book);
    format_set_bold(m_bold);
    // The text format "@" keeps headings and text cells from being read as numbers or dates, as
    // the leading zeros of a code require.
    format_set_num_format(m_bold, "@");
    m_text = workbook_add_format(m_book);
    format_set_num_format(m_text, "@");
    m_date = workbook_add_format(m_book);
    format_set_num_format(m_date, "dd/mm/yyyy");
    if (!m_sheet || !m_bold || !m_text || !m_date)
        return fail(LXW_ERROR_MEMORY_MALLOC_FAILED);
    worksheet_freeze_panes(m_sheet, 1, 0);
    for (int c = 0; c < m_columns.size(); ++c) {
        const QByteArray heading = m_columns.at(c).heading.toUtf8();
        if (const lxw_error e = worksheet_write_string(m_sheet, 0, lxw_col_t(c), heading.constData(), m_bold))
            return fail(e);
    }
    return true;
}

bool XlsxWriter::writeCell(int column, const QVariant &value)
{
    // A null or invalid value leaves the cell empty and the column width unchanged.
    if (value.isNull() || !value.isValid())
        return true;
    lxw_error e = LXW_NO_ERROR;
    int width = 0;
    switch (value.typeId()) {
    case QMetaType::QDate: {
        const QDate d = value.toDate();
        // Midnight of that day; the m_date format shows only the date.
        lxw_datetime when{d.year(), d.month(), d.day(), 0, 0, 0};
        e = worksheet_write_datetime(m_sheet, m_row, lxw_col_t(column), &when, m_date);
        // Ten is the length of "dd/mm/yyyy".
        width = 10;
        break;
    }
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        e = worksheet_write_number(m_sheet, m_row, lxw_col_t(column), value.toDouble(), nullptr);
        // The width comes from the value's text: 1234.5 gives 6, so the column is at least 7 wide.
        // Numbers get no format of their own.
        width = int(value.toString().size());
        break;
    default: {
        const QString text = value.toString();
        // Empty text writes no cell, as for null.
        if (text.isEmpty())
            return true;
        if (text.size() > MaxText)
            return fail(LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED);
        e = worksheet_write_string(m_sheet, m_row, lxw_col_t(column), text.toUtf8().constData(), m_text);
        width = shownWidth(text);
        break;
    }
    }
    if (e != LXW_NO_ERROR)
        return fail(e);
    // One character of margin: a 12-character text makes its column at least 13 wide.
    m_widths[column] = std::max(m_widths.at(column), width + 1);
    return true;
}

bool XlsxWriter::write(const QVariantList &values)
{
    if (!m_ok)
        return false;
    // Checked before the increment. After 1048575 data rows m_row equals MaxRows, so the next call
    // fails; with the heading, the sheet's 1048576 rows are full.
    if (m_row >= MaxRows) {
        m_ok = false;
        m_error = QStringLiteral("Un foglio di calcolo contiene al massimo 1.048.575 righe oltre l'intestazione: esportare in "
                                 "formato CSV");
        return false;
    }
    ++m_row;
    for (int c = 0; c < m_columns.size(); ++c) {
        // Missing trailing values become empty cells; values beyond the last column are ignored.
        if (!writeCell(c, ExportFile::typed(c < values.size() ? values.at(c) : QVariant(), m_columns.at(c).kind)))
            return false;
    }
    return true;
}

bool XlsxWriter::commit(const QString &target)
{
    if (!m_ok || !m_book)
        return false;
    for (int c = 0; c < m_columns.size(); ++c)
        worksheet_set_column(m_sheet, lxw_col_t(c), lxw_col_t(c), std::clamp(m_widths.at(c), MinWidth, MaxWidth), nullptr);
    const lxw_error closed = workbook_close(m_book);
    // workbook_close frees the workbook, so the pointer is cleared at once and the destructor
    // leaves it alone.
    m_book = nullptr;
    if (closed != LXW_NO_ERROR)
        return fail(closed);
    // Decoding the same bytes gives back the path that open() checked.
    QFile made(QFile::decodeName(m_tempFile));
    DurableFile out(target);
    if (!made.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
        return fail(LXW_ERROR_CREATING_XLSX_FILE);
    while (!made.atEnd()) {
        // Copied in blocks of 1 MiB; an empty block before the end means the read failed.
        const QByteArray block = made.read(1 << 20);
        if (block.isEmpty() || out.write(block) != block.size())
            return fail(LXW_ERROR_CREATING_XLSX_FILE);
    }
    if (!out.commit())
        return fail(LXW_ERROR_CREATING_XLSX_FILE);
    return true;
}
