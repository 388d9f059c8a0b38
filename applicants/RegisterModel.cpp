#include "applicants/RegisterModel.h"

#include "data/Tdm.h"
#include "data/queries/ApplicantQueries.h"

RegisterModel::RegisterModel(Tdm &data, QObject *parent) : PagedQueryModel(data.Database1, parent), m_data(data)
{
    connect(m_data.ttRICHIEDENTI, &TableCursor::contentChanged, this, &RegisterModel::reload);
    connect(&m_data, &Tdm::tablesReopened, this, &RegisterModel::reload);
    reload();
}

void RegisterModel::reload()
{
    beginResetModel();
    const QStringList headers{QStringLiteral("Codice Fiscale"), QStringLiteral("Cognome"), QStringLiteral("Nome"),
                              QStringLiteral("Persona non fisica")};
    try {
        if (!m_data.ttRICHIEDENTI->isOpen())
            throw DataError(QString());
        setListing(currentListing(), headers);
    } catch (const DataError &) {
        setEmptyListing(headers);
    }
    endResetModel();
}

void RegisterModel::setFilter(const QString &text)
{
    if (text == m_filter)
        return;
    m_filter = text;
    reload();
}

PagedListing RegisterModel::currentListing() const
{
    const PagedListing all = ApplicantQueries::registerByCode();
    return m_filter.isEmpty() ? all : ApplicantQueries::findByPrefix(m_data.Database1, m_filter, all.select);
}
