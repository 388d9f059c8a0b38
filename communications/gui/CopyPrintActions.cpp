/*
 * Runs the communication window's copy and print actions inside guarded. Copying sends the
 * selected requests to a communication the user picks, and the window is busy only from that pick
 * until the copy ends. Printing reads the report's rows under a progress box and then previews the
 * report.
 */
#include "communications/gui/CopyPrintActions.h"
#include "communications/gui/BarProgress.h"

#include "base/Ui.h"
#include "base/gui/ProgressBox.h"
#include "communications/Printouts.h"
#include "communications/RequestCopy.h"
#include "communications/TransmissionFile.h"
#include "communications/gui/TdlgDenunce.h"
#include "communications/gui/TdlgSelDenuncia.h"
#include "data/Tdm.h"

#include <QProgressBar>
#include <QTableView>

void CopyPrintActions::copiaIn(TdlgDenunce &window)
{
    copySelected(
        &window, window.communication(), window.selectedRequestKeys(), window.progressBar(), [&window](bool busy) { window.setBusy(busy); },
        [&window] { window.grid()->clearSelection(); });
}

void CopyPrintActions::copySelected(QWidget *parent, const Communication &source, const QList<qint64> &selectedKeys, QProgressBar *bar,
                                    const std::function<void(bool)> &setBusy, const std::function<void()> &clearSelection)
{
    // On return, thrown or not, its destructor restores the bar's format and text visibility.
    BarProgress progress(bar);
    auto pick = [parent]() -> std::optional<qint64> {
        TdlgSelDenuncia picker(parent);
        if (picker.exec() != QDialog::Accepted)
            return std::nullopt;
        return picker.DestinationId;
    };
    bool busy = false;
    // Calls setBusy(false) only when busy was set, then clears the flag, so running on both the
    // normal path and the catch path does no harm.
    auto release = [&] {
        if (busy && setBusy)
            setBusy(false);
        busy = false;
    };
    guarded([&] {
        try {
            const bool copied = RequestCopy::copiaIn(
                *dm, source, selectedKeys,
                [&]() -> std::optional<qint64> {
                    const auto chosen = pick();
                    // The window turns busy only once a destination is chosen; cancelling the
                    // picker leaves it as it was.
                    if (chosen && setBusy) {
                        setBusy(true);
                        busy = true;
                    }
                    return chosen;
                },
                &progress, ui());
            release();
            if (copied && clearSelection)
                clearSelection();
        } catch (...) {
            release();
            throw;
        }
    });
}

namespace {

// Reads the printout's rows under a progress box named `title` (closed before the preview opens), then
// shows the preview.
template <typename Prepare>
void printWithProgress(QWidget *parent, const QString &title, Prepare prepare)
{
    guarded([&] {
        std::optional<Report> report;
        {
            ProgressBox progress(title, parent);
            report = prepare([&](const QString &what, int done, int total) { return progress.step(what, done, total); });
        }
        // When prepare gives back an empty optional, no preview is shown.
        if (report)
            ui().previewReport(*report);
    });
}

} // namespace

void CopyPrintActions::stampa(TdlgDenunce &window)
{
    printWithProgress(&window, QStringLiteral("Stampa della comunicazione"), [&](const ReportProgress &progress) {
        return Printouts::communicationReport(*dm, window.communication(), ui(), progress);
    });
}

void CopyPrintActions::stampaRichiedenti(QWidget *parent, const PagedListing &shown, const QString &filter)
{
    printWithProgress(parent, QStringLiteral("Stampa dei richiedenti"),
                      [&](const ReportProgress &progress) { return Printouts::richiedentiReport(*dm, shown, filter, ui(), progress); });
}
