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
        setListing(ApplicantQueries::registerByName(), headers);
    } catch (const DataError &) {
        setEmptyListing(headers);
    }
    endResetModel();
}
