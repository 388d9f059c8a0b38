/*
 * A paged grid model listing the requests of the communication the DENUNCE cursor stands on. It
 * reloads when RICHIESTE or RICHIEDENTI change, the tables reopen, the register changes, or
 * DENUNCE moves to another key. When a table is closed, there is no current communication, or the
 * query raises DataError, an empty listing with the same headers is shown.
 */
#include "communications/RequestsModel.h"

#include "data/Tdm.h"
#include "data/queries/CommunicationQueries.h"

RequestsModel::RequestsModel(Tdm &data, QObject *parent) : PagedQueryModel(data.Database1, parent), m_data(data)
{
    connect(m_data.ttRICHIESTE, &TableCursor::contentChanged, this, &RequestsModel::reload);
    connect(m_data.ttRICHIEDENTI, &TableCursor::contentChanged, this, &RequestsModel::reload);
    connect(m_data.ttDENUNCE, &TableCursor::currentChanged, this, &RequestsModel::masterMoved);
    connect(&m_data, &Tdm::tablesReopened, this, &RequestsModel::reload);
    connect(&m_data, &Tdm::registerChanged, this, &RequestsModel::reload);
    reload();
}

void RequestsModel::masterMoved()
{
    // A currentChanged that leaves the key at m_denuncia does not reload.
    if (m_data.ttDENUNCE->key() != m_denuncia)
        reload();
}

void RequestsModel::reload()
{
    beginResetModel();
    const QStringList headers{QStringLiteral("Codice"), QStringLiteral("Numero"), QStringLiteral("Cognome"), QStringLiteral("Nome"),
                              QStringLiteral("Azienda/Ditta")};
    m_denuncia = m_data.ttDENUNCE->isOpen() ? m_data.ttDENUNCE->key() : 0;
    try {
        if (!m_data.ttRICHIESTE->isOpen() || !m_data.ttRICHIEDENTI->isOpen() || m_denuncia == 0)
            throw DataError(QString());
        setListing(CommunicationQueries::requestsBySurname(m_data.Database1, m_denuncia, LargeCommunication), headers);
    } catch (const DataError &) {
        setEmptyListing(headers);
    }
    endResetModel();
}
