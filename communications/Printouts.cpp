#include "communications/Printouts.h"

#include "data/queries/PrintoutQueries.h"
#include "report/Report.h"
#include "data/Tdm.h"
#include "base/Ui.h"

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

void Printouts::fillCommunication(Report &report, Tdm &data)
{
    const TableCursor *d = data.ttDENUNCE;
    auto whole = [&](const QString &field) {
        const QVariant v = d->fieldValue(field);
        return v.isNull() ? QVariant() : QVariant(v.toLongLong());
    };
    report.clearVariables();
    report.setVariable(QStringLiteral("ENTE"), DatiEnte.Denominazione);
    report.setVariable(QStringLiteral("NOME_DENUNCIA"), d->text(QStringLiteral("DESCRIZIONE")));
    report.setVariable(QStringLiteral("ANNUALITA"), whole(QStringLiteral("ANNO")));
    report.setVariable(QStringLiteral("PROGRESSIVO"), whole(QStringLiteral("PROGRESSIVO")));
    report.setVariable(QStringLiteral("STATO"), stateLabel(d->text(QStringLiteral("STATO"))));

    report.setData(PrintoutQueries::communicationRows(data.Database1, d->key()));
}

void Printouts::fillRichiedenti(Report &report, Tdm &data)
{
    report.clearVariables();
    report.setVariable(QStringLiteral("ENTE"), DatiEnte.Denominazione);

    report.setData(PrintoutQueries::richiedentiRows(data.Database1));
}

namespace {

// The template is read first, so that a missing one is told before a large data set is read.
template <typename Fill>
bool preview(const QString &name, Fill fill)
{
    Report report(name);
    QString error;
    if (!report.loadTemplate(report.templatePath(dm->AppPath), &error)) {
        Tdm::ShowMsg(error);
        return false;
    }
    {
        BusyCursor busy;
        fill(report, *dm);
    }
    ui().previewReport(report);
    return true;
}

} // namespace

bool Printouts::PrintCommunication()
{
    return preview(QStringLiteral("denuncia"), &Printouts::fillCommunication);
}

bool Printouts::PrintRichiedenti()
{
    return preview(QStringLiteral("richiedenti"), &Printouts::fillRichiedenti);
}
