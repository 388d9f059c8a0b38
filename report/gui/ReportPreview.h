#pragma once

#include "report/Report.h"

#include <QBuffer>
#include <QDialog>
#include <memory>

class QLabel;
class QPdfWriter;
class ReportLayout;
class ReportPreviewPages;

// The print preview of a filled report: zoom, print, save as PDF, close. The pages are laid out when
// the window opens, with a progress dialog that can stop it (the window then closes); the view paints
// only the pages in sight.
class ReportPreview : public QDialog
{
    Q_OBJECT
public:
    explicit ReportPreview(const Report &report, QWidget *parent = nullptr);
    ~ReportPreview() override;

    const Report &report() const { return m_report; }
    ReportPreviewPages *view() const { return m_view; }
    // Lays the pages out now, unless done; false when the user stopped it.
    bool layOut();

public slots:
    void printReport();
    void savePdf();
    // The report's rows as the printout shows them (ReportTable), as a workbook or a CSV file.
    void exportCsv();
    // The start of the message that tells how many rows were exported ("Richieste esportate").
    static QString exportedText(const QString &reportName);

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Runs a long step of the engine under a progress dialog; false when the user stopped it.
    template <typename Step>
    bool withProgress(const QString &caption, Step step);
    void showState();

    Report m_report;
    // The layout measures with a PDF device that is never painted, so that the preview's pages are
    // the PDF's pages.
    QBuffer m_sink;
    std::unique_ptr<QPdfWriter> m_measure;
    std::unique_ptr<ReportLayout> m_layout;
    bool m_laidOut = false;
    ReportPreviewPages *m_view = nullptr;
    QLabel *m_pages = nullptr;
};
