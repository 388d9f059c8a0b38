#pragma once

#include "data/PagedQueryModel.h"
#include "data/queries/TableInserter.h"

#include <QByteArrayView>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

class Database;

// Named reads and writes of the applicant register.

namespace ApplicantQueries {
// The whole register for its grid: key, PERS_CF, PERS_COGNOME, PERS_NOME, DENOMINAZIONE; the applicants
// without a code first by key, then the others by code and key.
PagedListing registerByCode();

// The surname, one blank and the name of a natural person; the denomination of any other, over
// RICHIEDENTI aliased R. Never NULL, so that it can order a listing page by page. The index
// RICHIEDENTI_NOME_IDX is built on this very expression (without the alias): keep the two the same.
QString nameExpression();
// The whole register for the picker: key, PERS_CF and the name above, by name and key.
PagedListing registerByName();
// How many requests name the applicant.
qint64 requestCount(Database &db, qint64 richiedente);

// Another applicant (not `except`) whose PERS_CF is `code`, as typed or in capitals; the first by key.
struct CodeHolder
{
    qint64 id = 0;
    QString cf;
    QString name; // surname and name, or the denomination
};
std::optional<CodeHolder> otherHolderOfCode(Database &db, const QString &code, qint64 except);

// The search of the register by the boxes "Cognome / Denominazione" and "Codice Fiscale / P.IVA": the
// applicants whose surname or denomination and code start with the typed texts (both when both are
// given), by name and key: key, PERS_CF and the name. The texts are used untrimmed, followed by "%":
// the user's % and _ keep their meaning; the match is case-sensitive on the program's connection.
// A name prefix alone walks the name index from the prefix on when nameOrderFollowsPrefix() allows
// it (counted through the prefix indexes); otherwise the prefix indexes find the rows and only those
// are sorted.
PagedListing search(Database &db, const QString &nameBox, const QString &codeBox);

// The find box of the applicant lists: the applicants whose surname or denomination starts with the
// typed text (the text may go on into the name: "ROSSI MA"), in order of name, then those whose code
// (codice fiscale or partita IVA) starts with it and were not found by name, in order of code. The text
// is a plain prefix (no wildcards), compared exactly as stored; `select` are the columns of the list,
// the key first. Every part walks an index range, so that the first screen comes at once whatever the
// size of the register and however short the text.
PagedListing findByPrefix(Database &db, const QString &text, const QStringList &select);

// The condition of that search over RICHIEDENTI aliased R, with its values.
struct SearchCondition
{
    QString where;
    QVariantList params;
};
SearchCondition searchCondition(const QString &nameBox, const QString &codeBox);

// The part of a typed prefix before its first wildcard, and the least text above every text that
// starts with it ("" when there is no such part).
QString literalPrefix(const QString &box);
QString prefixEnd(const QString &literal);

// Applicants holding a field of the other kind: a natural person with a denomination, or another
// with a surname. The dialogs never write them; the index RICHIEDENTI_MISTI_IDX holds exactly these
// rows (same text). isNot: the dialect's "IS NOT" of a value (Dialect::isNot).
QString mixedCondition(const QString &isNot = QStringLiteral("IS NOT"));
// The first such applicant's key (no row when there is none), read from that index.
QString mixedApplicantQuery(const QString &isNot = QStringLiteral("IS NOT"));
// True when a surname or denomination found by prefix always has a name starting with that prefix,
// so that a search can walk the name index from the prefix on: the indexes exist and no applicant is
// mixed.
bool nameOrderFollowsPrefix(Database &db);

// A natural person's data as stored: UTF-8 texts, the date "YYYY-MM-DD" or empty, the birth
// municipality's code. Valid only during the call that receives it.
struct PersonCf
{
    QByteArrayView cognome, nome, sesso, dnascita, cf, belfiore;
    QByteArrayView key; // ID_RICHIEDENTE as the engine writes it out
};
// Every natural person with a birth municipality in COMUNI, streamed by key: how far a walk got is its
// key against highestApplicantKey().
void forEachPersonCf(Database &db, const std::function<void(const PersonCf &)> &visit);
// The highest ID_RICHIEDENTE, 0 for an empty register.
qint64 highestApplicantKey(Database &db);

// The codes (partite IVA, codici fiscali) of the applicants that are not natural persons.
QSet<QString> companyCodes(Database &db);

// Applicants written straight into RICHIEDENTI.
class ApplicantInserter : private TableInserter
{
public:
    struct Row
    {
        QVariant tipo, cf, cognome, nome, sesso, dnascita, idComune, denominazione, idComuneSede, belfiore, prov, provSede;
    };
    explicit ApplicantInserter(Database &db, InsertMode mode = InsertMode::OneByOne);
    // The new applicant's key.
    qint64 insert(const Row &row);
};
} // namespace ApplicantQueries
