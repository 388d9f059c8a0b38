/*
 * Runs the records of "Crea file" through a TransmissionCheck as they are written and keeps the
 * problems of detail lines as labelled text, which ConfirmTransmissionRecords then shows. The
 * calls must follow the file's order (header, each detail, trailer), because the check is fed one
 * line at a time and trailer() also finishes it.
 */
#include "communications/TransmissionPreflight.h"

#include "base/Ui.h"
#include "communications/TransmissionFileCheck.h"
#include "communications/TransmissionRows.h"

namespace {

QString problemText(const TransmissionProblem &p)
{
    // The field is named only when the reason does not already name it, with its first letter
    // lowered so it reads inside a sentence.
    QString what = p.reason.contains(p.field, Qt::CaseInsensitive) ? p.reason : p.textNaming(p.field.left(1).toLower() + p.field.mid(1));
    if (p.severity == TransmissionProblem::Severity::Avviso)
        what += QStringLiteral(" (avviso)");
    return what;
}

} // namespace

TransmissionRecordCheck::TransmissionRecordCheck(Database &db) : m_reference(LoadTransmissionReference(db))
{
    // m_current is set only inside detail(), so problems raised on header or trailer lines are
    // neither counted nor kept. Every detail problem is counted, but only the first ShownProblems
    // get text.
    m_check = std::make_unique<TransmissionCheck>(*m_reference, [this](const TransmissionProblem &p) {
        // Header and trailer only give the details their frame.
        if (!m_current || ++m_count > ShownProblems)
            return;
        m_problems << requestLabel(*m_current) + QStringLiteral(": ") + problemText(p);
    });
}

TransmissionRecordCheck::~TransmissionRecordCheck() = default;

void TransmissionRecordCheck::header(QByteArrayView line)
{
    m_check->feed(line);
}

void TransmissionRecordCheck::detail(const TransmissionDetailRow &row, QByteArrayView line)
{
    // The row pointer is kept only for this one feed, so the handler never sees a row that is
    // gone.
    m_current = &row;
    m_check->feed(line);
    m_current = nullptr;
}

void TransmissionRecordCheck::trailer(QByteArrayView line)
{
    m_check->feed(line);
    m_check->finish();
}

bool ConfirmTransmissionRecords(const TransmissionRecordCheck &check, Ui &ui)
{
    if (check.problemCount() == 0)
        return true;
    QString text = QStringLiteral("Nelle richieste da trasmettere sono stati rilevati questi problemi:\r");
    for (const QString &problem : check.problems())
        text += problem + QLatin1Char('\r');
    // With 45 problems, 30 are listed and then "... e altri 15 problemi." follows.
    if (check.problemCount() > check.problems().size())
        text += QStringLiteral("... e altri %1 problemi.\r").arg(check.problemCount() - check.problems().size());
    text += QStringLiteral("\rSi vuole creare il file lo stesso ?");
    return ui.askYesNo(QStringLiteral("Problemi nelle richieste"), text, Ui::Icon::Warning, true);
}
