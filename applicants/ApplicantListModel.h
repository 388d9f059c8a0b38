#pragma once

#include "data/PagedQueryModel.h"

class Tdm;

// A grid's list of applicants, read in pages along one of RICHIEDENTI's indexes: every applicant in
// the listing's order, or those the find box finds (ApplicantQueries::findByPrefix) in the same
// columns. Empty, with its headers, while the table is closed.
class ApplicantListModel : public PagedQueryModel
{
    Q_OBJECT
public:
    void reload() override;

    // What the find box holds: the listing is then the applicants found by it; empty for every
    // applicant.
    void setFilter(const QString &text);
    QString filter() const { return m_filter; }
    // The listing shown, for whoever walks it whole (an export of what the list shows).
    PagedListing currentListing() const;

protected:
    ApplicantListModel(Tdm &data, PagedListing all, QStringList headers, QObject *parent);

    Tdm &m_data;

private:
    const PagedListing m_all;
    const QStringList m_headers;
    QString m_filter;
};
