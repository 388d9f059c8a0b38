/*
 * Builds the register list on ApplicantListModel from the register query and its four headings,
 * and reloads it whenever the applicant table reports a change.
 */
#include "applicants/RegisterModel.h"

#include "data/Tdm.h"
#include "data/queries/ApplicantQueries.h"

RegisterModel::RegisterModel(Tdm &data, QObject *parent) : ApplicantListModel(data, ApplicantQueries::registerByCode(), headings(), parent)
{
    connect(m_data.ttRICHIEDENTI, &TableCursor::contentChanged, this, &RegisterModel::reload);
}

QStringList RegisterModel::headings()
{
    return {QStringLiteral("Codice Fiscale"), QStringLiteral("Cognome"), QStringLiteral("Nome"), QStringLiteral("Persona non fisica")};
}
