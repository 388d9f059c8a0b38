/*
 * Builds the table repair dialog: two lists of table names, available and to repair, four buttons
 * that move names between them, and a repair command. The lists' contents, selections and focus,
 * and the button states, live in m_lists. move copies the widgets' selections into m_lists, runs
 * one RepairLists step, and showLists then redraws everything from it. ShowForFolder fills the
 * available list from the data folder and runs the dialog. repair hands the chosen names and the
 * View to RepairTables, which reports through the label, gauge and log.
 */
#include "maintenance/gui/TdlgRepairBox.h"

#include "base/Ui.h"
#include "base/gui/DialogKeys.h"
#include "maintenance/RepairTables.h"
#include "maintenance/RepairView.h"

#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

// Lets RepairTables write to the label, gauge and log without seeing the dialog; it reaches the
// dialog's private widgets directly.
class TdlgRepairBox::View final : public RepairView
{
public:
    explicit View(TdlgRepairBox *dialog) : m_d(dialog) {}
    void setLabel(const QString &text) override { m_d->Label1->setText(text); }
    void setGaugeVisible(bool visible) override { m_d->ProgressGauge->setVisible(visible); }
    void setGauge(int percent) override { m_d->ProgressGauge->setValue(percent); }
    void appendLog(const QString &line) override { m_d->Logs->appendPlainText(line); }

private:
    TdlgRepairBox *m_d;
};

namespace {

QPushButton *button(const QString &name, const QString &text, const QString &hint, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setToolTip(hint);
    b->setAutoDefault(false);
    DialogKeys::pressOnEnter(b);
    return b;
}

QListWidget *list(const QString &name, QWidget *parent)
{
    auto *l = new QListWidget(parent);
    l->setObjectName(name);
    // Extended selection lets several tables move in one click.
    l->setSelectionMode(QAbstractItemView::ExtendedSelection);
    return l;
}

} // namespace

TdlgRepairBox::TdlgRepairBox(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("dlgRepairBox"));
    setWindowTitle(QStringLiteral("Riparazione tabelle ..."));
    setWindowFlag(Qt::Tool);
    setModal(true);
    resize(560, 460);

    SrcList = list(QStringLiteral("SrcList"), this);
    DstList = list(QStringLiteral("DstList"), this);
    IncludeBtn = button(QStringLiteral("IncludeBtn"), QStringLiteral(">"),
                        QStringLiteral("Invia la Tabella selezionata nella Lista \r\ndelle tabelle da RIPARARE"), this);
    IncAllBtn = button(QStringLiteral("IncAllBtn"), QStringLiteral(">>"),
                       QStringLiteral("Invia tutte le Tabelle disponibile\r\nnella lista delle Tabelle da riparare"), this);
    ExcludeBtn = button(QStringLiteral("ExcludeBtn"), QStringLiteral("<"),
                        QStringLiteral("Rimuove la Tabella selezionata dalla \r\nLista delle Tabelle da RIPARARE."), this);
    ExAllBtn = button(QStringLiteral("ExAllBtn"), QStringLiteral("<<"), QStringLiteral("Svuota la Lista delle Tabelle da riparare"), this);
    btnRepair = button(QStringLiteral("btnRepair"), QStringLiteral("&Ripara archivi"), QString(), this);
    btnUscita = button(QStringLiteral("btnUscita"), QStringLiteral("&Uscita"), QString(), this);
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    ProgressGauge = new QProgressBar(this);
    ProgressGauge->setObjectName(QStringLiteral("ProgressGauge"));
    ProgressGauge->setRange(0, 100);
    ProgressGauge->setValue(0);
    ProgressGauge->hide();
    Logs = new QPlainTextEdit(this);
    Logs->setObjectName(QStringLiteral("Logs"));
    Logs->setReadOnly(true);
    Logs->setTabChangesFocus(true);
    // Left to right as the tables travel: available, the moves, to repair, then the commands.
    QWidget *order[] = {SrcList, IncludeBtn, IncAllBtn, ExcludeBtn, ExAllBtn, DstList, btnRepair, btnUscita, Logs};
    // Links each widget in the array to the next one: nine widgets, eight links.
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        QWidget::setTabOrder(order[i], order[i + 1]);

    auto *lists = new QGridLayout;
    lists->addWidget(new QLabel(QStringLiteral("Tabelle disponibili"), this), 0, 0);
    lists->addWidget(new QLabel(QStringLiteral("Tabelle da riparare"), this), 0, 2);
    lists->addWidget(SrcList, 1, 0);
    auto *moves = new QVBoxLayout;
    moves->addStretch(1);
    for (QPushButton *b : {IncludeBtn, IncAllBtn, ExcludeBtn, ExAllBtn}) {
        // The fixed width keeps the move column narrow between the two lists.
        b->setFixedWidth(40);
        moves->addWidget(b);
    }
    moves->addStretch(1);
    lists->addLayout(moves, 1, 1);
    lists->addWidget(DstList, 1, 2);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnRepair);
    buttons->addWidget(btnUscita);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(lists, 3);
    layout->addWidget(Label1);
    layout->addWidget(ProgressGauge);
    layout->addWidget(Logs, 2);
    layout->addLayout(buttons);

    m_view = new View(this);
    connect(IncludeBtn, &QPushButton::clicked, this, [this] { move(&RepairLists::include); });
    connect(IncAllBtn, &QPushButton::clicked, this, [this] { move(&RepairLists::includeAll); });
    connect(ExcludeBtn, &QPushButton::clicked, this, [this] { move(&RepairLists::exclude); });
    connect(ExAllBtn, &QPushButton::clicked, this, [this] { move(&RepairLists::excludeAll); });
    connect(btnRepair, &QPushButton::clicked, this, &TdlgRepairBox::repair);
    connect(btnUscita, &QPushButton::clicked, this, &TdlgRepairBox::reject);
    // Runs on the empty model, so the buttons start in the states m_lists gives before any folder
    // is filled.
    showLists();
}

TdlgRepairBox::~TdlgRepairBox()
{
    delete m_view;
}

void TdlgRepairBox::ShowForFolder(const QString &folder)
{
    fill(folder);
    // Blocks until the dialog closes.
    exec();
}

void TdlgRepairBox::fill(const QString &folder)
{
    m_dataFolder = folder;
    // Replaces the available list with the tables found in the folder; m_dataFolder is kept for
    // repair.
    m_lists.setAvailable(RepairTables::listTables(folder));
    showLists();
}

void TdlgRepairBox::reject()
{
    // Not in the middle of a repair: the loop still works on this window.
    if (!m_repairing)
        QDialog::reject();
}

void TdlgRepairBox::move(void (RepairLists::*step)())
{
    auto selected = [](QListWidget *l) {
        QList<int> rows;
        for (int i = 0; i < l->count(); ++i) {
            if (l->item(i)->isSelected())
                rows << i;
        }
        return rows;
    };
    // The model has no link to the widgets, so the current selections are copied in before each
    // step.
    m_lists.setSourceSelection(selected(SrcList));
    m_lists.setDestinationSelection(selected(DstList));
    (m_lists.*step)();
    showLists();
    (m_lists.focus() == RepairLists::List::Source ? SrcList : DstList)->setFocus();
}

void TdlgRepairBox::showLists()
{
    auto show = [](QListWidget *l, const QStringList &items, const QList<int> &selection) {
        // Each redraw rebuilds the list, so selections are restored from the model's rows
        // afterwards.
        l->clear();
        l->addItems(items);
        for (int row : selection) {
            l->item(row)->setSelected(true);
            // The Current flag moves the current row without touching the selection, so the last
            // selected row ends up current.
            l->setCurrentRow(row, QItemSelectionModel::Current);
        }
    };
    show(SrcList, m_lists.source(), m_lists.sourceSelection());
    show(DstList, m_lists.destination(), m_lists.destinationSelection());
    IncludeBtn->setEnabled(m_lists.includeEnabled());
    // Include and include-all share one state, as do exclude and exclude-all.
    IncAllBtn->setEnabled(m_lists.includeEnabled());
    ExcludeBtn->setEnabled(m_lists.excludeEnabled());
    ExAllBtn->setEnabled(m_lists.excludeEnabled());
    btnRepair->setEnabled(m_lists.repairEnabled());
}

void TdlgRepairBox::repair()
{
    // A copy of the names to repair, so the list stays as it is while the repair runs.
    const QStringList items = m_lists.destination();
    if (items.isEmpty())
        return;
    // Raised for the whole repair, so reject, whether from Esc or Uscita, does nothing until the
    // repair ends.
    m_repairing = true;
    guarded([&] { RepairTables::repair(m_dataFolder, items, *m_view); });
    m_repairing = false;
}
