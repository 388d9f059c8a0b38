/*
 * Tests the settings dialog's archive page and how the main window behaves when its archive cannot
 * be opened, in a program folder prepared by OpenFolderTest. SetUp keeps the bytes of TARVIDO.INI
 * and the folder's archive settings, so that tests can rewrite the file and compare against or
 * restore them. Message boxes go through sui: its queued choices answer them, and its record of
 * what was shown is what the tests check. Every server connection goes to Away, where it is
 * refused at once.
 */
#include "app/gui/TdlgImpostazioni.h"
#include "app/gui/Tfrmmain.h"
#include "base/ConnectionString.h"
#include "base/Settings.h"
#include "data/Tdm.h"
#include "tests/support/OpenFolderTest.h"
#include "tests/support/Printers.h"
#include "tests/support/Shots.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// A server nobody answers on: the connection is refused at once.
const QString Away = "host=127.0.0.1 port=1 dbname=registro user=impiegato";

struct ArchiveFixture : OpenFolderTest
{
    std::unique_ptr<Tfrmmain> window;
    QByteArray originalIni;
    Settings::Archive original;

    void SetUp() override
    {
        // Tdm::serverPassword is static, so each test starts with no password held from a previous
        // test.
        Tdm::serverPassword.clear();
        originalIni = readIni();
        original = Settings::archive(folder.path());
    }
    void TearDown() override
    {
        // The window is destroyed before closeData, so it never outlives the data it shows. The
        // static Tdm values are reset because they outlive each test.
        window.reset();
        closeData();
        Tdm::showsOpenFailure = true;
        Tdm::serverPassword.clear();
    }
    QByteArray readIni() const
    {
        QFile f(folder.file("TARVIDO.INI"));
        // A missing file reads as empty bytes, which still compare equal before and after a
        // refused save.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void writeIni(const QByteArray &bytes) const
    {
        QFile f(folder.file("TARVIDO.INI"));
        // ASSERT_TRUE in a void helper returns only from the helper; the test itself goes on.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    void openWindow()
    {
        openData();
        // Past the first start, the body's data complete: the start asks nothing of its own.
        DatiEnte = TDatiEnte();
        // These globals are set after openData and before the window is built, so the window
        // starts from them.
        DatiEnte.Denominazione = "COMUNE DI PROVA";
        DatiEnte.Belfiore = "H501";
        PrimaEsecuzione = false;
        ProvaUpdate = 46000;
        window = std::make_unique<Tfrmmain>();
        window->setStartupWait(0);
    }
    // Fills the archive's page field by field, as the clerk would.
    static void typeArchive(TdlgImpostazioni *d, bool server, const QString &conninfo)
    {
        (server ? d->rbServer : d->rbCartella)->setChecked(true);
        const ConnectionString::Parts p = ConnectionString::split(conninfo);
        d->eHost->setText(p.host);
        d->ePorta->setText(p.port);
        d->eDatabase->setText(p.dbname);
        d->eUtente->setText(p.user);
        // findData returns -1 for an sslmode the combo does not list, which leaves the combo with
        // no selection.
        d->cbSsl->setCurrentIndex(d->cbSsl->findData(p.sslmode));
        d->eAltri->setText(p.other);
    }
    bool tablesOpen() const
    {
        const QList<TableCursor *> tables = data->tables();
        // std::all_of is true for an empty list of tables.
        return std::all_of(tables.cbegin(), tables.cend(), [](const TableCursor *t) { return t->isOpen(); });
    }
};

} // namespace

TEST_F(ArchiveFixture, ThePageWritesTheConnectionWithoutThePasswordAndTheArchiveIsReopened)
{
    openWindow();
    TdlgImpostazioni *d = window->dlgImpostazioni;
    d->showArchivePage();
    d->show();
    EXPECT_EQ(d->schede->currentIndex(), 1);
    // The page shows the archive of the settings file.
    EXPECT_EQ(d->rbServer->isChecked(), original.server);
    // The connection strings are compared as split parts, not as text.
    EXPECT_TRUE(ConnectionString::split(d->connectionTyped()) == ConnectionString::split(original.connection));
    EXPECT_EQ(d->eHost->isEnabled(), original.server);

    typeArchive(d, true, Away + " sslmode=require");
    EXPECT_TRUE(d->eHost->isEnabled());
    d->ePassword->setText("segreta");
    saveShot(d, "settings-archive");

    // The test of the connection runs aside: the dialog goes on at once, and then says why it failed.
    d->bProva->click();
    EXPECT_TRUE(d->probing());
    EXPECT_FALSE(d->bProva->isEnabled());
    // The probe gets at most 400 waits of 50 ms, 20 seconds, before the checks run regardless.
    for (int i = 0; i < 400 && d->probing(); ++i)
        QTest::qWait(50);
    EXPECT_TRUE(d->bProva->isEnabled());
    EXPECT_TRUE(d->lEsito->text().startsWith("Collegamento non riuscito.\nImpossibile collegarsi al server PostgreSQL (host 127.0.0.1"))
        << d->lEsito->text().toStdString();

    // A password among the other parameters, or no server at all, is refused; nothing is written.
    const QByteArray before = readIni();
    for (const auto &[conninfo, says] :
         {std::pair{Away + " password=segreta", "La password non va scritta"}, std::pair{QString(), "Indicare il server PostgreSQL"}}) {
        typeArchive(d, true, conninfo);
        // sui is cleared so that lastText is the message of this click.
        sui.clear();
        d->bSalvaConf->click();
        EXPECT_TRUE(sui.lastText().contains(says)) << sui.lastText().toStdString();
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(readIni(), before);
    }
    // connect_timeout and application_name go into the other-parameters field, and are written
    // back after sslmode in the order typed.
    typeArchive(d, true, Away + " sslmode=require connect_timeout=3 application_name='Tarvido ufficio'");
    sui.clear();
    d->bSalvaConf->click();
    EXPECT_FALSE(d->isVisible());
    EXPECT_TRUE(d->archiveChanged());
    const QByteArray saved = readIni();
    EXPECT_TRUE(saved.contains("[ARCHIVIO]\r\nMOTORE=POSTGRESQL\r\nCONNESSIONE=host=127.0.0.1 port=1 dbname=registro user=impiegato "
                               "sslmode=require connect_timeout=3 application_name='Tarvido ufficio'\r\n"))
        << saved.toStdString();
    EXPECT_FALSE(saved.contains("segreta"));
    // The rewrite keeps the file's other sections.
    EXPECT_TRUE(saved.contains("DENOMINAZIONE=COMUNE DI PROVA\r\n"));
    EXPECT_EQ(Tdm::serverPassword, "segreta");
    EXPECT_TRUE(sui.shown.isEmpty()) << sui.texts().join(" / ").toStdString();
}

TEST_F(ArchiveFixture, ASettingsChangeReopensTheArchiveAndAServerAwayIsOfferedAgain)
{
    openWindow();
    TdlgImpostazioni *d = window->dlgImpostazioni;
    // The clerk points the archive at a server that does not answer, tries again once, then puts the
    // folder's own archive back through the settings.
    int boxes = 0;
    // In the box's buttons, choice 0 is Riprova, 1 is Impostazioni and 2 is Chiudi: this clerk
    // tries again once, then opens the settings.
    sui.choices << 0 << 1;
    sui.onShow = [&](const ScriptedUi::Shown &s) {
        if (s.kind == "choice" && ++boxes == 2) {
            // The settings dialog opened from the second box is modal only once its own loop runs;
            // a zero timer runs this lambda inside that loop.
            QTimer::singleShot(0, [&] {
                ASSERT_EQ(QApplication::activeModalWidget(), d);
                EXPECT_EQ(d->schede->currentIndex(), 1);
                typeArchive(d, original.server, original.connection);
                d->ePassword->clear();
                d->bSalvaConf->click();
            });
        }
    };
    // trigger() runs the settings dialog's modal loop, in which this zero timer fires first.
    QTimer::singleShot(0, [&] {
        ASSERT_EQ(QApplication::activeModalWidget(), d);
        d->schede->setCurrentIndex(1);
        typeArchive(d, true, Away);
        d->bSalvaConf->click();
    });
    window->actConfigurazione->trigger();

    const QStringList choices = sui.texts("choice");
    ASSERT_EQ(choices.size(), 2);
    for (const QString &c : choices) {
        EXPECT_TRUE(c.startsWith("Impossibile collegarsi al server PostgreSQL (host 127.0.0.1")) << c.toStdString();
        EXPECT_TRUE(c.endsWith("|&Riprova|&Impostazioni|&Chiudi")) << c.toStdString();
    }
    // An empty failure text, with every table open, means the archive was reopened on the original
    // settings.
    EXPECT_EQ(data->openFailure(), QString());
    EXPECT_TRUE(tablesOpen());
    EXPECT_EQ(sui.texts("box"), QStringList{"L'archivio è stato riaperto con le nuove impostazioni."});
    EXPECT_EQ(Settings::archive(folder.path()).server, original.server);
    // The next action works on the archive again.
    EXPECT_NO_THROW(data->ttDENUNCE->first());
    EXPECT_TRUE(sui.unexpected.isEmpty()) << sui.unexpected.join(" / ").toStdString();
}

TEST_F(ArchiveFixture, AStartWithTheServerAwayOffersToTryAgainOrToClose)
{
    const struct
    {
        const char *what;
        QList<int> choices;
        bool serverBackAtFirstBox;
        int boxes;
        bool opened;
    } cases[] = {
        {"tried again once the server is back", {0}, true, 1, true},
        {"tried again while still away, then closed", {0, 2}, false, 2, false},
        {"the box closed without a choice", {-1}, false, 1, false},
    };
    // The flag is static; TearDown sets it back to true.
    Tdm::showsOpenFailure = false;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        IniDocument away = IniDocument::fromBytes(originalIni);
        away.setValue("ARCHIVIO", "MOTORE", "POSTGRESQL");
        // Only the archive keys change; every other key keeps the folder's original value.
        away.setValue("ARCHIVIO", "CONNESSIONE", Away);
        writeIni(away.toBytes());
        sui.clear();
        sui.choices.clear();
        for (int choice : c.choices)
            sui.choices.enqueue(choice);
        sui.onShow = [&](const ScriptedUi::Shown &s) {
            // In the first case the file is put back at the first box, so choice 0 finds the
            // folder's own archive again.
            if (s.kind == "choice" && c.serverBackAtFirstBox)
                writeIni(originalIni);
        };
        openWindow();
        // Nothing shown while the program starts: the window asks once it stands.
        EXPECT_TRUE(sui.shown.isEmpty());
        EXPECT_FALSE(data->openFailure().isEmpty());
        window->show();
        window->FormShow(46000);
        EXPECT_EQ(sui.texts("choice").size(), c.boxes);
        EXPECT_TRUE(sui.texts("choice").value(0).contains("host 127.0.0.1")) << sui.texts("choice").value(0).toStdString();
        EXPECT_EQ(tablesOpen(), c.opened);
        EXPECT_EQ(data->openFailure().isEmpty(), c.opened);
        // Closing was chosen: the window goes without asking again whether to end the program.
        EXPECT_EQ(window->isVisible(), c.opened);
        EXPECT_TRUE(sui.texts("question").isEmpty());
        // Each case tears down its own window, data and file, so the next case starts from the
        // original INI.
        sui.onShow = nullptr;
        window.reset();
        closeData();
        writeIni(originalIni);
    }
}
