#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <memory>

class Database;
class TransmissionCheck;
class TransmissionReference;
class Ui;
struct TransmissionDetailRow;

// While "Crea file" writes, the detail records go through the same check as any transmission file,
// line by line as they are written. The public body's data in the header are CheckEnteData's concern,
// and a request whose applicant cannot be written keeps the writer's own message, so neither is looked
// at here.
class TransmissionRecordCheck
{
public:
    explicit TransmissionRecordCheck(Database &db);
    ~TransmissionRecordCheck();

    // The lines as written, Windows-1252 with their CR LF: the header, each detail with the request it
    // was built from, the trailer last.
    void header(QByteArrayView line);
    void detail(const TransmissionDetailRow &row, QByteArrayView line);
    void trailer(QByteArrayView line);

    // The first problems, one line each, by request and applicant: "Richiesta n. 123 di ROSSI MARIO:
    // data di fine precedente alla data di inizio"; and how many there are in all.
    const QStringList &problems() const { return m_problems; }
    qint64 problemCount() const { return m_count; }

    // The first this many problems are kept as text: a question box stays readable.
    static constexpr int ShownProblems = 30;

private:
    std::unique_ptr<TransmissionReference> m_reference;
    std::unique_ptr<TransmissionCheck> m_check;
    const TransmissionDetailRow *m_current = nullptr;
    QStringList m_problems;
    qint64 m_count = 0;
};

// Lists the problems and asks whether to create the file anyway ("No" the default). True when there is
// nothing to list or the answer is Yes.
bool ConfirmTransmissionRecords(const TransmissionRecordCheck &check, Ui &ui);
