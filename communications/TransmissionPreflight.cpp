#include "communications/TransmissionPreflight.h"

#include "base/Ui.h"
#include "base/Windows1252.h"
#include "communications/TransmissionFileCheck.h"
#include "communications/TransmissionRows.h"

#include <QDate>

namespace {

// A question box stays readable: the first problems, then how many more.
constexpr int ShownProblems = 30;

QString applicantName(const TransmissionApplicant &a)
{
    if (a.tipo == QLatin1String("A"))
        return a.denominazione.trimmed();
    return (a.cognome.trimmed() + QLatin1Char(' ') + a.nome.trimmed()).trimmed();
}

QString problemText(const TransmissionProblem &p)
{
    QString what = p.reason.contains(p.field, Qt::CaseInsensitive) ? p.reason : p.textNaming(p.field.left(1).toLower() + p.field.mid(1));
    if (p.severity == TransmissionProblem::Severity::Avviso)
        what += QStringLiteral(" (avviso)");
    return what;
}

} // namespace

QStringList TransmissionRecordProblems(Database &db, qint64 denuncia, int anno, int progressivo)
{
    const std::unique_ptr<TransmissionReference> reference = LoadTransmissionReference(db);
    QStringList out;
    const TransmissionDetailRow *current = nullptr;
    bool inHeaderOrTrailer = true;
    TransmissionCheck check(*reference, [&](const TransmissionProblem &p) {
        if (inHeaderOrTrailer || !current)
            return;
        const QString numero = current->request->numero.trimmed();
        out << QStringLiteral("Richiesta %1di %2: %3")
                   .arg(numero.isEmpty() ? QStringLiteral("senza numero ") : QStringLiteral("n. %1 ").arg(numero),
                        applicantName(*current->applicant), problemText(p));
    });

    // The header and trailer only give the details their frame: the public body's data are not judged here.
    TDatiEnte ente;
    ente.Cap = QStringLiteral("0");
    TransmissionHeader h{anno, progressivo, 0, QDate::currentDate()};
    const QByteArray crlf("\r\n");
    check.feed(Windows1252::encode(HeaderTrailerRecord(QLatin1Char('0'), ente, h)) + crlf);
    inHeaderOrTrailer = false;
    ForEachTransmissionDetail(db, denuncia, progressivo, [&](const TransmissionDetailRow &row) {
        if (row.record.isEmpty())
            return true; // the writer stops here with its own message
        current = &row;
        check.feed(Windows1252::encode(row.record) + crlf);
        ++h.detailCount;
        return true;
    });
    current = nullptr;
    inHeaderOrTrailer = true;
    check.feed(Windows1252::encode(HeaderTrailerRecord(QLatin1Char('9'), ente, h)) + crlf);
    check.finish();
    return out;
}

bool ConfirmTransmissionRecords(Database &db, qint64 denuncia, int anno, int progressivo, Ui &ui)
{
    const QStringList problems = TransmissionRecordProblems(db, denuncia, anno, progressivo);
    if (problems.isEmpty())
        return true;
    QString text = QStringLiteral("Nelle richieste da trasmettere sono stati rilevati questi problemi:\r");
    for (int i = 0; i < problems.size() && i < ShownProblems; ++i)
        text += problems.at(i) + QLatin1Char('\r');
    if (problems.size() > ShownProblems)
        text += QStringLiteral("... e altri %1 problemi.\r").arg(problems.size() - ShownProblems);
    text += QStringLiteral("\rSi vuole creare il file lo stesso ?");
    return ui.askYesNo(QStringLiteral("Problemi nelle richieste"), text, Ui::Icon::Warning, true);
}
