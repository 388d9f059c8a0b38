/*
 * Keeps an applicant grid in step with the data module. Each reload resets the model around a new
 * listing: the full listing, or the filtered one. The constructor ties reload to reopened tables
 * and register changes, then loads once.
 */
#include "applicants/ApplicantListModel.h"

#include "data/Tdm.h"
#include "data/queries/ApplicantQueries.h"

ApplicantListModel::ApplicantListModel(Tdm &data, PagedListing all, QStringList headers, QObject *parent)
    : PagedQueryModel(data.Database1, parent), m_data(data), m_all(std::move(all)), m_headers(std::move(headers))
{
    connect(&m_data, &Tdm::tablesReopened, this, &ApplicantListModel::reload);
    connect(&m_data, &Tdm::registerChanged, this, &ApplicantListModel::reload);
    reload();
}

void ApplicantListModel::reload()
{
    beginResetModel();
    try {
        // A closed table takes the same path as a failing query, so the grid shows only its
        // headers.
        if (!m_data.ttRICHIEDENTI->isOpen())
            throw DataError(QString());
        setListing(currentListing(), m_headers);
    } catch (const DataError &) {
        setEmptyListing(m_headers);
    }
    endResetModel();
}

void ApplicantListModel::setFilter(const QString &text)
{
    if (text == m_filter)
        return;
    m_filter = text;
    reload();
}

PagedListing ApplicantListModel::currentListing() const
{
    return m_filter.isEmpty() ? m_all : ApplicantQueries::findByPrefix(m_data.Database1, m_filter, m_all.select);
}
