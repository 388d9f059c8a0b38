/*
 * Holds the search dialog's result. cerca stores both boxes and marks the search active, and run
 * reads ApplicantQueries::search into pages. Whenever the tables reopen or the register changes,
 * reload repeats the search while it is active and otherwise shows only the headers.
 */
#include "applicants/ApplicantSearchModel.h"

#include "applicants/ApplicantSearch.h"
#include "base/Ui.h"
#include "data/Tdm.h"
#include "data/queries/ApplicantQueries.h"

ApplicantSearchModel::ApplicantSearchModel(Tdm &data, QObject *parent) : PagedQueryModel(data.Database1, parent), m_data(data)
{
    connect(&m_data, &Tdm::tablesReopened, this, &ApplicantSearchModel::reload);
    connect(&m_data, &Tdm::registerChanged, this, &ApplicantSearchModel::reload);
    setEmptyListing(headers());
}

QStringList ApplicantSearchModel::headers()
{
    return {QStringLiteral("Codice Fiscale / P.IVA"), QStringLiteral("Cognome / Denominazione")};
}

bool ApplicantSearchModel::cerca(const QString &nameBox, const QString &codeBox)
{
    // Empty boxes skip the reset, so the previous result stays on screen.
    if (ApplicantSearch::noCriteria(nameBox, codeBox)) {
        Tdm::ShowMsg(ApplicantSearch::noCriteriaMessage());
        return false;
    }
    beginResetModel();
    m_name = nameBox;
    m_code = codeBox;
    m_active = true;
    try {
        run();
    } catch (...) {
        m_active = false;
        setEmptyListing(headers());
        endResetModel();
        throw;
    }
    endResetModel();
    return true;
}

void ApplicantSearchModel::pulisci()
{
    beginResetModel();
    m_active = false;
    setEmptyListing(headers());
    endResetModel();
}

void ApplicantSearchModel::reload()
{
    beginResetModel();
    try {
        if (m_active)
            run();
        else
            setEmptyListing(headers());
    } catch (const DataError &) {
        // Here a data error does not go further: the search closes and the list shows only its
        // headers.
        m_active = false;
        setEmptyListing(headers());
    }
    endResetModel();
}

void ApplicantSearchModel::run()
{
    if (!m_data.ttRICHIEDENTI->isOpen())
        throw DataError(QStringLiteral("Errore del database: la tabella RICHIEDENTI.DAT non è aperta"));
    setListing(ApplicantQueries::search(m_data.Database1, m_name, m_code), headers());
}
