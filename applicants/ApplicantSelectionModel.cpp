#include "applicants/ApplicantSelectionModel.h"

#include "applicants/ApplicantSearchModel.h"
#include "data/Tdm.h"
#include "data/queries/ApplicantQueries.h"

ApplicantSelectionModel::ApplicantSelectionModel(Tdm &data, QObject *parent) : PagedQueryModel(data.Database1, parent), m_data(data)
{
    connect(&m_data, &Tdm::tablesReopened, this, &ApplicantSelectionModel::reload);
    reload();
}

void ApplicantSelectionModel::reload()
{
    beginResetModel();
    const QStringList headers = ApplicantSearchModel::headers();
    try {
        if (!m_data.ttRICHIEDENTI->isOpen())
            throw DataError(QString());
        setListing(currentListing(), headers);
    } catch (const DataError &) {
        setEmptyListing(headers);
    }
    endResetModel();
}

void ApplicantSelectionModel::setFilter(const QString &text)
{
    if (text == m_filter)
        return;
    m_filter = text;
    reload();
}

PagedListing ApplicantSelectionModel::currentListing() const
{
    const PagedListing all = ApplicantQueries::registerByName();
    return m_filter.isEmpty() ? all : ApplicantQueries::findByPrefix(m_data.Database1, m_filter, all.select);
}
