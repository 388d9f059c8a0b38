/*
 * Maps the names F1 passes for a window to an anchor in the HTML guide shipped beside the program,
 * and builds the guide's paths from the application path. section() takes the names in the order
 * given. For each name it scans the fixed table that sections() returns, so the first name with an
 * entry decides.
 */
#include "maintenance/UserGuide.h"

#include <QList>
#include <QPair>

namespace UserGuide {

QString folder(const QString &appPath)
{
    // appPath is appended as it stands, so it must already end in a separator: "C:/prog" would
    // give "C:/progguida/".
    return appPath + QStringLiteral("guida/");
}

QString indexFile(const QString &appPath)
{
    // The anchors that section() returns belong to this page.
    return folder(appPath) + QStringLiteral("index.html");
}

QList<QPair<QString, QString>> sections()
{
    // Pages of the main window first: they lie inside it and are looked up before it.
    static const QList<QPair<QString, QString>> table = {
        {QStringLiteral("tsPrincipale"), QStringLiteral("avvio")},
        {QStringLiteral("tsTrasmissione"), QStringLiteral("comunicazioni")},
        {QStringLiteral("tsUtilita"), QStringLiteral("salvataggio")},
        {QStringLiteral("Tfrmmain"), QStringLiteral("avvio")},
        {QStringLiteral("TdlgAboutBox"), QStringLiteral("normativa")},
        {QStringLiteral("TdlgImpostazioni"), QStringLiteral("ente")},
        {QStringLiteral("TfrmRichPers"), QStringLiteral("richiedenti")},
        {QStringLiteral("TdlgRichPers"), QStringLiteral("richiedenti")},
        {QStringLiteral("TdlgRichAz"), QStringLiteral("richiedenti")},
        {QStringLiteral("TdlgSelTipoRich"), QStringLiteral("richiedenti")},
        {QStringLiteral("TdlgRicerca"), QStringLiteral("ricerca")},
        {QStringLiteral("TdlgSeleziona"), QStringLiteral("richieste")},
        {QStringLiteral("TdlgRichiesta"), QStringLiteral("richieste")},
        {QStringLiteral("TdlgDenunce"), QStringLiteral("finestra")},
        {QStringLiteral("TdlgSelDenuncia"), QStringLiteral("copia")},
        {QStringLiteral("ReportPreview"), QStringLiteral("stampe")},
        {QStringLiteral("TdlgBckRstBox"), QStringLiteral("salvataggio")},
        {QStringLiteral("TdlgRepairBox"), QStringLiteral("riparazione")},
        {QStringLiteral("TdlgTableRepairProgress"), QStringLiteral("riparazione")},
        {QStringLiteral("TdlgUpdateBox"), QStringLiteral("aggiornamento")},
        {QStringLiteral("TdlgMemo"), QStringLiteral("normativa")},
        {QStringLiteral("TdlgVerificaFile"), QStringLiteral("trasloco")},
        {QStringLiteral("TdlgImportaTrasmissioni"), QStringLiteral("trasloco")},
        {QStringLiteral("TdlgProblemi"), QStringLiteral("controllo")},
    };
    // The table is built once, on the first call, and each call returns it by value.
    return table;
}

QString section(const QStringList &names)
{
    const auto table = sections();
    // The outer loop over names is what decides: {"tsTrasmissione", "Tfrmmain"} gives
    // "comunicazioni", not "avvio".
    for (const QString &name : names) {
        for (const auto &[key, anchor] : table) {
            if (key == name)
                return anchor;
        }
    }
    // Empty when names is empty or no key matches; keys are compared with regard to case.
    return QString();
}

} // namespace UserGuide
