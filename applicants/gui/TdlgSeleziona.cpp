/*
 * Lets the clerk pick one applicant from a grid. showSelection builds a fresh
 * ApplicantSelectionModel on dm, runs the dialog modally, then deletes the model, so list() is
 * non-null only while the dialog is open. The find box narrows the model's filter. Double click,
 * the Seleziona button and activation in the box all go through seleziona, which passes the
 * current row to ApplicantSelection::choose and closes only when it agrees.
 */
#include "applicants/gui/TdlgSeleziona.h"

#include "applicants/ApplicantSelection.h"
#include "applicants/ApplicantSelectionModel.h"
#include "applicants/gui/ApplicantFindBox.h"
#include "base/Ui.h"
#include "data/Tdm.h"
#include "data/gui/RecordGrid.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

TdlgSeleziona::TdlgSeleziona(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TdlgSeleziona"));
    setWindowTitle(QStringLiteral("Selezione..."));
    setModal(true);

    // Its list is given each time the dialog opens (openList).
    m_grid = RecordGrid::create(QStringLiteral("gridSel"), nullptr, QAbstractItemView::SingleSelection, this);
    m_grid->horizontalHeader()->setStretchLastSection(true);
    connect(m_grid, &QTableView::doubleClicked, this, [this] { seleziona(); });

    m_seleziona = new QPushButton(QStringLiteral("Seleziona"), this);
    m_seleziona->setObjectName(QStringLiteral("bSeleziona"));
    // As the default button, Seleziona takes Enter when the focused widget does not use it.
    m_seleziona->setDefault(true);
    connect(m_seleziona, &QPushButton::clicked, this, &TdlgSeleziona::seleziona);
    m_annulla = new QPushButton(QStringLiteral("Annulla"), this);
    m_annulla->setObjectName(QStringLiteral("bAnnulla"));
    connect(m_annulla, &QPushButton::clicked, this, &TdlgSeleziona::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_seleziona);
    buttons->addWidget(m_annulla);
    m_trova = new ApplicantFindBox(m_grid, this);
    auto *trovaLabel = new QLabel(QStringLiteral("&Trova:"), this);
    trovaLabel->setBuddy(m_trova);
    auto *trovaRow = new QHBoxLayout;
    trovaRow->addWidget(trovaLabel);
    trovaRow->addWidget(m_trova, 1);
    connect(m_trova, &ApplicantFindBox::filterChanged, this, [this](const QString &text) {
        if (m_model) {
            guarded([&] { m_model->setFilter(text); });
            // After each refilter the first match is selected, so Seleziona works without a click.
            if (m_model->rowCount() > 0)
                m_grid->selectRow(0);
        }
    });
    connect(m_trova, &ApplicantFindBox::activated, this, &TdlgSeleziona::seleziona);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(trovaRow);
    layout->addWidget(m_grid, 1);
    layout->addLayout(buttons);
    resize(620, 480);
}

TdlgSeleziona::~TdlgSeleziona() = default;

void TdlgSeleziona::openList()
{
    // Any model left from an earlier opening is dropped first, so two lists never coexist.
    closeList();
    BusyCursor busy;
    m_model = new ApplicantSelectionModel(*dm, this);
    m_grid->setModel(m_model);
    RecordGrid::keepRowOnReload(m_grid, m_model);
    m_grid->setColumnWidth(0, 170);
    if (m_model->rowCount() > 0)
        m_grid->selectRow(0);
    // Each opening starts from the whole list, with the focus in the box, ready to type.
    const QSignalBlocker quiet(m_trova);
    m_trova->clear();
    m_trova->setFocus(Qt::OtherFocusReason);
}

void TdlgSeleziona::closeList()
{
    if (!m_model)
        return;
    // The grid lets go of the model before it is deleted, so the view never points at a freed
    // model.
    m_grid->setModel(nullptr);
    delete m_model;
    m_model = nullptr;
}

void TdlgSeleziona::showSelection()
{
    openList();
    exec();
    closeList();
}

void TdlgSeleziona::seleziona()
{
    if (!m_model)
        return;
    const QModelIndex current = m_grid->currentIndex();
    // With no current index the row becomes -1; when choose refuses, the dialog stays open.
    if (ApplicantSelection::choose(*m_model, current.isValid() ? current.row() : -1))
        accept();
}

void TdlgSeleziona::reject()
{
    // Annulla, Esc and the close box all pass through reject, so cancel runs for each of them.
    ApplicantSelection::cancel();
    QDialog::reject();
}
