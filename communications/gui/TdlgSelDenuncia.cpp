/*
 * Lists where the current communication's requests can be copied, and returns the chosen one's ID.
 * exec() empties DestinationId, fills the model from dm->ttDENUNCE's year and key, then tells the
 * user what to do. The message depends on the row count, so openQuery must run first. Double
 * click, Enter in the grid and the default button all go through seleziona, which reads the ID
 * from column 0 and accepts. done empties the model, however the dialog closes.
 */
#include "communications/gui/TdlgSelDenuncia.h"

#include "communications/RequestCopy.h"
#include "data/Tdm.h"
#include "data/gui/RecordGrid.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

namespace {
// The destination's ID rides on the year cell, so column 0 shows the year while seleziona still
// reads the key from it.
constexpr int IdRole = Qt::UserRole + 1;
}

TdlgSelDenuncia::TdlgSelDenuncia(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("dlgSelDenuncia"));
    setWindowTitle(QStringLiteral("Selezione Denuncia"));
    setModal(true);

    m_model = new QStandardItemModel(0, 2, this);
    m_model->setHorizontalHeaderLabels({QStringLiteral("Annualità"), QStringLiteral("Descrizione")});

    GridSel = new QTableView(this);
    // Tab leaves the list for the next control instead of walking its cells.
    GridSel->setTabKeyNavigation(false);
    GridSel->setObjectName(QStringLiteral("GridSel"));
    GridSel->setModel(m_model);
    GridSel->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridSel->setSelectionMode(QAbstractItemView::SingleSelection);
    GridSel->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridSel->verticalHeader()->hide();
    GridSel->setAlternatingRowColors(true);
    GridSel->horizontalHeader()->setStretchLastSection(true);
    GridSel->setColumnWidth(0, 90);
    connect(GridSel, &QTableView::doubleClicked, this, &TdlgSelDenuncia::seleziona);
    // Enter on a row chooses it, like a double click, so the three ways in set DestinationId the
    // same way.
    RecordGrid::openOnEnter(GridSel, [this] { seleziona(); });

    bSeleziona = new QPushButton(style()->standardIcon(QStyle::SP_DialogApplyButton), QStringLiteral("Seleziona"), this);
    bSeleziona->setObjectName(QStringLiteral("bSeleziona"));
    bSeleziona->setDefault(true);
    bAnnulla = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), QStringLiteral("Annulla"), this);
    bAnnulla->setObjectName(QStringLiteral("bAnnulla"));
    // With autoDefault off, focusing Annulla does not take the default away from Seleziona, so
    // Enter never cancels.
    bAnnulla->setAutoDefault(false);
    connect(bSeleziona, &QPushButton::clicked, this, &TdlgSelDenuncia::seleziona);
    connect(bAnnulla, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(bSeleziona);
    buttons->addWidget(bAnnulla);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(GridSel);
    resize(440, 300);
}

void TdlgSelDenuncia::openQuery()
{
    // Emptied first, so a second exec of the same picker does not append to the previous list.
    m_model->removeRows(0, m_model->rowCount());
    const TableCursor *d = dm->ttDENUNCE;
    const auto list = RequestCopy::destinations(dm->Database1, int(d->integer(QStringLiteral("ANNO"))), d->key());
    for (const CopyDestination &c : list) {
        auto *anno = new QStandardItem(QString::number(c.anno));
        anno->setData(c.id, IdRole);
        anno->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_model->appendRow({anno, new QStandardItem(c.descrizione)});
    }
    if (m_model->rowCount() > 0)
        GridSel->selectRow(m_model->rowCount() - 1); // the highest number
}

int TdlgSelDenuncia::exec()
{
    // Reset before the query, so a picker closed with Cancel leaves 0 rather than an earlier
    // choice.
    DestinationId = 0;
    openQuery();
    // The dialog opens even with an empty list; then Seleziona does nothing and only Annulla or
    // Esc close it.
    Tdm::ShowMsg(RequestCopy::pickerMessage(m_model->rowCount() == 0));
    if (m_model->rowCount() > 0)
        GridSel->scrollTo(GridSel->currentIndex());
    // The arrows choose at once, Enter takes the row.
    GridSel->setFocus(Qt::OtherFocusReason);
    return QDialog::exec();
}

void TdlgSelDenuncia::seleziona()
{
    const QModelIndex current = GridSel->currentIndex();
    if (m_model->rowCount() == 0 || !current.isValid())
        return;
    // Read from column 0 of the current row, so the ID is found even when the current cell is the
    // description.
    DestinationId = m_model->index(current.row(), 0).data(IdRole).toLongLong();
    accept();
}

void TdlgSelDenuncia::done(int result)
{
    // The query is closed with the picker.
    m_model->removeRows(0, m_model->rowCount());
    QDialog::done(result);
}
