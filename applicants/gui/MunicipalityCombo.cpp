#include "applicants/gui/MunicipalityCombo.h"

#include "applicants/ComuniListModel.h"

#include <QAbstractProxyModel>
#include <QApplication>
#include <QCompleter>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>

MunicipalityCombo::MunicipalityCombo(ComuniListModel *model, bool showCode, QWidget *parent) : QComboBox(parent), m_model(model)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setMaxVisibleItems(16);
    // Wide enough for a former name with its mark ("TORINO DI SANGRO (CH) – denominazione cessata"):
    // the lists never need a horizontal scroll bar.
    const int nameWidth = fontMetrics().horizontalAdvance(QStringLiteral("SAN GIOVANNI IN PERSICETO (BO) – denominazione cessata")) + 16;
    const int codeWidth = fontMetrics().horizontalAdvance(QStringLiteral("M000")) + 16;
    if (showCode) {
        auto *table = new QTableView(this);
        table->horizontalHeader()->hide();
        table->verticalHeader()->hide();
        table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        table->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->setShowGrid(false);
        table->setWordWrap(false);
        table->horizontalHeader()->setStretchLastSection(true);
        table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        table->setMinimumWidth(nameWidth + codeWidth + table->verticalScrollBar()->sizeHint().width() + 8);
        setView(table);
        setModel(model);
        table->setColumnWidth(0, nameWidth);
    } else {
        auto *list = new QListView(this);
        list->setUniformItemSizes(true);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setMinimumWidth(nameWidth + list->verticalScrollBar()->sizeHint().width() + 8);
        setView(list);
        setModel(model);
    }
    setModelColumn(0);

    auto *completer = new QCompleter(model, this);
    completer->setCompletionColumn(0);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setFilterMode(Qt::MatchStartsWith);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    completer->setMaxVisibleItems(12);
    // The type-ahead list shows the cadastral code too: names repeat within a province.
    auto *popup = new QTableView;
    popup->horizontalHeader()->hide();
    popup->verticalHeader()->hide();
    popup->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    popup->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    popup->setSelectionBehavior(QAbstractItemView::SelectRows);
    popup->setShowGrid(false);
    popup->setWordWrap(false);
    popup->horizontalHeader()->setStretchLastSection(true);
    popup->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    popup->setMinimumWidth(nameWidth + codeWidth + popup->verticalScrollBar()->sizeHint().width() + 8);
    // At least eight rows high, however few names match: the list does not shrink to a slit.
    popup->setMinimumHeight(8 * (fontMetrics().height() + 6) + 2 * popup->frameWidth());
    completer->setPopup(popup);
    popup->setColumnWidth(0, nameWidth);
    setCompleter(completer);
    // A pick from either list (Enter or a click) moves on to the next field.
    connect(completer, QOverload<const QModelIndex &>::of(&QCompleter::activated), this, [this, completer](const QModelIndex &index) {
        if (auto *proxy = qobject_cast<QAbstractProxyModel *>(completer->completionModel())) {
            choose(proxy->mapToSource(index).row());
            moveOn();
        }
    });
    connect(this, QOverload<int>::of(&QComboBox::activated), this, [this](int row) {
        choose(row);
        moveOn();
    });
    connect(lineEdit(), &QLineEdit::editingFinished, this, &MunicipalityCombo::commitTyped);
    // Enter reaches the field itself only from the open type-ahead list (elsewhere it moves on as Tab).
    connect(lineEdit(), &QLineEdit::returnPressed, this, &MunicipalityCombo::moveOn);
    lineEdit()->installEventFilter(this);
    installEventFilter(this);
    lineEdit()->setPlaceholderText(QString());
    setCurrentIndex(-1);
}

qint64 MunicipalityCombo::currentId() const
{
    return m_model->idAt(m_row);
}

void MunicipalityCombo::setCurrentId(qint64 id)
{
    m_row = id > 0 ? m_model->rowOfId(id) : -1;
    showCurrent();
}

void MunicipalityCombo::showCurrent()
{
    const QSignalBlocker block(this);
    setCurrentIndex(m_row);
    // The same index again leaves the typed text in place: write the name back in any case.
    lineEdit()->setText(m_row >= 0 ? m_model->index(m_row, 0).data().toString() : QString());
}

void MunicipalityCombo::choose(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    m_row = row;
    showCurrent();
    emit chosen(m_model->idAt(row));
}

void MunicipalityCombo::moveOn()
{
    // Once the list has closed and given the focus back.
    QTimer::singleShot(0, this, [this] {
        if (QApplication::focusWidget() != this && QApplication::focusWidget() != lineEdit())
            return;
        focusNextChild();
    });
}

void MunicipalityCombo::commitTyped()
{
    const QString typed = lineEdit()->text().trimmed();
    const QString current = m_row >= 0 ? m_model->index(m_row, 0).data().toString() : QString();
    if (typed.compare(current, Qt::CaseInsensitive) == 0) {
        if (typed != current)
            showCurrent();
        return;
    }
    if (!typed.isEmpty()) {
        const int row = rowForTyped(typed);
        if (row >= 0) {
            choose(row);
            return;
        }
    }
    // Nothing matches (or the field was emptied without Del): the choice stays as it was.
    showCurrent();
}

int MunicipalityCombo::rowForTyped(const QString &typed) const
{
    // Today's municipalities come first, in order of name: the first match is the exact name (or
    // name and province) when there is one. A former name (TORINO (CH), the old name of Torino di
    // Sangro) is never taken for a typed prefix that today's towns match: only when nothing of today
    // matches and the clerk typed it whole, or moved onto it in a list.
    int first = -1;
    for (int i = 0, n = m_model->activeCount(); i < n; ++i) {
        const QString label = m_model->index(i, 0).data().toString();
        if (label.compare(typed, Qt::CaseInsensitive) == 0 || m_model->nameAt(i).compare(typed, Qt::CaseInsensitive) == 0)
            return i;
        if (first < 0 && label.startsWith(typed, Qt::CaseInsensitive))
            first = i;
    }
    if (first >= 0)
        return first;
    for (int i = m_model->activeCount(), n = m_model->rowCount(); i < n; ++i) {
        const QString label = m_model->index(i, 0).data().toString();
        if (m_model->nameAt(i).compare(typed, Qt::CaseInsensitive) == 0
            || (label.startsWith(typed, Qt::CaseInsensitive) && (typed.size() == label.size() || typed.endsWith(QLatin1Char(')')))))
            return i;
    }
    return -1;
}

void MunicipalityCombo::focusOutEvent(QFocusEvent *event)
{
    QComboBox::focusOutEvent(event);
    // Leaving the field (Tab, Enter, a click elsewhere) takes what was typed; the list's own popup does not.
    if (event->reason() != Qt::PopupFocusReason)
        commitTyped();
}

bool MunicipalityCombo::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete) {
        m_row = -1;
        showCurrent();
        emit cleared();
        return true;
    }
    return QComboBox::eventFilter(watched, event);
}
