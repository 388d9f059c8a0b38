/*
 * Shows the applicant register as a window: a grid over a RegisterModel kept in step with the
 * table cursor dm->ttRICHIEDENTI both ways. Moving the grid's row moves the cursor
 * (currentRowChanged); a model reset puts the grid back on the cursor's row (followCursor). Nuovo
 * and Modifica put the cursor into append or edit state and run the applicant editor; Elimina
 * works on the current row, Stampa and Esporta on the rows the grid lists. Button states follow
 * the cursor's state and content and the reopening of tables.
 */
#include "applicants/gui/TfrmRichPers.h"

#include "applicants/Applicants.h"
#include "applicants/RegisterExport.h"
#include "applicants/RegisterModel.h"
#include "applicants/gui/ApplicantEditing.h"
#include "applicants/gui/ApplicantFindBox.h"
#include "base/ExportFile.h"
#include "base/OutputFiles.h"
#include "base/Ui.h"
#include "base/gui/DialogKeys.h"
#include "data/Tdm.h"
#include "data/gui/RecordGrid.h"

#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <climits>

// One function shared by every instance, empty until something assigns it; Stampa is enabled only
// while it holds one.
std::function<void(QWidget *, const PagedListing &, const QString &)> &TfrmRichPers::printHandler()
{
    static std::function<void(QWidget *, const PagedListing &, const QString &)> handler;
    return handler;
}

TfrmRichPers::TfrmRichPers(QWidget *parent) : QDialog(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmRichPers"));
    setWindowTitle(QStringLiteral("Anagrafica Richiedenti"));
    auto *layout = new QVBoxLayout(this);
    auto *tabs = new QTabWidget(this);
    auto *page = new QWidget(tabs);
    auto *pageLayout = new QVBoxLayout(page);
    tabs->addTab(page, QStringLiteral("Dati dei richiedenti"));
    layout->addWidget(tabs, 1);

    m_model = new RegisterModel(*dm, this);
    m_grid = RecordGrid::create(QStringLiteral("gridRichiedenti"), m_model, QAbstractItemView::SingleSelection, page);
    QHeaderView *h = m_grid->horizontalHeader();
    h->setSectionResizeMode(QHeaderView::Interactive);
    h->setStretchLastSection(true);
    // In order of codice fiscale, the arrow there; a click on a heading sorts nothing. What the find box
    // lists comes by name first, then by code: no arrow then.
    h->setSortIndicator(0, Qt::AscendingOrder);
    h->setSortIndicatorShown(true);
    h->setSectionsClickable(false);
    RecordGrid::setColumnWidths(m_grid, {14, 14, 12});
    m_trova = new ApplicantFindBox(m_grid, page);
    auto *trovaLabel = new QLabel(QStringLiteral("&Trova:"), page);
    trovaLabel->setBuddy(m_trova);
    auto *trovaRow = new QHBoxLayout;
    trovaRow->addWidget(trovaLabel);
    trovaRow->addWidget(m_trova, 1);
    pageLayout->addLayout(trovaRow);
    pageLayout->addWidget(m_grid, 1);
    connect(m_trova, &ApplicantFindBox::filterChanged, this, [this](const QString &text) {
        guarded([&] { m_model->setFilter(text); });
        m_grid->horizontalHeader()->setSortIndicatorShown(m_model->filter().isEmpty());
    });
    // Activation in the find box opens the current row for editing.
    connect(m_trova, &ApplicantFindBox::activated, this, &TfrmRichPers::modifica);
    // Enter on the list opens the current row, as a double click does.
    m_grid->installEventFilter(this);

    auto *buttons = new QHBoxLayout;
    auto make = [&](const QString &name, const QString &text, QStyle::StandardPixmap icon) {
        auto *b = new QPushButton(style()->standardIcon(icon), text, this);
        b->setObjectName(name);
        b->setAutoDefault(false);
        DialogKeys::pressOnEnter(b);
        buttons->addWidget(b);
        return b;
    };
    m_nuovo = make(QStringLiteral("bNuovo"), QStringLiteral("&Nuovo"), QStyle::SP_FileIcon);
    m_modifica = make(QStringLiteral("bModifica"), QStringLiteral("&Modifica "), QStyle::SP_FileDialogDetailedView);
    m_elimina = make(QStringLiteral("bElimina"), QStringLiteral("&Elimina"), QStyle::SP_TrashIcon);
    m_stampa = make(QStringLiteral("bStampa"), QStringLiteral("&Stampa"), QStyle::SP_FileDialogContentsView);
    connect(make(QStringLiteral("bEsporta"), QStringLiteral("Es&porta"), QStyle::SP_DialogSaveButton), &QPushButton::clicked, this,
            &TfrmRichPers::esporta);
    // The stretch sets Uscita apart, at the right end of the row.
    buttons->addStretch(1);
    QPushButton *uscita = make(QStringLiteral("bUscita"), QStringLiteral("&Uscita"), QStyle::SP_DialogCloseButton);
    layout->addLayout(buttons);

    connect(m_nuovo, &QPushButton::clicked, this, &TfrmRichPers::nuovo);
    connect(m_modifica, &QPushButton::clicked, this, &TfrmRichPers::modifica);
    connect(m_elimina, &QPushButton::clicked, this, &TfrmRichPers::elimina);
    connect(m_stampa, &QPushButton::clicked, this, &TfrmRichPers::stampa);
    connect(uscita, &QPushButton::clicked, this, &TfrmRichPers::accept);
    connect(m_grid, &QTableView::doubleClicked, this, &TfrmRichPers::modifica);
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &TfrmRichPers::currentRowChanged);
    // The list is reset on every change of the table: it then stands again on the cursor's row.
    connect(m_model, &QAbstractItemModel::modelReset, this, &TfrmRichPers::followCursor);
    connect(dm->ttRICHIEDENTI, &TableCursor::stateChanged, this, &TfrmRichPers::updateButtons);
    connect(dm->ttRICHIEDENTI, &TableCursor::contentChanged, this, &TfrmRichPers::updateButtons);
    connect(dm, &Tdm::tablesReopened, this, &TfrmRichPers::updateButtons);

    resize(860, 560);
    // Starts on the first row and moves the cursor there too; an empty register leaves the cursor
    // untouched.
    if (m_model->rowCount() > 0) {
        m_grid->setCurrentIndex(m_model->index(0, 0));
        currentRowChanged();
    }
    // Called once here, since none of the connected signals has fired yet.
    updateButtons();
    // The window opens on the list: the arrows and page keys work at once, a letter starts a search.
    setTabOrder(m_trova, m_grid);
    m_grid->setFocus(Qt::OtherFocusReason);
}

bool TfrmRichPers::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_grid && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Only plain Enter or Return is taken; with a modifier, or any other key, the grid handles
        // it as usual.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && static_cast<QKeyEvent *>(event)->modifiers() == Qt::NoModifier) {
            modifica();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmRichPers::currentRowChanged()
{
    // Maps the grid's current row to its record key and moves the cursor onto that record.
    RecordGrid::moveCursor(dm->ttRICHIEDENTI, m_model->keyAt(m_grid->currentIndex().row()));
}

void TfrmRichPers::followCursor()
{
    const TableCursor *t = dm->ttRICHIEDENTI;
    // A closed table, or a key the model no longer lists, falls back to the first row; with an
    // empty model the grid is left as it is.
    int row = t->isOpen() ? m_model->rowOfKey(t->key()) : -1;
    if (row < 0 && m_model->rowCount() > 0)
        row = 0;
    if (row >= 0) {
        RecordGrid::standOn(m_grid, row);
        currentRowChanged();
    }
}

void TfrmRichPers::updateButtons()
{
    // Elimina is never disabled here; elimina itself returns on a closed or empty table.
    m_nuovo->setEnabled(Applicants::canInsert());
    m_modifica->setEnabled(Applicants::canEdit());
    m_stampa->setEnabled(bool(printHandler()));
}

void TfrmRichPers::nuovo()
{
    if (!Applicants::canInsert())
        return;
    runApplicantDialog(true);
}

void TfrmRichPers::modifica()
{
    // Refused silently when editing is not allowed, so Enter or a double click on the list then
    // does nothing.
    if (!Applicants::canEdit())
        return;
    // The cursor is set to the grid's row before editing starts.
    currentRowChanged();
    runApplicantDialog(false);
}

void TfrmRichPers::runApplicantDialog(bool insert)
{
    guarded([this, insert] {
        TableCursor *t = dm->ttRICHIEDENTI;
        if (insert)
            t->append();
        else
            t->edit();
        try {
            ApplicantEditing::EditRichiedente(this);
        } catch (...) {
            t->cancel();
            throw;
        }
    });
    backToGrid();
}

void TfrmRichPers::backToGrid()
{
    // On the row concerned, never on a button: Space and Enter there could delete it.
    updateButtons();
    followCursor();
    m_grid->setFocus(Qt::OtherFocusReason);
}

void TfrmRichPers::elimina()
{
    const TableCursor *t = dm->ttRICHIEDENTI;
    if (!t->isOpen() || t->isEmpty())
        return;
    currentRowChanged();
    // The row is taken before deleting: deleting row 9 of 10 leaves 9 rows, so the min below
    // clamps to row 8; any other row keeps its index.
    const int row = m_grid->currentIndex().row();
    bool deleted = false;
    // DeleteRichiedente reports whether it deleted; a refusal leaves deleted false and the grid
    // where it was.
    guarded([&] { deleted = Applicants::DeleteRichiedente(dm->ttRICHIEDENTI->key()); });
    // The list keeps its place, on the applicant that followed the deleted one.
    if (deleted && row >= 0 && m_model->rowCount() > 0) {
        m_grid->setCurrentIndex(m_model->index(std::min(row, m_model->rowCount() - 1), 0));
        currentRowChanged();
    }
    m_grid->setFocus(Qt::OtherFocusReason);
}

void TfrmRichPers::stampa()
{
    if (printHandler())
        // Exactly what the grid lists, in its order.
        guarded([this] { printHandler()(this, m_model->listing(), m_model->filter()); });
}

void TfrmRichPers::esporta()
{
    const QString path = OutputFiles::chooseSaveFile(ui(), QStringLiteral("Esporta per il foglio di calcolo"),
                                                     OutputFiles::proposed(QStringLiteral("Anagrafica Richiedenti"),
                                                                           QStringLiteral("xlsx")),
                                                     ExportFile::chooserFilter(), QStringLiteral("xlsx"));
    // An empty path means the file chooser was cancelled.
    if (path.isEmpty())
        return;
    // A range of 0 to 0 shows a busy indicator until the first callback sets a real maximum; the
    // dialog appears only if the export lasts over 400 ms.
    QProgressDialog progress(QStringLiteral("Esportazione dei richiedenti"), QStringLiteral("Annulla"), 0, 0, this);
    progress.setObjectName(QStringLiteral("dlgAvanzamento"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(400);
    // Stays -1 unless write returns a count; only then is the final message shown.
    qint64 written = -1;
    guarded([&] {
        BusyCursor busy;
        // Exactly the rows the grid lists.
        written = RegisterExport::write(dm->Database1, m_model->listing(), m_model->headers(), path, [&](qint64 done, qint64 total) {
            // The counts are qint64 and QProgressDialog takes int, so both are clamped to INT_MAX.
            progress.setMaximum(int(std::min<qint64>(total, INT_MAX)));
            progress.setValue(int(std::min<qint64>(done, INT_MAX)));
            // Processing events lets the progress dialog repaint and its Annulla be pressed; the
            // callback returns false once it has been.
            ui().processEvents();
            return !progress.wasCanceled();
        });
    });
    progress.close();
    if (written >= 0)
        ui().showMessage(QStringLiteral("Richiedenti esportati: %1\rFile: %2").arg(written).arg(QDir::toNativeSeparators(path)));
}
