/*
 * A dialog that previews a report page by page and can print it, save it as PDF or export its rows
 * to a spreadsheet file. The layout is made once, after the dialog first shows, against a 300 dpi
 * PDF writer that serves only for measuring. That layout is handed to the page view, which the
 * toolbar's zoom and page actions drive, and the label under the view follows the view's page and
 * zoom signals. Each long task runs through withProgress, whose box reports progress and can stop
 * the task. Printing and PDF saving go through the Report itself, while export feeds a ReportTable
 * row by row to ExportFile::write.
 */
#include "report/gui/ReportPreview.h"

#include "base/ExportFile.h"
#include "base/OutputFiles.h"

#include "base/Ui.h"
#include "base/gui/ProgressBox.h"
#include "report/ReportLayout.h"
#include "report/ReportTable.h"
#include "report/gui/ReportPreviewPages.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

// m_measure writes only to m_sink and is never printed: it gives ReportLayout the page layout and
// the 300 dpi metrics to measure against.
ReportPreview::ReportPreview(const Report &report, QWidget *parent)
    : QDialog(parent), m_report(report), m_measure(std::make_unique<QPdfWriter>(&m_sink))
{
    setObjectName(QStringLiteral("ReportPreview"));
    setWindowTitle(m_report.title());
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint);
    m_measure->setPageLayout(m_report.pageLayout());
    m_measure->setResolution(300);

    auto *bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("tbAnteprima"));
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_view = new ReportPreviewPages(this);
    m_view->setObjectName(QStringLiteral("pvAnteprima"));
    connect(m_view, &ReportPreviewPages::currentPageChanged, this, &ReportPreview::showState);
    connect(m_view, &ReportPreviewPages::zoomChanged, this, &ReportPreview::showState);

    auto add = [&](const char *name, const QString &text, const QKeySequence &key, auto slot) {
        QAction *a = bar->addAction(text);
        a->setObjectName(QLatin1String(name));
        if (!key.isEmpty())
            a->setShortcut(key);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    // Each press scales the zoom by 1.25.
    add("actZoomPiu", QStringLiteral("Zoom +"), QKeySequence::ZoomIn, [this] { m_view->zoomIn(1.25); });
    add("actZoomMeno", QStringLiteral("Zoom −"), QKeySequence::ZoomOut, [this] { m_view->zoomOut(1.25); });
    add("actLarghezza", QStringLiteral("Larghezza pagina"), QKeySequence(), [this] { m_view->fitToWidth(); });
    add("actPaginaIntera", QStringLiteral("Pagina intera"), QKeySequence(), [this] { m_view->fitInView(); });
    bar->addSeparator();
    // Page numbers passed to the view are 0-based.
    add("actPrima", QStringLiteral("|<"), QKeySequence(Qt::CTRL | Qt::Key_Home), [this] { m_view->showPage(0); });
    add("actPrecedente", QStringLiteral("<"), QKeySequence(), [this] { m_view->showPage(m_view->currentPage() - 1); });
    add("actSeguente", QStringLiteral(">"), QKeySequence(), [this] { m_view->showPage(m_view->currentPage() + 1); });
    add("actUltima", QStringLiteral(">|"), QKeySequence(Qt::CTRL | Qt::Key_End), [this] { m_view->showPage(m_view->pageCount() - 1); });
    bar->addSeparator();
    add("actStampa", QStringLiteral("Stampa..."), QKeySequence::Print, &ReportPreview::printReport);
    add("actSalvaPdf", QStringLiteral("Salva PDF..."), QKeySequence::Save, &ReportPreview::savePdf);
    add("actEsporta", QStringLiteral("Esporta..."), QKeySequence(Qt::CTRL | Qt::Key_E), &ReportPreview::exportCsv);
    bar->addSeparator();
    add("actChiudi", QStringLiteral("Chiudi"), QKeySequence(), &QDialog::accept);
    // Under the pages, where a narrow window's toolbar cannot hide it.
    m_pages = new QLabel(this);
    m_pages->setObjectName(QStringLiteral("lbPagine"));
    m_pages->setContentsMargins(8, 3, 8, 3);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(m_view, 1);
    layout->addWidget(m_pages);
    resize(900, 760);
}

ReportPreview::~ReportPreview()
{
    // Members are destroyed before QDialog deletes its child widgets, so without this the view
    // would keep pointing at m_layout after m_layout is freed.
    m_view->setReportLayout(nullptr);
}

template <typename Step>
bool ReportPreview::withProgress(const QString &caption, Step step)
{
    ProgressBox progress(caption, this);
    bool stopped = false;
    const ReportProgress report = [&](const QString &what, int done, int total) {
        // The window stays live between pages, and the button can stop the run.
        stopped = !progress.step(what, done, total);
        return !stopped;
    };
    const bool ok = guarded([&] { step(report); });
    // False when guarded reports a failure of the step or when the box's button stopped the run.
    return ok && !stopped;
}

bool ReportPreview::layOut()
{
    if (m_laidOut)
        return true;
    // The layout is built in a local and kept only once pagination has run to its end. A stopped
    // or failed run leaves m_layout and the view untouched, and the next call starts over.
    auto layout = std::make_unique<ReportLayout>(m_report, m_measure.get());
    bool done = false;
    if (!withProgress(QStringLiteral("Preparazione dell'anteprima"), [&](const ReportProgress &p) { done = layout->paginate(p); }) || !done)
        return false;
    m_layout = std::move(layout);
    // From here on, later calls and later show events return at once.
    m_laidOut = true;
    m_view->setReportLayout(m_layout.get());
    showState();
    return true;
}

void ReportPreview::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!m_laidOut) {
        // A zero timer lets the dialog appear before the progress box opens over it, and with this
        // as context the call is dropped if the dialog is gone first. A stopped or failed layout
        // closes the dialog.
        QTimer::singleShot(0, this, [this] {
            if (!layOut())
                reject();
        });
    }
}

void ReportPreview::showState()
{
    // Pages count from 1, and "0 di 0" shows when there are none. The zoom factor is scaled by
    // 300/96, the measuring resolution against a 96 dpi screen, so a factor of 0.32 shows 100%.
    m_pages->setText(QStringLiteral("Pagina %1 di %2   Zoom: %3%")
                         .arg(countText(m_view->pageCount() ? m_view->currentPage() + 1 : 0), countText(m_view->pageCount()))
                         .arg(qRound(m_view->zoomFactor() * 100 * 300 / 96)));
}

void ReportPreview::printReport()
{
#ifdef Q_OS_WIN
    // Without a printer Windows' print dialog does not even open: the clerk would see nothing happen.
    if (QPrinterInfo::availablePrinterNames().isEmpty()) {
        ui().showMessage(QStringLiteral("Nessuna stampante è installata su questo computer.\rInstallarne una dalle "
                                        "impostazioni di Windows (Stampanti e scanner), oppure salvare la stampa con "
                                        "\"Salva PDF\"."));
        return;
    }
#endif
    QPrinter printer(QPrinter::HighResolution);
    // The printer gets the same 300 dpi and page layout as the measuring device.
    printer.setResolution(300);
    printer.setPageLayout(m_report.pageLayout());
    // The name a print to file proposes: a caption such as "Stampa Comunicazione n. 1 / 2025" holds a
    // slash, which no file name takes.
    printer.setDocName(OutputFiles::safeName(m_report.title()));
    QPrintDialog dialog(&printer, this);
    dialog.setObjectName(QStringLiteral("dlgStampa"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The Report prints itself on the printer; the preview's layout is not reused.
    withProgress(QStringLiteral("Stampa"), [&](const ReportProgress &p) { m_report.render(&printer, p); });
}

void ReportPreview::savePdf()
{
    // One name per printout (the communication's own for its printout), in the documents folder.
    const QString path = OutputFiles::chooseSaveFile(ui(), QStringLiteral("Salva come PDF"),
                                                     OutputFiles::proposed(m_report.title(), QStringLiteral("pdf")),
                                                     QStringLiteral("Documenti PDF (*.pdf)"), QStringLiteral("pdf"));
    if (path.isEmpty())
        return;
    withProgress(QStringLiteral("Salvataggio del PDF"), [&](const ReportProgress &p) { m_report.exportPdf(path, p); });
}

// Gives the label for the count shown after an export; any report name not listed gets the generic
// label.
QString ReportPreview::exportedText(const QString &reportName)
{
    // What the rows of each printout are.
    if (reportName == QLatin1String("denuncia"))
        return QStringLiteral("Richieste esportate");
    if (reportName == QLatin1String("richiedenti") || reportName == QLatin1String("problemi"))
        return QStringLiteral("Richiedenti esportati");
    if (reportName == QLatin1String("verifica"))
        return QStringLiteral("Problemi esportati");
    return QStringLiteral("Righe esportate");
}

void ReportPreview::exportCsv()
{
    const QString path = OutputFiles::chooseSaveFile(ui(), QStringLiteral("Esporta per il foglio di calcolo"),
                                                     OutputFiles::proposed(m_report.title(), QStringLiteral("xlsx")),
                                                     ExportFile::chooserFilter(), QStringLiteral("xlsx"));
    if (path.isEmpty())
        return;
    // The table is built from the report's band and data before the progress box opens, and each
    // row's values are formed only when the writer asks for that row.
    const ReportTable table(m_report);
    qint64 written = 0;
    // Starts as Stopped so that a run whose step never finished shows no message.
    ExportFile::Outcome outcome = ExportFile::Outcome::Stopped;
    QString error;
    withProgress(QStringLiteral("Esportazione"), [&](const ReportProgress &p) {
        outcome = ExportFile::write(
            path, table.columns(),
            [&](const ExportFile::RecordSink &sink) {
                // Rows go to the sink in order, and the loop stops at the first row the sink
                // refuses.
                for (int r = 0; r < table.rowCount(); ++r) {
                    if (!sink(table.row(r)))
                        return;
                }
            },
            [&](qint64 done) { return p(QStringLiteral("Righe scritte"), int(done), table.rowCount()); }, &written, &error);
        // A failed write leaves the step by throwing. The message is the writer's own or, when it
        // gave none, one naming the file with native separators.
        if (outcome == ExportFile::Outcome::Failed)
            throw std::runtime_error(
                (error.isEmpty() ? QStringLiteral("Impossibile scrivere il file \"%1\".").arg(QDir::toNativeSeparators(path)) : error)
                    .toStdString());
    });
    // Only a complete export reports its count and file; a stopped or failed one shows nothing
    // here.
    if (outcome == ExportFile::Outcome::Written)
        ui().showMessage(
            QStringLiteral("%1: %2\rFile: %3").arg(exportedText(m_report.name())).arg(written).arg(QDir::toNativeSeparators(path)));
}
