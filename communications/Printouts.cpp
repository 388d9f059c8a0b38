/*
 * Fills and previews two reports: the requests of one communication ("denuncia") and the applicant
 * register ("richiedenti"). The public entry points hand a fill lambda to prepare. prepare loads
 * the template from the program folder first, shows an hourglass when no progress callback is
 * given, and then runs the fill. Each fill clears and sets the report's variables, then moves the
 * rows of a PrintoutQueries call into the report. rowsProgress adapts the caller's progress into
 * the query's row callback. A false fill gives nullopt, and preview then shows nothing.
 */
#include "communications/Printouts.h"

#include "communications/Communication.h"

#include "base/Ui.h"
#include "data/Tdm.h"
#include "data/queries/ApplicantQueries.h"
#include "data/queries/PrintoutQueries.h"

QString Printouts::stateLabel(const QString &stato)
{
    if (stato == QLatin1String("A"))
        return QStringLiteral("Aperta");
    if (stato == QLatin1String("C"))
        return QStringLiteral("File Creato");
    if (stato == QLatin1String("T"))
        return QStringLiteral("Trasmessa");
    return QString();
}

QString Printouts::selectionLabel(const QString &filter)
{
    if (filter.isEmpty())
        return QStringLiteral("Richiedenti in archivio");
    // The filter is put in verbatim between quotes: "ROS" gives "...inizia con \"ROS\"".
    return QStringLiteral("Richiedenti il cui cognome, denominazione o codice inizia con \"%1\"").arg(filter);
}

namespace {

// The reading of rows as the report's progress tells it.
PrintoutQueries::RowsProgress rowsProgress(const QString &what, const ReportProgress &progress)
{
    // With no progress, an empty RowsProgress is returned rather than a wrapper that would call an
    // empty function.
    if (!progress)
        return {};
    return [what, progress](qint64 done, qint64 total) {
        // The query counts in qint64 but the progress takes int, so total is capped at INT_MAX and
        // done at the capped total: done 2,500,000,000 of 3,000,000,000 becomes 2147483647 of
        // 2147483647.
        const int t = int(std::min<qint64>(total, INT_MAX)), d = int(std::min<qint64>(done, t));
        // The user's answer is returned to the query, so false there stops the reading.
        return progress(QStringLiteral("%1: %2 di %3").arg(what, countText(d), countText(t)), d, t);
    };
}

} // namespace

bool Printouts::fillCommunication(Report &report, Database &db, const Communication &communication, const ReportProgress &progress)
{
    // An empty table prints its variables blank.
    const bool any = communication.id != 0;
    // Clearing first keeps variables from an earlier fill of the same report from being printed
    // again.
    report.clearVariables();
    report.setVariable(QStringLiteral("ENTE"), DatiEnte.Denominazione);
    report.setVariable(QStringLiteral("NOME_DENUNCIA"), communication.descrizione);
    // With id 0 the year and number are null QVariants and print blank, not as 0.
    report.setVariable(QStringLiteral("ANNUALITA"), any ? QVariant(qint64(communication.anno)) : QVariant());
    report.setVariable(QStringLiteral("PROGRESSIVO"), any ? QVariant(qint64(communication.progressivo)) : QVariant());
    report.setVariable(QStringLiteral("STATO"), stateLabel(communication.stato));

    std::optional<ReportData> rows = PrintoutQueries::communicationRows(db, communication.id,
                                                                        rowsProgress(QStringLiteral("Lettura delle richieste"), progress));
    // nullopt means the progress stopped the reading: the variables are set but the report gets no
    // new rows.
    if (!rows)
        return false;
    report.setData(std::move(*rows));
    return true;
}

bool Printouts::fillRichiedenti(Report &report, Database &db, const PagedListing &shown, const QString &filter,
                                const ReportProgress &progress)
{
    report.clearVariables();
    report.setVariable(QStringLiteral("ENTE"), DatiEnte.Denominazione);
    report.setVariable(QStringLiteral("FILTRO"), filter);
    report.setVariable(QStringLiteral("SELEZIONE"), selectionLabel(filter));

    std::optional<ReportData> rows = PrintoutQueries::richiedentiRows(db, shown,
                                                                      rowsProgress(QStringLiteral("Lettura dei richiedenti"), progress));
    if (!rows)
        return false;
    report.setData(std::move(*rows));
    return true;
}

namespace {

// The template is read first, so that a missing one is told before a large data set is read.
template <typename Fill>
std::optional<Report> prepare(const QString &name, Tdm &data, Ui &ui, bool withProgress, Fill fill)
{
    Report report(name);
    QString error;
    // The template is read from the folder in data.AppPath. On failure, the error text from
    // loadTemplate goes to the user and no query runs.
    if (!report.loadTemplate(report.templatePath(data.AppPath), &error)) {
        ui.showMessage(error);
        return std::nullopt;
    }
    // Without a progress box, the hourglass says that the program works.
    std::optional<BusyCursor> busy;
    // The optional keeps the cursor alive until prepare returns on any path, including a stopped
    // fill.
    if (!withProgress)
        busy.emplace(ui);
    if (!fill(report))
        return std::nullopt;
    return report;
}

bool preview(Ui &ui, const std::optional<Report> &report)
{
    if (!report)
        return false;
    ui.previewReport(*report);
    return true;
}

} // namespace

std::optional<Report> Printouts::communicationReport(Tdm &data, const Communication &communication, Ui &ui, const ReportProgress &progress)
{
    // bool(progress) is the withProgress flag: the hourglass shows only when no progress callback
    // is given.
    return prepare(QStringLiteral("denuncia"), data, ui, bool(progress),
                   [&](Report &report) { return fillCommunication(report, data.Database1, communication, progress); });
}

std::optional<Report> Printouts::richiedentiReport(Tdm &data, const PagedListing &shown, const QString &filter, Ui &ui,
                                                   const ReportProgress &progress)
{
    return prepare(QStringLiteral("richiedenti"), data, ui, bool(progress),
                   [&](Report &report) { return fillRichiedenti(report, data.Database1, shown, filter, progress); });
}

bool Printouts::PrintCommunication(Tdm &data, const Communication &communication, Ui &ui)
{
    // No progress is passed, so the hourglass is shown while the rows are read.
    return preview(ui, communicationReport(data, communication, ui));
}

bool Printouts::PrintRichiedenti(Tdm &data, Ui &ui)
{
    // The whole register in registerByCode order with an empty filter, so SELEZIONE reads
    // "Richiedenti in archivio".
    return PrintRichiedenti(data, ApplicantQueries::registerByCode(), QString(), ui);
}

bool Printouts::PrintRichiedenti(Tdm &data, const PagedListing &shown, const QString &filter, Ui &ui)
{
    return preview(ui, richiedentiReport(data, shown, filter, ui));
}
