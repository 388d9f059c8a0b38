/*
 * Checks a transmission file chosen by the user against the reference data loaded from dm's
 * database. check() counts every problem but keeps only the first ShownProblems in m_problems. The
 * grid, the printout (fillReport) and the CSV/XLSX export all read that one list, so they show the
 * same rows. The label, summary() and the report's FILE and SOMMARIO come from m_summary, m_file
 * and m_outcome, which check() also sets. Stampa and Salva are enabled only after a readable
 * check; an unreadable file empties everything and disables them again.
 */
#include "communications/gui/TdlgVerificaFile.h"

#include "base/ExportFile.h"
#include "base/OutputFiles.h"

#include "base/Ui.h"
#include "data/Tdm.h"
#include "data/gui/RecordGrid.h"
#include "report/Report.h"

#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Room for a record number, a column range, a field's name and a gravity, in widths of the letter W; the
// text takes the rest.
const QList<int> ColumnLetters{6, 7, 14, 7};

// Shows a problem's column range as "first-last", for example 12-20. The grid, the report and the
// export all use it, so the three agree.
QString columns(const TransmissionProblem &p)
{
    return QStringLiteral("%1-%2").arg(p.firstColumn).arg(p.lastColumn);
}

} // namespace

TdlgVerificaFile::TdlgVerificaFile(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TdlgVerificaFile"));
    setWindowTitle(QStringLiteral("Verifica file di trasmissione"));
    resize(900, 520);

    m_model = new QStandardItemModel(0, 5, this);
    m_model->setHorizontalHeaderLabels(
        {QStringLiteral("Record"), QStringLiteral("Colonne"), QStringLiteral("Campo"), QStringLiteral("Gravità"), QStringLiteral("Testo")});
    grid = new QTableView(this);
    grid->setObjectName(QStringLiteral("grid"));
    grid->setModel(m_model);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->verticalHeader()->hide();
    // Tab leaves the grid for the buttons instead of walking its cells.
    grid->setTabKeyNavigation(false);
    grid->horizontalHeader()->setStretchLastSection(true);
    // The four fixed columns get room for a set number of letters; the fifth, the text, stretches
    // to fill the rest.
    RecordGrid::setColumnWidths(grid, ColumnLetters);

    lSommario = new QLabel(QStringLiteral("Scegliere il file da verificare."), this);
    lSommario->setObjectName(QStringLiteral("lSommario"));
    bScegli = new QPushButton(QStringLiteral("Scegli file..."), this);
    bScegli->setObjectName(QStringLiteral("bScegli"));
    bStampa = new QPushButton(QStringLiteral("Stampa..."), this);
    bStampa->setObjectName(QStringLiteral("bStampa"));
    // Stays disabled until a readable file has been checked, so there is never an empty result to
    // print or save.
    bStampa->setEnabled(false);
    bSalva = new QPushButton(QStringLiteral("Salva elenco..."), this);
    bSalva->setObjectName(QStringLiteral("bSalva"));
    bSalva->setEnabled(false);
    bChiudi = new QPushButton(QStringLiteral("Chiudi"), this);
    bChiudi->setObjectName(QStringLiteral("bChiudi"));
    connect(bScegli, &QPushButton::clicked, this, &TdlgVerificaFile::Scegli);
    connect(bStampa, &QPushButton::clicked, this, &TdlgVerificaFile::Stampa);
    connect(bSalva, &QPushButton::clicked, this, &TdlgVerificaFile::Salva);
    connect(bChiudi, &QPushButton::clicked, this, &QDialog::accept);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(bScegli);
    buttons->addWidget(bStampa);
    buttons->addWidget(bSalva);
    buttons->addStretch();
    buttons->addWidget(bChiudi);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lSommario);
    layout->addWidget(grid, 1);
    layout->addLayout(buttons);
}

void TdlgVerificaFile::execute(QWidget *parent)
{
    TdlgVerificaFile d(parent);
    d.exec();
}

void TdlgVerificaFile::Scegli()
{
    const QString path = ui().openFileName(QStringLiteral("Verifica file di trasmissione"), dm->AppPath + QStringLiteral("Trasmissioni"),
                                           QStringLiteral("File di testo (*.txt)"));
    // A cancelled chooser returns an empty path, and the previous result stays on screen.
    if (!path.isEmpty())
        check(path);
}

void TdlgVerificaFile::check(const QString &path)
{
    // Emptied before the check, so a file that turns out unreadable leaves no rows from the
    // previous one.
    m_problems.clear();
    m_model->removeRows(0, m_model->rowCount());
    qint64 found = 0;
    TransmissionFileCheckResult r;
    {
        // The busy cursor lives only in this block, so it is gone before any message box below.
        BusyCursor busy;
        const std::unique_ptr<TransmissionReference> reference = LoadTransmissionReference(dm->Database1);
        r = CheckTransmissionFile(path, *reference, [&](const TransmissionProblem &p) {
            // Every problem is counted, but only the first ShownProblems are kept. With 12000
            // problems, found ends at 12000 and m_problems holds 10000; the summary then gets
            // "(elencati i primi 10000)".
            if (++found <= ShownProblems)
                m_problems.append(p);
        });
    }
    const QString shown = TransmissionPathLabel(path);
    if (!r.readable) {
        // Emptied so that summary() and a later fillReport no longer show the previous file's
        // result.
        m_summary.clear();
        m_file.clear();
        m_outcome.clear();
        lSommario->setText(r.failure);
        bStampa->setEnabled(false);
        bSalva->setEnabled(false);
        Tdm::ShowMsg(r.failure);
        return;
    }
    for (const TransmissionProblem &p : std::as_const(m_problems)) {
        QList<QStandardItem *> row{new QStandardItem(QString::number(p.record)), new QStandardItem(columns(p)), new QStandardItem(p.field),
                                   new QStandardItem(p.severityText()), new QStandardItem(p.text())};
        m_model->appendRow(row);
    }
    // Wider where the rows need it, never narrower than their room: a clean file lists no row to measure.
    RecordGrid::setColumnWidths(grid, ColumnLetters);
    // sizeHintForColumn is public in QAbstractItemView but protected in QTableView, so it is
    // called through the base pointer.
    const QAbstractItemView *view = grid;
    // Only the four fixed columns are widened; the last one stretches.
    for (int c = 0; c < ColumnLetters.size(); ++c)
        grid->setColumnWidth(c, std::max(grid->columnWidth(c), view->sizeHintForColumn(c)));
    m_file = shown;
    m_outcome = TransmissionCheckSummary(r);
    if (found > ShownProblems)
        m_outcome += QStringLiteral(" (elencati i primi %1)").arg(ShownProblems);
    // The label joins the file's name and the outcome; m_file and m_outcome are kept apart for the
    // report's FILE and SOMMARIO.
    m_summary = shown + QStringLiteral(": ") + m_outcome;
    lSommario->setText(m_summary);
    bStampa->setEnabled(true);
    bSalva->setEnabled(true);
}

void TdlgVerificaFile::fillReport(Report &report) const
{
    // Cleared first, so variables set earlier on the same Report do not carry over.
    report.clearVariables();
    report.setVariable(QStringLiteral("ENTE"), DatiEnte.Denominazione);
    report.setVariable(QStringLiteral("FILE"), m_file);
    report.setVariable(QStringLiteral("SOMMARIO"), m_outcome);
    ReportData rows(
        {QStringLiteral("RECORD"), QStringLiteral("COLONNE"), QStringLiteral("CAMPO"), QStringLiteral("GRAVITA"), QStringLiteral("TESTO")});
    // Only the listed problems become rows; any count beyond ShownProblems reaches the printout
    // through SOMMARIO alone.
    rows.reserve(int(m_problems.size()));
    for (const TransmissionProblem &p : m_problems)
        rows.addRow({p.record, columns(p), p.field, p.severityText(), p.text()});
    report.setData(std::move(rows));
}

void TdlgVerificaFile::Stampa()
{
    Report report(QStringLiteral("verifica"));
    fillReport(report);
    showReport(report, dm->AppPath);
}

QString TdlgVerificaFile::summary() const
{
    return m_summary;
}

void TdlgVerificaFile::Salva()
{
    const QString path = OutputFiles::chooseSaveFile(ui(), QStringLiteral("Salva elenco"),
                                                     OutputFiles::proposed(QStringLiteral("Verifica file"), QStringLiteral("csv")),
                                                     QStringLiteral("File CSV (*.csv);;Cartella di lavoro Excel (*.xlsx)"),
                                                     QStringLiteral("csv"));
    if (path.isEmpty())
        return;
    // The columns of the list and of its printout.
    const QList<ExportFile::Column> layout{{QStringLiteral("Record"), ExportFile::Kind::Number},
                                           {QStringLiteral("Colonne"), ExportFile::Kind::Text},
                                           {QStringLiteral("Campo"), ExportFile::Kind::Text},
                                           {QStringLiteral("Gravità"), ExportFile::Kind::Text},
                                           {QStringLiteral("Testo"), ExportFile::Kind::Text}};
    qint64 written = 0;
    QString error;
    const ExportFile::Outcome outcome = ExportFile::write(
        path, layout,
        [&](const ExportFile::RecordSink &sink) {
            for (const TransmissionProblem &p : std::as_const(m_problems)) {
                // A false return from the sink stops the loop; the outcome checked below then
                // reports the failure.
                if (!sink({p.record, columns(p), p.field, p.severityText(), p.text()}))
                    return;
            }
        },
        nullptr, &written, &error);
    if (outcome != ExportFile::Outcome::Written) {
        // When the writer gives no text of its own, a generic message names the path in the
        // platform's separators.
        Tdm::ShowMsg(error.isEmpty() ? QStringLiteral("Impossibile salvare il file \"%1\".").arg(QDir::toNativeSeparators(path)) : error);
        return;
    }
    // The count is of the rows actually written, at most ShownProblems.
    Tdm::ShowMsg(QStringLiteral("Problemi esportati: %1\rFile: %2").arg(written).arg(QDir::toNativeSeparators(path)));
}
