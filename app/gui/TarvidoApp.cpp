#include "app/gui/TarvidoApp.h"

#include "app/Platform.h"
#include "app/gui/QtUi.h"
#include "app/gui/TdlgAboutBox.h"
#include "app/gui/Tfrmmain.h"
#include "applicants/gui/TfrmRichPers.h"
#include "base/Settings.h"
#include "base/gui/DialogKeys.h"
#include "base/gui/WindowPlacement.h"
#include "communications/gui/CopyPrintActions.h"
#include "data/ServerPassword.h"
#include "data/Tdm.h"
#include "data/gui/TdlgTableRepairProgress.h"
#include "data/sqlite/DataFolderLock.h"
#include "maintenance/UserGuide.h"
#include "maintenance/gui/ServiceActions.h"
#include "report/ReportFonts.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QInputDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QProxyStyle>
#include <QTextStream>
#include <QTimer>
#include <QTranslator>

namespace {

// Tooltips show after a second and stay for a minute.
class TarvidoStyle : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget, QStyleHintReturn *returnData) const override
    {
        if (hint == SH_ToolTip_WakeUpDelay)
            return 1000;
        if (hint == SH_ToolTip_FallAsleepDelay)
            return 60000;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

bool installItalianTranslations(const QString &programFolder)
{
    // The toolkit's own texts (file chooser, print dialog, standard buttons): the copy shipped beside
    // the program, else the one installed with the toolkit.
    auto *translator = new QTranslator(QCoreApplication::instance());
    const QLocale italian(QLocale::Italian, QLocale::Italy);
    const QString shipped = QDir(programFolder).filePath(QStringLiteral("translations"));
    if (translator->load(italian, QStringLiteral("qtbase"), QStringLiteral("_"), shipped)
        || translator->load(italian, QStringLiteral("qtbase"), QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
        return true;
    }
    delete translator;
    return false;
}

void setUpApplication(const QString &programFolder)
{
    // No display name: the toolkit would append it to every caption (" — Tarvido").
    QApplication::setApplicationName(QStringLiteral("Tarvido"));
    QApplication::setStyle(new TarvidoStyle);
    installItalianTranslations(programFolder);
    ReportFonts::registerProgramFonts(programFolder);
    // The register's "Stampa" prints through the printouts, which live above the register.
    TfrmRichPers::printHandler() = &CopyPrintActions::stampaRichiedenti;
    // F1 in every window: the guide at that window's section.
    DialogKeys::installHelpKey([](const QStringList &names) {
        QWidget *host = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : QApplication::activeWindow();
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (qobject_cast<Tfrmmain *>(w))
                host = w;
        }
        guarded([&] { ServiceActions::guidaAt(host, UserGuide::section(names)); });
    });
}

int runTarvido(int argc, char **argv)
{
    QApplication app(argc, argv);
    // For the start-up benchmark: prints when the splash box and the main window are painted
    // (milliseconds since the epoch), skips the start-up waits and ends once the window is up.
    const bool measure = QCoreApplication::arguments().contains(QStringLiteral("--misura-avvio"));
    auto stamp = [](const char *what) { QTextStream(stdout) << what << ' ' << QDateTime::currentMSecsSinceEpoch() << Qt::endl; };
    setUpApplication(QCoreApplication::applicationDirPath());
    WindowPlacement *placement = WindowPlacement::install();
    QtUi qtUi;
    setUi(&qtUi);

    // One program per data folder: a second copy says who holds it and closes. On a server several
    // programs work at once (should the settings turn to dati/, the data module takes the folder then).
    DataFolderLock folderLock(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("dati")));
    if (!Settings::archive(QCoreApplication::applicationDirPath()).server && folderLock.tryLock() == DataFolderLock::Result::Held) {
        ui().showMessage(folderLock.heldMessage());
        return 1;
    }
    // Gone before the application object, whose end hands an update over to its setup program.
    const Platform::RunningMark running(QCoreApplication::applicationDirPath());

    // The server's password, when libpq finds none in its own places: asked once, kept in memory only.
    ServerPassword::prompt = [](const QString &reason) {
        bool ok = false;
        const QString typed = QInputDialog::getText(nullptr, QStringLiteral("Tarvido"),
                                                    reason + QStringLiteral("\n\nPassword per il server:"), QLineEdit::Password, QString(),
                                                    &ok);
        return ok ? typed : QString();
    };

    auto *splash = new TdlgAboutBox;
    splash->ver->setText(QStringLiteral("Versione: %1").arg(QLatin1String(ProgramVersion)));
    splash->lChiudi->hide();
    // A message or the repair progress at start-up opens above the stay-on-top splash.
    placement->setSplash(splash);
    splash->show();
    splash->repaint();
    QApplication::processEvents();
    if (measure)
        stamp("splash");

    Tdm::repairObserverFactory = [] { return std::make_unique<TdlgTableRepairProgress>(); };
    // An archive that cannot be opened is offered again by the main window (try again, settings, close).
    Tdm::showsOpenFailure = false;
    int rc = 0;
    {
        Tdm data(QCoreApplication::applicationDirPath());
        dm = &data;
        {
            Tfrmmain main;
            main.setSplash(splash);
            if (measure) {
                main.setStartupWait(0);
                QTimer::singleShot(0, &main, [&] {
                    main.repaint();
                    stamp("finestra");
                    QCoreApplication::exit(0);
                });
            }
            main.showMaximized();
            rc = app.exec();
        }
        dm = nullptr;
    }
    return rc;
}
