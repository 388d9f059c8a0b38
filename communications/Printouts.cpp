#include "communications/Printouts.h"

#include "communications/Communication.h"

#include "base/Ui.h"
#include "data/Tdm.h"
#include "data/queries/PrintoutQueries.h"
#include "report/Report.h"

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

void Printouts::fillCommunication(Report &report, Database &db, const Communication &communication)
{
    // An empty table prints its variables blank.
    const bool any = communication.id != 0;
    report.clearVariables();
    report.setVariable(QStringLiteral("ENTE"), DatiEnte.Denominazione);
    report.setVariable(QStringLiteral("NOME_DENUNCIA"), communication.descrizione);
    report.setVariable(QStringLiteral("ANNUALITA"), any ? QVariant(qint64(communication.anno)) : QVariant());
    report.setVariable(QStringLiteral("PROGRESSIVO"), any ? QVariant(qint64(communication.progressivo)) : QVariant());
    report.setVariable(QStringLiteral("STATO"), stateLabel(communication.stato));

    report.setData(PrintoutQueries::communicationRows(db, communication.id));
}

void Printouts::fillRichiedenti(Report &report, Database &db)
{
    report.clearVariables();
    report.setVariable(QStringLiteral("ENTE"), DatiEnte.Denominazione);

    report.setData(PrintoutQueries::richiedentiRows(db));
}

namespace {

// The template is read first, so that a missing one is told before a large data set is read.
template <typename Fill>
bool preview(const QString &name, Tdm &data, Ui &ui, Fill fill)
{
    Report report(name);
    QString error;
    if (!report.loadTemplate(report.templatePath(data.AppPath), &error)) {
        ui.showMessage(error);
        return false;
    }
    {
        BusyCursor busy(ui);
        fill(report);
    }
    ui.previewReport(report);
    return true;
}

} // namespace

bool Printouts::PrintCommunication(Tdm &data, const Communication &communication, Ui &ui)
{
    return preview(QStringLiteral("denuncia"), data, ui, [&](Report &report) { fillCommunication(report, data.Database1, communication); });
}

bool Printouts::PrintRichiedenti(Tdm &data, Ui &ui)
{
    return preview(QStringLiteral("richiedenti"), data, ui, [&](Report &report) { fillRichiedenti(report, data.Database1); });
}
