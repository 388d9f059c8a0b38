/*
 * Supplies the main window's list of communications as a three-column table: year, description,
 * and a state with an icon and, for some states, a note about the transmission file. Rows arrive
 * in chunks of Chunk, each asked for after the last id already held, while the view calls
 * canFetchMore and fetchMore as it scrolls. The file note of a row is worked out only when a view
 * asks to show it, and is then kept in the row. A change to the communications table, or a
 * reopening of the tables, triggers reload. A change to the applicants table triggers
 * refreshFileStates.
 */
#include "app/DenunceListModel.h"

#include "communications/Communication.h"
#include "communications/Communications.h"
#include "communications/TransmissionFileState.h"
#include "data/Tdm.h"
#include "data/queries/CommunicationQueries.h"

#include <QPainter>
#include <QPixmap>

namespace {
// Rows asked for per fetch. A chunk shorter than this marks the end of the list.
const int Chunk = 200;
}

DenunceListModel::DenunceListModel(Tdm &data, QObject *parent) : QAbstractTableModel(parent), m_data(data)
{
    // Any change in the table, or a reopening of the tables, throws away every row held and reads
    // the list again from the first chunk.
    connect(m_data.ttDENUNCE, &TableCursor::contentChanged, this, &DenunceListModel::reload);
    connect(&m_data, &Tdm::tablesReopened, this, &DenunceListModel::reload);
    // An applicant's data are in the files of the communications that name it.
    connect(m_data.ttRICHIEDENTI, &TableCursor::contentChanged, this, &DenunceListModel::refreshFileStates);
}

void DenunceListModel::refreshFileStates()
{
    // Clears the cached note of every row. Column 2 is announced as changed only if some row had a
    // note. This also avoids index(-1) on an empty list. The views then ask again only for the
    // rows they show.
    bool any = false;
    for (const Row &r : std::as_const(m_rows)) {
        any = any || r.fileState.has_value();
        r.fileState.reset();
    }
    if (any)
        emit dataChanged(index(0, 2), index(int(m_rows.size()) - 1, 2), {Qt::DisplayRole});
}

int DenunceListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int DenunceListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 3;
}

QString DenunceListModel::stateText(const QString &stato)
{
    return Communications::stateLabel(stato);
}

// Maps a state to an icon number: "A" gives 0, "C" gives 1, "T" gives 2. Any other state,
// including an empty one, gives -1, which stateIcon turns into no icon.
int DenunceListModel::stateImage(const QString &stato)
{
    if (stato == QLatin1String("A"))
        return 0;
    if (stato == QLatin1String("C"))
        return 1;
    if (stato == QLatin1String("T"))
        return 2;
    return -1;
}

QIcon DenunceListModel::stateIcon(int image)
{
    // 0 open (green), 1 file created (amber), 2 transmitted (blue, with a tick).
    static const QColor colours[] = {QColor(0x2e, 0x9d, 0x4c), QColor(0xe0, 0x9b, 0x16), QColor(0x1f, 0x6f, 0xc5)};
    // The colour table has exactly three entries, so -1 or any number past 2 gets an empty icon
    // instead of reading outside it.
    if (image < 0 || image > 2)
        return QIcon();
    QPixmap pm(24, 24);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(colours[image]);
    p.setPen(colours[image].darker(130));
    p.drawEllipse(QRectF(3, 3, 18, 18));
    p.setPen(QPen(Qt::white, 2.2));
    if (image == 0) {
        p.drawLine(QPointF(12, 7), QPointF(12, 17));
        p.drawLine(QPointF(7, 12), QPointF(17, 12));
    } else if (image == 1) {
        p.drawRect(QRectF(8.5, 7.5, 7, 9));
    } else {
        p.drawPolyline(QPolygonF({QPointF(7.5, 12.5), QPointF(10.5, 15.5), QPointF(16.5, 8.5)}));
    }
    return QIcon(pm);
}

QVariant DenunceListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &r = m_rows.at(index.row());
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case 0: return r.anno;
        case 1: return r.descrizione;
        case 2: {
            const QString file = fileStateOf(r);
            // For example, a state "C" with a file note shows as the state's label, then " – ",
            // then the note. Without a note, only the label is shown.
            return file.isEmpty() ? stateText(r.stato) : stateText(r.stato) + QStringLiteral(" – ") + file;
        }
        }
    }
    if (role == Qt::DecorationRole && index.column() == 2)
        return stateIcon(stateImage(r.stato));
    // The same tooltip is returned for every cell of every column.
    if (role == Qt::ToolTipRole)
        return QStringLiteral("Elenco delle denunce presenti in archivio.\n\nFare doppio clic per aprire una denuncia.");
    return {};
}

QString DenunceListModel::fileStateOf(const Row &r) const
{
    // Only states "C" and "T" have a transmission file. Other rows return an empty note without
    // touching the database.
    if (r.stato != QLatin1String("C") && r.stato != QLatin1String("T"))
        return QString();
    // fileState is mutable so that the const data() can cache it. An empty result is cached too,
    // so a row with no note, or whose read failed, is not read again on every repaint until
    // refreshFileStates or reload clears it.
    if (!r.fileState) {
        // Only the rows in sight are looked at, each once per reading of the list.
        try {
            const TransmissionFileState state = transmissionFileState(m_data.Database1, Communication::read(m_data.Database1, r.id),
                                                                      ShownFileStateRecords);
            // What a very large file leaves unchecked is told in its window; the list keeps to what is known.
            r.fileState = state == TransmissionFileState::LengthOnly ? QString() : transmissionFileStateText(state);
        } catch (const std::exception &) {
            // A failed read shows the state alone rather than breaking the paint of the list.
            r.fileState = QString();
        }
    }
    return *r.fileState;
}

bool DenunceListModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && !m_atEnd && m_data.ttDENUNCE->isOpen();
}

void DenunceListModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    // Each chunk is asked for after the id of the last row held. The first chunk, with no rows
    // yet, is asked for after 0.
    const qint64 after = m_rows.isEmpty() ? 0 : m_rows.last().id;
    QList<Row> chunk;
    try {
        for (const CommunicationQueries::Communication &c : CommunicationQueries::listAfter(m_data.Database1, after, Chunk))
            chunk.append({c.id, c.anno, c.descrizione, c.stato, std::nullopt});
    } catch (const DataError &) {
        m_atEnd = true;
        return;
    }
    // For example, 200 rows returned leaves the list open; 150 ends it. A last chunk of exactly
    // 200 causes one more, empty fetch, which then sets the end.
    m_atEnd = chunk.size() < Chunk;
    if (chunk.isEmpty())
        return;
    // The rows are announced as appended after the current last row, so the view keeps its
    // selection and scroll position.
    beginInsertRows(QModelIndex(), int(m_rows.size()), int(m_rows.size() + chunk.size() - 1));
    m_rows += chunk;
    endInsertRows();
}

qint64 DenunceListModel::keyAt(int row) const
{
    // An out-of-range row gives 0 as its key.
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).id : 0;
}

int DenunceListModel::rowOfKey(qint64 key) const
{
    // A linear search over the rows loaded so far only. A key in a chunk not yet fetched gives -1.
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).id == key)
            return i;
    }
    return -1;
}

void DenunceListModel::reload()
{
    // The model is emptied between beginResetModel and endResetModel. The first chunk is then read
    // at once, so the view has rows without waiting for a scroll.
    beginResetModel();
    m_rows.clear();
    m_atEnd = false;
    endResetModel();
    if (canFetchMore(QModelIndex()))
        fetchMore(QModelIndex());
}
