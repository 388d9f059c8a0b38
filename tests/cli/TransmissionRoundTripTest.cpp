/*
 * Checks that transmission files survive a round trip. One office generates two communications of
 * 2018 and writes their files; a second folder imports those files with importa-trasmissioni and
 * writes them again. Each pair of files must match byte for byte apart from the writing dates. run
 * records a failure on any non-zero exit, and recordFields reads every request with its requester
 * and place so the two databases can be compared field by field.
 */
#include "cli/Cli.h"
#include "tests/communications/TransmissionData.h"
#include "tests/support/CliRun.h"
#include "tests/support/Printers.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/ScriptedUi.h"

#include <gtest/gtest.h>

using namespace TransmissionData;

namespace {

// Both folders get these same settings, so any office data the files take from the INI is equal on
// both sides.
const QByteArray Settings = "[ENTE]\r\nDENOMINAZIONE=COMUNE DI PROVA\r\nINDIRIZZO=PIAZZA DEL CAMPIDOGLIO 1\r\nCAP=00186\r\n"
                            "CITTA=ROMA\r\nPROVINCIA=RM\r\nCODICEFISCALE=02438750586\r\nBELFIORE=H501\r\n";

// The office's settings beside what the folder already holds (on a server run, the archive's section).
void addSettings(const ProgramFolder &folder)
{
    // Append mode keeps whatever the folder's INI already holds, and the leading CRLF starts the
    // section on a new line; if opening fails, the assertion returns from this void helper and
    // fails the test.
    QFile ini(folder.file("TARVIDO.INI"));
    ASSERT_TRUE(ini.open(QIODevice::Append));
    ini.write("\r\n" + Settings);
}

// Runs the tool in the folder, optionally hands back its standard output, and records a failure
// with the arguments and standard error when the exit code is not 0; the test goes on either way.
int run(const ProgramFolder &folder, const QStringList &args, QString *out = nullptr)
{
    const CliRun r = runToolIn(folder.path(), args);
    if (out)
        *out = r.out;
    EXPECT_EQ(r.rc, 0) << args.join(' ').toStdString() << "\n" << r.err.toStdString();
    return r.rc;
}

// Every field a detail record carries, request by request, with the communication's year and number.
QStringList recordFields(const ProgramFolder &folder)
{
    Tdm data(folder.path(), false);
    // The request number is trimmed so '0042' and '42' compare equal, and the place is the company
    // seat for type 'A', otherwise ID_COMUNE. LEFT JOIN keeps requests whose place is not found,
    // with empty name and province. Both folders must yield the same order.
    Statement s(db(data), "SELECT D.ANNO, D.PROGRESSIVO, Q.CODICE, ltrim(Q.NUMERO, '0'), Q.DATA_INIZIO, Q.DATA_FINE, "
                          "R.TIPO_RICHIEDENTE, R.PERS_CF, R.PERS_COGNOME, R.PERS_NOME, R.PERS_SESSO, R.PERS_DNASCITA, "
                          "R.DENOMINAZIONE, C.NOME, C.PROV "
                          "FROM RICHIESTE Q JOIN DENUNCE D ON D.ID_DENUNCIA = Q.ID_DENUNCIA "
                          "JOIN RICHIEDENTI R ON R.ID_RICHIEDENTE = Q.ID_RICHIEDENTE "
                          "LEFT JOIN COMUNI C ON C.ID = CASE WHEN R.TIPO_RICHIEDENTE = 'A' THEN R.ID_COMUNE_SEDE ELSE R.ID_COMUNE END "
                          "ORDER BY D.ANNO, D.PROGRESSIVO, Q.ID_RICHIESTA");
    QStringList out;
    while (s.step()) {
        QStringList cols;
        for (int i = 0; i < s.columnCount(); ++i)
            cols << s.value(i).toString();
        // Each request becomes one '|'-joined string, with NULL columns read as empty.
        out << cols.join('|');
    }
    return out;
}

// The header's and the trailer's date are the day of writing; everything else must be equal.
QByteArray withoutDates(QByteArray file)
{
    // Searching backwards from size - 3 cannot match the CRLF that ends the file at size - 2, so
    // it finds the line break before the last line, and adding 2 gives that line's first byte.
    const qsizetype trailer = file.lastIndexOf("\r\n", file.size() - 3) + 2;
    // Eight bytes at offset 164 of the header and at offset 171 of the last line get the same
    // placeholder, so only those date fields may differ.
    file.replace(164, 8, "DDMMYYYY");
    file.replace(trailer + 171, 8, "DDMMYYYY");
    return file;
}

TEST(TransmissionRoundTrip, WrittenImportedAndWrittenAgainGivesTheSameFiles)
{
    ScriptedUi sui;
    ProgramFolder office, newcomer;
    addSettings(office);
    addSettings(newcomer);

    // Two communications of a generated register.
    for (const auto &[richiedenti, richieste] : {std::pair{"1500", "2500"}, std::pair{"800", "1200"}}) {
        QString out;
        // 1500 requesters with 2500 requests, then 800 with 1200, 3700 requests in all; crea-file
        // closes the first communication, which lets the second genera-demo for 2018 go ahead.
        run(office, {"genera-demo", "--richiedenti", richiedenti, "--richieste", richieste, "--anno", "2018"}, &out);
        const QStringList annoNumero = out.trimmed().split(' ');
        ASSERT_EQ(annoNumero.size(), 2);
        run(office, {"crea-file", annoNumero[0], annoNumero[1], "--continua"});
    }
    const QString sent = office.file("Trasmissioni");
    // Exactly two files, one per communication.
    ASSERT_EQ(QDir(sent).entryList(QDir::Files).size(), 2);

    QString summary;
    // Imported with --stato C; the summary must count both communications and all 3700 requests.
    run(newcomer, {"importa-trasmissioni", "--stato", "C", sent}, &summary);
    EXPECT_TRUE(summary.startsWith("Comunicazioni importate: 2\nRichieste importate: 3700\n")) << summary.toStdString();

    for (const QString &name : QDir(sent).entryList(QDir::Files)) {
        // parts[1] and parts[2] are the year and number that crea-file needs in the new folder.
        const QStringList parts = QFileInfo(name).baseName().split('_'); // TARVIDO_2018_1
        run(newcomer, {"crea-file", parts[1], parts[2], "--continua"});
        const QByteArray before = readFile(QDir(sent).filePath(name));
        const QByteArray after = readFile(newcomer.file("Trasmissioni/" + name));
        // The size check keeps two empty files from passing as equal.
        ASSERT_GT(before.size(), 1000);
        EXPECT_TRUE(withoutDates(before) == withoutDates(after)) << name.toStdString();
    }
    // Both registers must hold the 3700 requests with equal fields in equal order.
    const QStringList a = recordFields(office), b = recordFields(newcomer);
    EXPECT_EQ(a.size(), 3700);
    EXPECT_EQ(a, b);
}

} // namespace
