/*
 * A table model of the municipalities, refilled from ReferenceQueries::comuniByName whenever Tdm
 * emits tablesReopened. Each row keeps the id, the display label, the cadastral code, the stored
 * name and whether the name is current, and m_rowOfId finds a row from its id.
 */
#include "applicants/ComuniListModel.h"

#include "data/Tdm.h"
#include "data/queries/ReferenceQueries.h"

ComuniListModel::ComuniListModel(Tdm &data, QObject *parent) : QAbstractTableModel(parent), m_data(data)
{
    // Connected before the first reload, so every later reopening of the tables refills the rows.
    connect(&m_data, &Tdm::tablesReopened, this, &ComuniListModel::reload);
    reload();
}

QString ComuniListModel::label(const QString &nome, const QString &prov, bool attivo)
{
    const QString shown = prov.isEmpty() ? nome : nome + QStringLiteral(" (") + prov + QLatin1Char(')');
    return attivo ? shown : shown + QStringLiteral(" – denominazione cessata");
}

void ComuniListModel::reload()
{
    beginResetModel();
    m_rows.clear();
    m_rowOfId.clear();
    m_activeCount = 0;
    try {
        // When the COMUNI table is closed, no query runs and the model stays empty.
        if (m_data.ttCOMUNI->isOpen()) {
            for (const ReferenceQueries::Comune &c : ReferenceQueries::comuniByName(m_data.Database1)) {
                // A repeated id would point at its last row.
                m_rowOfId.insert(c.id, int(m_rows.size()));
                m_rows.append({c.id, label(c.nome, c.prov, c.attivo), c.codice, c.nome, c.attivo});
                if (c.attivo)
                    ++m_activeCount;
            }
        }
    } catch (const DataError &) {
        m_rows.clear();
        m_rowOfId.clear();
        m_activeCount = 0;
    }
    endResetModel();
}

int ComuniListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ComuniListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant ComuniListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Comune &c = m_rows.at(index.row());
    // Column 0 shows the label and column 1 the cadastral code; IdRole gives the id whatever the
    // column.
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return index.column() == 0 ? c.label : c.codice;
    if (role == IdRole)
        return c.id;
    return {};
}

qint64 ComuniListModel::idAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).id : 0;
}

int ComuniListModel::rowOfId(qint64 id) const
{
    return m_rowOfId.value(id, -1);
}

bool ComuniListModel::isActive(int row) const
{
    return row >= 0 && row < m_rows.size() && m_rows.at(row).attivo;
}

QString ComuniListModel::nameAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).nome : QString();
}
