#pragma once

#include "data/PagedQueryModel.h"

class Tdm;

// The register window's list: every applicant, both kinds, in order of codice fiscale (applicants
// without one first), read in pages through the index on PERS_CF. Follows the changes of
// dm->ttRICHIEDENTI.
class RegisterModel : public PagedQueryModel
{
    Q_OBJECT
public:
    explicit RegisterModel(Tdm &data, QObject *parent = nullptr);
    void reload() override;

    // What the find box holds: the listing is then the applicants found by it (ApplicantQueries::
    // findByPrefix); empty for every applicant.
    void setFilter(const QString &text);
    QString filter() const { return m_filter; }
    // The listing shown, for whoever walks it whole (an export of what the list shows).
    PagedListing currentListing() const;

private:
    Tdm &m_data;
    QString m_filter;
};
