/*
 * Lists the full register in name order, under the search dialog's two headers.
 */
#include "applicants/ApplicantSelectionModel.h"

#include "applicants/ApplicantSearchModel.h"
#include "data/queries/ApplicantQueries.h"

ApplicantSelectionModel::ApplicantSelectionModel(Tdm &data, QObject *parent)
    : ApplicantListModel(data, ApplicantQueries::registerByName(), ApplicantSearchModel::headers(), parent)
{
}
