/*
 * Exercises Settings::load and Settings::save, which move TARVIDO.INI between the program folder
 * and the globals DatiEnte, PrimaEsecuzione and ProvaUpdate. The fixture gives each test an empty
 * temporary program folder and resets DatiEnte. It also removes that folder's fallback file in the
 * user's folder both before and after each test, since that file lies outside the temporary
 * directory. The tests cover defaults when the file is missing, a Windows-1252 round trip that
 * keeps unknown keys, sections and comments, falling back to the user folder when the program
 * folder cannot take the file, and reading UTF-8 or Windows-1252 with any line ends.
 */
#include "base/ProgramState.h"
#include "base/Settings.h"
#include "tests/support/Printers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Returns an empty array when the file cannot be opened, so a missing file fails the later
// contains checks instead of stopping the test.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An ASSERT inside a void helper only returns from the helper; the calling test keeps running.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

struct SettingsFixture : ::testing::Test
{
    QTemporaryDir dir;
    // The trailing slash matters because the tests build file paths by appending names directly.
    QString app() const { return dir.path() + "/"; }
    void SetUp() override
    {
        DatiEnte = TDatiEnte();
        // The fallback file is outside the temporary folder and would outlive it, so it is removed
        // at both ends to keep the tests independent.
        QFile::remove(Settings::fallbackFile(app()));
    }
    void TearDown() override { QFile::remove(Settings::fallbackFile(app())); }
};

} // namespace

TEST_F(SettingsFixture, MissingFileGivesDefaults)
{
    // The field is set beforehand so that an empty result proves load reset it rather than leaving
    // it untouched.
    DatiEnte.Denominazione = "X";
    Settings::load(app());
    EXPECT_EQ(DatiEnte.Denominazione, QString());
    EXPECT_TRUE(PrimaEsecuzione);
    EXPECT_EQ(ProvaUpdate, 0);
}

TEST_F(SettingsFixture, RoundTripInWindows1252KeepingWhatItDoesNotKnow)
{
    writeAll(app() + "TARVIDO.INI",
             "; commento\r\n[ENTE]\r\nDENOMINAZIONE=COMUNE DI CANTÙ \r\nALTRO=resta\r\n"
             "[ESEG]\r\nPRIMAESECUZIONE=abc\r\nPROVAUPDATE=12x\r\n[AGGIORNAMENTI]\r\nSERVER=http://127.0.0.1:8080\r\n"
             "[MIO]\r\nCHIAVE=valore\r\n");
    // The file above is UTF-8 in this source: write the denomination as Windows-1252 bytes instead.
    QByteArray bytes = readAll(app() + "TARVIDO.INI");
    // Rewrites the denomination in the byte form the comment above describes, so load has to
    // decode Windows-1252.
    bytes.replace("CANT\xC3\x99", "CANT\xD9");
    writeAll(app() + "TARVIDO.INI", bytes);

    Settings::load(app());
    EXPECT_EQ(DatiEnte.Denominazione, QString::fromUtf8("COMUNE DI CANTÙ ")); // not trimmed
    EXPECT_TRUE(PrimaEsecuzione);                                             // garbage reads as the default
    EXPECT_EQ(ProvaUpdate, 0);
    // updateServer reads the [AGGIORNAMENTI] section straight from the file in the given folder.
    EXPECT_EQ(Settings::updateServer(app()), "http://127.0.0.1:8080");

    DatiEnte.Citta = QString::fromUtf8("CANTÙ");
    DatiEnte.Belfiore = "B639";
    ProvaUpdate = 46000;
    // save returns the path it wrote, which here is the program folder's own file.
    EXPECT_EQ(Settings::save(app()), app() + "TARVIDO.INI");
    const QByteArray out = readAll(app() + "TARVIDO.INI");
    EXPECT_TRUE(out.contains("DENOMINAZIONE=COMUNE DI CANT\xD9 \r\n"));
    EXPECT_TRUE(out.contains("CITTA=CANT\xD9\r\n"));
    EXPECT_TRUE(out.contains("ALTRO=resta\r\n"));
    EXPECT_TRUE(out.contains("; commento\r\n"));
    EXPECT_TRUE(out.contains("[MIO]\r\nCHIAVE=valore\r\n"));
    // load gave true for PrimaEsecuzione, yet save writes 0, and the reload below reads false.
    EXPECT_TRUE(out.contains("PRIMAESECUZIONE=0\r\n"));
    EXPECT_TRUE(out.contains("PROVAUPDATE=46000\r\n"));
    EXPECT_FALSE(out.contains("abc"));

    DatiEnte = TDatiEnte();
    Settings::load(app());
    EXPECT_EQ(DatiEnte.Citta, QString::fromUtf8("CANTÙ"));
    EXPECT_EQ(DatiEnte.Belfiore, "B639");
    EXPECT_FALSE(PrimaEsecuzione);
    EXPECT_EQ(ProvaUpdate, 46000);
    // Nothing but the saved file is left in the folder.
    EXPECT_EQ(QDir(app()).entryList(QDir::Files | QDir::Hidden), QStringList{"TARVIDO.INI"});
}

TEST_F(SettingsFixture, FallsBackToTheUserFolderWhenTheProgramFolderCannotTakeTheFile)
{
    // A folder standing where the file would go makes the program folder's file unwritable.
    ASSERT_TRUE(QDir().mkpath(app() + "TARVIDO.INI"));
    DatiEnte.Denominazione = "COMUNE DI PROVA";
    // When save writes to the fallback file it returns that path, and load then finds the settings
    // there.
    EXPECT_EQ(Settings::save(app()), Settings::fallbackFile(app()));
    DatiEnte = TDatiEnte();
    Settings::load(app());
    EXPECT_EQ(DatiEnte.Denominazione, "COMUNE DI PROVA");

    // Nowhere to write: the error names the file.
    QFile::remove(Settings::fallbackFile(app()));
    // A folder at the fallback path as well leaves nowhere to write, so save must throw.
    ASSERT_TRUE(QDir().mkpath(Settings::fallbackFile(app())));
    try {
        Settings::save(app());
        // Reached only if save returned normally.
        FAIL() << "saved somewhere";
    } catch (const std::exception &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains("TARVIDO.INI"));
    }
    // The fallback path is a folder now, which TearDown's QFile::remove would not delete, hence
    // removeRecursively.
    QDir(Settings::fallbackFile(app())).removeRecursively();
}

TEST_F(SettingsFixture, EachProgramFolderKeepsItsOwnFileWhileItCanBeWritten)
{
    // A read-only spell left this folder's settings in the user's folder.
    ASSERT_TRUE(QDir().mkpath(app() + "TARVIDO.INI"));
    DatiEnte.Denominazione = "COMUNE DI PROVA";
    ASSERT_EQ(Settings::save(app()), Settings::fallbackFile(app()));
    ASSERT_TRUE(QDir(app() + "TARVIDO.INI").removeRecursively());

    // Another program folder never sees them, and saves beside itself.
    QTemporaryDir other;
    const QString otherApp = other.path() + "/";
    // Fallback files are kept per program folder, so two folders never share one.
    EXPECT_NE(Settings::fallbackFile(otherApp), Settings::fallbackFile(app()));
    DatiEnte = TDatiEnte();
    Settings::load(otherApp);
    EXPECT_EQ(DatiEnte.Denominazione, QString());
    DatiEnte.Denominazione = "COMUNE DI ALTROVE";
    EXPECT_EQ(Settings::save(otherApp), otherApp + "TARVIDO.INI");
    // A writable program folder keeps its file beside itself and creates no fallback.
    EXPECT_FALSE(QFile::exists(Settings::fallbackFile(otherApp)));

    // The first folder, writable again, reads what it saved and brings it back beside the program.
    DatiEnte = TDatiEnte();
    Settings::load(app());
    EXPECT_EQ(DatiEnte.Denominazione, "COMUNE DI PROVA");
    EXPECT_EQ(Settings::save(app()), app() + "TARVIDO.INI");
    // Saving into the program folder again removes the fallback copy, so only one file holds the
    // settings afterwards.
    EXPECT_FALSE(QFile::exists(Settings::fallbackFile(app())));
    DatiEnte = TDatiEnte();
    Settings::load(app());
    EXPECT_EQ(DatiEnte.Denominazione, "COMUNE DI PROVA");
}

TEST_F(SettingsFixture, FileInUtf8OrWindows1252WithAnyLineEndIsReadAndWrittenBackInWindows1252)
{
    // What Notepad saves (UTF-8 with or without a mark), what older editors save, and Mac line ends.
    const struct
    {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        {"UTF-8 with a mark", "\xEF\xBB\xBF[ENTE]\r\nDENOMINAZIONE=COMUNE DI CANT\xC3\x99\r\nPROVINCIA=CO\r\n"},
        {"UTF-8 without a mark", "[ENTE]\r\nDENOMINAZIONE=COMUNE DI CANT\xC3\x99\r\nPROVINCIA=CO\r\n"},
        {"Windows-1252", "[ENTE]\r\nDENOMINAZIONE=COMUNE DI CANT\xD9\r\nPROVINCIA=CO\r\n"},
        {"CR line ends", "[ENTE]\rDENOMINAZIONE=COMUNE DI CANT\xD9\rPROVINCIA=CO\r"},
        {"LF line ends, UTF-8", "[ENTE]\nDENOMINAZIONE=COMUNE DI CANT\xC3\x99\nPROVINCIA=CO\n"},
    };
    // SCOPED_TRACE names the case in any failure. DatiEnte is reset so that a field left over from
    // the previous case cannot pass the check.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        DatiEnte = TDatiEnte();
        writeAll(app() + "TARVIDO.INI", c.bytes);
        Settings::load(app());
        EXPECT_EQ(DatiEnte.Denominazione, QString::fromUtf8("COMUNE DI CANTÙ"));
        EXPECT_EQ(DatiEnte.Provincia, "CO");
        Settings::save(app());
        const QByteArray out = readAll(app() + "TARVIDO.INI");
        // Whatever the input's encoding, mark or line ends, the file written back starts with the
        // section and the denomination in Windows-1252 with CR LF ends.
        EXPECT_TRUE(out.startsWith("[ENTE]\r\nDENOMINAZIONE=COMUNE DI CANT\xD9\r\n")) << out.constData();
    }
}
