#pragma once

#include "applicants/ApplicantListModel.h"

// The register window's list: every applicant, both kinds, in order of codice fiscale (applicants
// without one first), read in pages through the index on PERS_CF. Follows the changes of
// dm->ttRICHIEDENTI.
class RegisterModel : public ApplicantListModel
{
    Q_OBJECT
public:
    explicit RegisterModel(Tdm &data, QObject *parent = nullptr);

    // The columns it shows (and its export writes).
    static QStringList headings();
};
