#pragma once

#include "data/PagedQueryModel.h"

class Tdm;

// The selection dialog's list: every applicant, in order of "Cognome / Denominazione", read in pages
// along the index on that name, so that it opens and scrolls without reading the whole register.
class ApplicantSelectionModel : public PagedQueryModel
{
    Q_OBJECT
public:
    explicit ApplicantSelectionModel(Tdm &data, QObject *parent = nullptr);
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
