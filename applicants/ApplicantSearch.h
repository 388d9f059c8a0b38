#pragma once

#include <QString>

class ApplicantDialogs;

// The search dialog's rules outside the search itself (ApplicantQueries::search): when there is
// nothing to search, the texts shown, and what a double click opens.
class ApplicantSearch
{
public:
    // True when both boxes are empty after removing surrounding blanks: nothing to search.
    static bool noCriteria(const QString &nameBox, const QString &codeBox);
    static QString noCriteriaMessage() { return QStringLiteral("Compilare almeno un campo (anche parzialmente)."); }
    static QString countText(int rows) { return QStringLiteral("Nominativi trovati: ") + QString::number(rows); }

    // A double click on a found row: the applicant's dialog on that row, which posts or cancels.
    // Nothing when the applicant no longer exists; true when it was saved.
    static bool openApplicant(qint64 id, ApplicantDialogs &dialogs);
};
