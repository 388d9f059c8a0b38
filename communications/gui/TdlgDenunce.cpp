/*
 * Builds the communication window: a toolbar of commands above a grid of the current
 * communication's requests, with a progress bar and a file-state label at the bottom. The grid's
 * focused row and dm->ttRICHIESTE's cursor are kept together. currentRowChanged moves the cursor
 * to the focused request, and followCursor puts the grid back on the cursor's request after the
 * model resets. Commands either call Communications directly or run a hook from the shared Hooks
 * table, which each window copies into m_hooks when it is built. They run inside guarded and
 * afterwards refresh the buttons or the file-state label, as their outcome requires. setBusy
 * disables everything during a long run and keeps the window from closing.
 */
#include "communications/gui/TdlgDenunce.h"

#include "applicants/gui/TdlgRichiesta.h"
#include "base/ExportFile.h"
#include "base/OutputFiles.h"
#include "base/Ui.h"
#include "base/gui/DialogKeys.h"
#include "base/gui/FullSizeIcon.h"
#include "communications/CommunicationExport.h"
#include "communications/RequestsModel.h"
#include "communications/TransmissionFileState.h"
#include "communications/gui/CopyPrintActions.h"
#include "communications/gui/CreateFileAction.h"
#include "data/Tdm.h"
#include "data/gui/RecordGrid.h"

#include <QCloseEvent>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QShowEvent>
#include <QStyle>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Where the other parts of the program wire their commands, one line each.
TdlgDenunce::Hooks installDefaultHooks()
{
    // Runs once, from the static in hooks(). The request-dialog hook opens TdlgRichiesta modally
    // and passes it heldRequest(), which stays empty unless beginning the edit filled it.
    TdlgDenunce::Hooks h;
    h.copy = &CopyPrintActions::copiaIn;
    h.print = &CopyPrintActions::stampa;
    h.createFile = &CreateFileAction::run;
    h.requestDialog = [](TdlgDenunce &w) {
        TdlgRichiesta dialog(&w);
        dialog.showOnly(w.heldRequest());
        dialog.exec();
    };
    return h;
}

} // namespace

TdlgDenunce::Hooks &TdlgDenunce::hooks()
{
    // Initialised on the first call, so the defaults are in place before anything reads or
    // replaces them. Each window copies the table when it is built, so a change reaches only
    // windows built afterwards.
    static Hooks h = installDefaultHooks();
    return h;
}

TdlgDenunce::TdlgDenunce(QWidget *parent) : QDialog(parent), m_hooks(hooks())
{
    setObjectName(QStringLiteral("dlgDenunce"));
    auto *layout = new QVBoxLayout(this);
    auto *bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("toolbar"));
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    bar->setIconSize(QSize(24, 24));
    layout->addWidget(bar);
    // Every toolbar button is built the same way. The QAction the toolbar returns is kept only for
    // the two transmission buttons, because a widget in a QToolBar is shown or hidden through its
    // action, and refreshCommands toggles those two.
    auto add = [&](const QString &name, const QString &text, QStyle::StandardPixmap icon, const QString &tip) {
        auto *b = new QToolButton(bar);
        b->setObjectName(name);
        b->setText(text);
        b->setIcon(fullSizeIcon(style()->standardIcon(icon), bar->iconSize()));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setToolTip(tip);
        b->setMinimumWidth(76);
        // Reachable by Tab and by its Alt letter; Enter presses it.
        DialogKeys::pressOnEnter(b);
        QAction *a = bar->addWidget(b);
        if (name == QLatin1String("bTrasmessa"))
            m_trasmessaAction = a;
        else if (name == QLatin1String("bNonTrasmessa"))
            m_nonTrasmessaAction = a;
        return b;
    };
    m_nuova = add(QStringLiteral("bNuovaRich"), QStringLiteral("&Nuova"), QStyle::SP_FileIcon, QStringLiteral("Nuova richiesta"));
    m_modifica = add(QStringLiteral("bEditRich"), QStringLiteral("&Modifica"), QStyle::SP_FileDialogDetailedView,
                     QStringLiteral("Modifica la richiesta selezionata"));
    m_elimina = add(QStringLiteral("bElimRich"), QStringLiteral("&Elimina"), QStyle::SP_TrashIcon,
                    QStringLiteral("Elimina la richiesta selezionata"));
    bar->addSeparator();
    m_copia = add(QStringLiteral("bCopiaIn"), QStringLiteral("&Copia in..."), QStyle::SP_ArrowForward,
                  QStringLiteral("Copia le richieste selezionate in un'altra comunicazione dello stesso anno"));
    m_stampa = add(QStringLiteral("bStampa"), QStringLiteral("&Stampa"), QStyle::SP_FileDialogContentsView,
                   QStringLiteral("Stampa la comunicazione"));
    m_creaFile = add(QStringLiteral("bCreaFile"), QStringLiteral("Crea &file"), QStyle::SP_DriveFDIcon,
                     QStringLiteral("Crea il file da trasmettere all'Agenzia delle Entrate"));
    m_info = add(QStringLiteral("bInfo"), QStringLiteral("&Info sul file"), QStyle::SP_MessageBoxInformation,
                 QStringLiteral("Stato del file della comunicazione"));
    m_esporta = add(QStringLiteral("bEsporta"), QStringLiteral("Es&porta"), QStyle::SP_DialogSaveButton,
                    QStringLiteral("Esporta le richieste per il foglio di calcolo (CSV)"));
    bar->addSeparator();
    m_trasmessa = add(QStringLiteral("bTrasmessa"), QStringLiteral("Segna &trasmessa"), QStyle::SP_DialogApplyButton,
                      QStringLiteral("Segna la comunicazione come trasmessa all'Agenzia delle Entrate"));
    m_nonTrasmessa = add(QStringLiteral("bNonTrasmessa"), QStringLiteral("&Annulla trasmissione"), QStyle::SP_BrowserReload,
                         QStringLiteral("Riporta la comunicazione trasmessa allo stato di file creato"));
    // The expanding spacer pushes Uscita to the right end of the toolbar.
    auto *spacer = new QWidget(bar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->addWidget(spacer);
    m_uscita = add(QStringLiteral("bUscita"), QStringLiteral("&Uscita"), QStyle::SP_DialogCloseButton,
                   QStringLiteral("Chiude la finestra"));

    m_model = new RequestsModel(*dm, this);
    // Extended selection lets Ctrl- and Shift-click pick several requests for "Copia in...".
    m_grid = RecordGrid::create(QStringLiteral("grid1"), m_model, QAbstractItemView::ExtendedSelection, this);
    QHeaderView *header = m_grid->horizontalHeader();
    header->setStretchLastSection(true);
    header->setSortIndicator(2, Qt::DescendingOrder);
    header->setSortIndicatorShown(true);
    RecordGrid::setColumnWidths(m_grid, {5, 10, 14, 12});
    layout->addWidget(m_grid, 1);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("ProgressBar1"));
    // The bar starts at 0 of 100. esporta sets its maximum to the export's total, and hooks reach
    // the bar through progressBar().
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_fileState = new QLabel(this);
    m_fileState->setObjectName(QStringLiteral("lblStatoFile"));
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_progress, 1);
    bottom->addWidget(m_fileState);
    layout->addLayout(bottom);

    connect(m_nuova, &QToolButton::clicked, this, &TdlgDenunce::nuova);
    connect(m_modifica, &QToolButton::clicked, this, &TdlgDenunce::modifica);
    connect(m_elimina, &QToolButton::clicked, this, &TdlgDenunce::elimina);
    connect(m_copia, &QToolButton::clicked, this, &TdlgDenunce::copiaIn);
    connect(m_stampa, &QToolButton::clicked, this, &TdlgDenunce::stampa);
    connect(m_creaFile, &QToolButton::clicked, this, &TdlgDenunce::creaFile);
    connect(m_info, &QToolButton::clicked, this, &TdlgDenunce::infoFile);
    connect(m_esporta, &QToolButton::clicked, this, &TdlgDenunce::esporta);
    connect(m_trasmessa, &QToolButton::clicked, this, &TdlgDenunce::segnaTrasmessa);
    connect(m_nonTrasmessa, &QToolButton::clicked, this, &TdlgDenunce::annullaTrasmissione);
    connect(m_uscita, &QToolButton::clicked, this, &TdlgDenunce::accept);
    connect(m_grid, &QTableView::doubleClicked, this, &TdlgDenunce::modifica);
    // Enter on the grid opens the request as a double-click does. Both go through modifica, which
    // checks whether the button is enabled.
    RecordGrid::openOnEnter(m_grid, [this] { modifica(); });
    // Each change of focused row moves ttRICHIESTE onto that request.
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &TdlgDenunce::currentRowChanged);
    // After a model reset the grid would lose its place, so followCursor puts it back on the
    // cursor's request.
    connect(m_model, &QAbstractItemModel::modelReset, this, &TdlgDenunce::followCursor);
    // A change in the communication's table can change its state, so the buttons are evaluated
    // again.
    connect(dm->ttDENUNCE, &TableCursor::contentChanged, this, &TdlgDenunce::refreshCommands);

    setFixedSize(980, 600);
    // The window opens on the first row of the grid.
    if (m_model->rowCount() > 0) {
        m_grid->setCurrentIndex(m_model->index(0, 0));
        currentRowChanged();
    }
    // Runs whether or not there are rows, so an empty communication still gets its buttons set by
    // state.
    refreshCommands();
}

void TdlgDenunce::showEvent(QShowEvent *event)
{
    // Only show events the program sends, such as exec() opening the window, are handled. The
    // window system's own show events, for example on restoring from minimised, skip the
    // re-reading of title, commands and file state.
    if (!event->spontaneous()) {
        setWindowTitle(dm->ttDENUNCE->text(QStringLiteral("DESCRIZIONE")));
        refreshCommands();
        showFileState();
        // The arrows and Page Down work on the requests at once.
        m_grid->setFocus(Qt::OtherFocusReason);
    }
    QDialog::showEvent(event);
}

void TdlgDenunce::reject()
{
    // Esc arrives here. While busy the dialog stays open.
    if (!m_busy)
        QDialog::reject();
}

void TdlgDenunce::closeEvent(QCloseEvent *event)
{
    // The close box: the event is ignored while a run is in progress.
    if (m_busy)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

void TdlgDenunce::refreshCommands()
{
    // forState learns which hooks are set, so a command whose hook is empty stays disabled. It
    // also gets the communication's state and the busy flag, and decides every button from these.
    CommunicationCommands::Wired wired;
    wired.requestDialog = bool(m_hooks.requestDialog);
    wired.copy = bool(m_hooks.copy);
    wired.print = bool(m_hooks.print);
    wired.createFile = bool(m_hooks.createFile);
    const CommunicationCommands c = CommunicationCommands::forState(communication().stato, wired, m_busy);
    m_nuova->setEnabled(c.nuova);
    m_modifica->setEnabled(c.modifica);
    m_elimina->setEnabled(c.elimina);
    m_copia->setEnabled(c.copiaIn);
    m_stampa->setEnabled(c.stampa);
    m_creaFile->setEnabled(c.creaFile);
    m_info->setEnabled(c.info);
    // Esporta is enabled by the same flag as "Info sul file".
    m_esporta->setEnabled(c.info);
    m_uscita->setEnabled(c.uscita);
    // One of the two at a time: the way back shows only on a transmitted communication.
    m_trasmessaAction->setVisible(!c.nonTrasmessa);
    m_trasmessa->setEnabled(c.trasmessa);
    m_nonTrasmessaAction->setVisible(c.nonTrasmessa);
    m_nonTrasmessa->setEnabled(c.nonTrasmessa);
    // The grid is disabled while busy, so neither the selection nor the cursor can move under a
    // running operation.
    m_grid->setEnabled(!m_busy);
}

void TdlgDenunce::showFileState()
{
    TransmissionFileState state = TransmissionFileState::None;
    // If the check throws, guarded reports the exception and the state stays None, so the label
    // shows None's text with no tooltip.
    guarded([&] { state = transmissionFileState(dm->Database1, communication(), ShownFileStateRecords); });
    const QString text = transmissionFileStateText(state);
    m_fileState->setText(text);
    QString tip;
    switch (state) {
    case TransmissionFileState::Stale:
    case TransmissionFileState::Missing:
        tip = QStringLiteral("Il file della comunicazione non contiene più i suoi dati: crearlo di nuovo con \"Crea file\" prima di "
                             "trasmetterlo.");
        break;
    case TransmissionFileState::StaleEnte:
        tip = QStringLiteral("Le richieste sono quelle del file, ma i dati dell'Ente del record di testa sono diversi da quelli "
                             "della configurazione: crearlo di nuovo con \"Crea file\" prima di trasmetterlo.");
        break;
    case TransmissionFileState::Outside:
        tip = QStringLiteral("Il file indicato non si trova nella cartella Trasmissioni del programma e non viene aperto: "
                             "crearlo con \"Crea file\" per averlo in Trasmissioni.");
        break;
    case TransmissionFileState::LengthOnly:
        tip = QStringLiteral("Per aprire subito la finestra sono state contate solo le richieste del file; \"Segna trasmessa\" "
                             "confronta ogni record prima di segnare la comunicazione come trasmessa.");
        break;
    case TransmissionFileState::None:
    case TransmissionFileState::Current: break;
    }
    m_fileState->setToolTip(tip);
    // Not a fault of the file, only what is left to check: told without alarm.
    m_fileState->setStyleSheet(state == TransmissionFileState::LengthOnly
                                   ? QStringLiteral("QLabel { color: #505050; }")
                                   : QStringLiteral("QLabel { color: #b00000; font-weight: bold; }"));
}

void TdlgDenunce::setBusy(bool busy)
{
    // Disabling the commands takes the focus away: once the operation is over it goes back to the
    // command that started it (or to the list), so the keyboard goes on from there.
    if (busy && !m_busy)
        m_focusBeforeBusy = focusWidget();
    m_busy = busy;
    refreshCommands();
    // Focus is restored only when nothing has it. m_focusBeforeBusy is a QPointer, so a widget
    // destroyed meanwhile reads as null, and the grid takes the focus, as it also does when that
    // widget stays disabled.
    if (!busy && !focusWidget()) {
        QWidget *back = m_focusBeforeBusy && m_focusBeforeBusy->isEnabled() ? m_focusBeforeBusy.data() : m_grid;
        back->setFocus(Qt::OtherFocusReason);
    }
}

QList<qint64> TdlgDenunce::selectedRequestKeys() const
{
    // selectedRows() comes in selection order, and sorting the row numbers gives grid order. Rows
    // whose keyAt is 0 are dropped. For example, with rows 9, 2 and 5 selected and row 9 keyless,
    // the result is the keys of rows 2 and 5.
    QList<int> rows;
    for (const QModelIndex &i : m_grid->selectionModel()->selectedRows())
        rows << i.row();
    std::sort(rows.begin(), rows.end());
    QList<qint64> keys;
    for (int r : rows) {
        if (const qint64 k = m_model->keyAt(r))
            keys << k;
    }
    return keys;
}

Communication TdlgDenunce::communication() const
{
    // Read again on each call, so it reflects changes made by a command that just ran. With no dm
    // it returns a default Communication.
    return dm ? Communication::at(*dm->ttDENUNCE) : Communication();
}

qint64 TdlgDenunce::currentRequestKey() const
{
    const TableCursor *r = dm->ttRICHIESTE;
    // 0 while the table is closed; otherwise the cursor's row, which is the focused one once
    // currentRowChanged has run.
    return r->isOpen() ? r->key() : 0;
}

qint64 TdlgDenunce::focusedRequestKey() const
{
    const QModelIndex i = m_grid->currentIndex();
    // Can differ from currentRequestKey until currentRowChanged moves the cursor. 0 when the grid
    // has no current index.
    return i.isValid() ? m_model->keyAt(i.row()) : 0;
}

void TdlgDenunce::currentRowChanged()
{
    // m_lastRow keeps the last valid row for followCursor and elimina, and is left unchanged when
    // the index becomes invalid.
    if (m_grid->currentIndex().isValid())
        m_lastRow = m_grid->currentIndex().row();
    RecordGrid::moveCursor(dm->ttRICHIESTE, focusedRequestKey());
}

void TdlgDenunce::followCursor()
{
    // The grid stands again on the cursor's request, looked for near where it stood when the
    // listing is too large to count; failing that it keeps its place.
    const TableCursor *r = dm->ttRICHIESTE;
    const qint64 key = r->isOpen() ? r->key() : 0;
    // Tries an exact match first, then rowNear from the last row. The final fallback clamps
    // m_lastRow into range: with m_lastRow 12 and 8 rows it stands on row 7. An empty listing
    // leaves the grid as it is.
    int row = m_model->rowOfKey(key);
    if (row < 0)
        row = m_model->rowNear(key, m_lastRow);
    if (row < 0 && m_model->rowCount() > 0)
        row = std::clamp(m_lastRow, 0, m_model->rowCount() - 1);
    if (row >= 0) {
        RecordGrid::standOn(m_grid, row);
        // The cursor is moved to whatever row the grid now stands on, which after the clamp may be
        // a different request.
        currentRowChanged();
    }
}

void TdlgDenunce::runRequestDialog(bool insert)
{
    if (!m_hooks.requestDialog)
        return;
    // Brings ttRICHIESTE onto the focused row before the request is begun.
    currentRowChanged();
    guarded([&] {
        // Cleared first, so a hold reported by an earlier edit cannot show in this dialog.
        m_heldRequest.clear();
        if (insert)
            Communications::beginNewRequest(*dm);
        else if (!Communications::beginEditRequest(*dm, &m_heldRequest))
            return;
        // endRequestDialog runs whether the dialog returns or throws, and the exception is then
        // passed on for guarded to report.
        try {
            m_hooks.requestDialog(*this);
        } catch (...) {
            Communications::endRequestDialog(*dm);
            throw;
        }
        Communications::endRequestDialog(*dm);
    });
    // The model may have reset while the dialog ran, so the grid goes back to the cursor's
    // request, and the file state is read again because the requests may have changed.
    followCursor();
    showFileState();
    // Back on the grid, on the request concerned.
    m_grid->setFocus(Qt::OtherFocusReason);
}

void TdlgDenunce::nuova()
{
    runRequestDialog(true);
}

void TdlgDenunce::modifica()
{
    // Double-click and Enter reach here even while the button is disabled, so the button's enabled
    // state is the gate for both.
    if (m_modifica->isEnabled())
        runRequestDialog(false);
}

void TdlgDenunce::elimina()
{
    currentRowChanged();
    // The row is taken before the deletion. Afterwards the same index holds the request that
    // followed, clamped to the last row when the deleted one was last. For example, deleting row 4
    // of rows 0 to 4 leaves four rows and stands on row 3.
    const int row = m_lastRow;
    bool deleted = false;
    guarded([&] { deleted = Communications::deleteCurrentRequest(*dm, ui()); });
    if (deleted)
        showFileState();
    // The focus stays in its place, on the row that followed the deleted one.
    if (deleted && m_model->rowCount() > 0) {
        m_grid->setCurrentIndex(m_model->index(std::clamp(row, 0, m_model->rowCount() - 1), 0));
        currentRowChanged();
    }
}

void TdlgDenunce::runHook(const std::function<void(TdlgDenunce &)> &hook)
{
    // An empty hook does nothing. Otherwise the cursor is moved to the focused row first.
    // Afterwards the commands and the file state are read again, because the hook may have changed
    // the communication.
    if (!hook)
        return;
    currentRowChanged();
    guarded([&] { hook(*this); });
    refreshCommands();
    showFileState();
}

void TdlgDenunce::copiaIn()
{
    runHook(m_hooks.copy);
}

void TdlgDenunce::stampa()
{
    runHook(m_hooks.print);
}

void TdlgDenunce::creaFile()
{
    runHook(m_hooks.createFile);
}

void TdlgDenunce::infoFile()
{
    guarded([&] { Communications::infoSulFile(dm->Database1, communication(), ui()); });
}

void TdlgDenunce::segnaTrasmessa()
{
    guarded([&] { Communications::markTransmitted(*dm, communication(), ui()); });
    // Marking the communication changes its state, and with it which of the two transmission
    // buttons shows.
    refreshCommands();
}

void TdlgDenunce::annullaTrasmissione()
{
    guarded([&] { Communications::markNotTransmitted(*dm, communication(), ui()); });
    // The same refresh as above, for the way back.
    refreshCommands();
}

void TdlgDenunce::esporta()
{
    const Communication c = communication();
    const QString path = OutputFiles::chooseSaveFile(ui(), QStringLiteral("Esporta per il foglio di calcolo"),
                                                     OutputFiles::proposed(c.descrizione, QStringLiteral("xlsx")),
                                                     ExportFile::chooserFilter(), QStringLiteral("xlsx"));
    // An empty path means the chooser was cancelled, and nothing is exported.
    if (path.isEmpty())
        return;
    // Stays -1 when the write throws, so no success message appears.
    qint64 written = -1;
    setBusy(true);
    guarded([&] {
        BusyCursor busy;
        // The maximum is at least 1, so a total of 0 still gives the bar a valid range.
        // processEvents keeps the window painting while setBusy blocks closing. The callback
        // always returns true.
        written = CommunicationExport::write(dm->Database1, c, path, [this](qint64 done, qint64 total) {
            m_progress->setMaximum(int(std::max<qint64>(total, 1)));
            m_progress->setValue(int(done));
            ui().processEvents();
            return true;
        });
    });
    // Called after guarded has returned, so the window is re-enabled even when the export throws.
    setBusy(false);
    if (written >= 0)
        ui().showMessage(QStringLiteral("Richieste esportate: %1\rFile: %2").arg(written).arg(QDir::toNativeSeparators(path)));
}
