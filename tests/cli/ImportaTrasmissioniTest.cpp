#include "applicants/CodiceFiscale.h"
#include "cli/Cli.h"
#include "communications/TransmissionFormat.h"
#include "tests/communications/TransmissionData.h"
#include "tests/support/CliRun.h"
#include "tests/support/Printers.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/ScriptedUi.h"

#include <gtest/gtest.h>

using namespace TransmissionData;

namespace {

TransmissionApplicant person(const QString &cognome, const QString &nome, const QDate &nascita, const QString &belfiore,
                             const QString &comune, const QString &prov)
{
    TransmissionApplicant p;
    p.tipo = "P";
    p.cognome = cognome;
    p.nome = nome;
    p.sesso = "M";
    p.dnascita = nascita;
    p.cf = ComputeCodiceFiscale(cognome, nome, "M", nascita.toString("dd/MM/yy"), belfiore);
    p.comune = TransmissionComune{comune, prov};
    return p;
}

const TransmissionApplicant rossi = person("ROSSI", "MARIO", QDate(1971, 3, 5), "H501", "ROMA", "RM");
const TransmissionApplicant verdi = person("VERDI", "LUCA", QDate(1980, 1, 2), "C277", "CASTELVECCHIO DI SANTA MARIA MAGGIORE", "IM");

TransmissionApplicant company()
{
    TransmissionApplicant a;
    a.tipo = "A";
    a.cf = "02438750586";
    a.denominazione = "ALFA S.R.L.";
    a.comune = TransmissionComune{"ROMA", "RM"};
    return a;
}

struct ImportaTrasmissioni : ::testing::Test
{
    ScriptedUi sui;
    ProgramFolder folder;

    CliRun run(const QStringList &args) { return runToolIn(folder.path(), args); }

    // A file of communication `progressivo` of 2008 with one request per applicant given.
    QString save(const QString &name, int progressivo, const QList<TransmissionApplicant> &who)
    {
        TDatiEnte ente;
        ente.CodiceFiscale = "02438750586";
        ente.Denominazione = "COMUNE DI PROVA";
        ente.Citta = "ROMA";
        ente.Provincia = "RM";
        ente.Indirizzo = "PIAZZA DEL CAMPIDOGLIO 1";
        ente.Cap = "00186";
        const TransmissionHeader h{2008, progressivo, int(who.size()), QDate(2008, 2, 29)};
        QByteArray bytes = HeaderTrailerRecord('0', ente, h).toLatin1() + "\r\n";
        for (int i = 0; i < who.size(); ++i) {
            QString problem;
            bytes += DetailRecord(&who[i], {"01", QString::number(120 + i), QDate(2008, 1, 15), QDate(2009, 1, 14)}, progressivo, i,
                                  &problem)
                         .toLatin1()
                     + "\r\n";
        }
        bytes += HeaderTrailerRecord('9', ente, h).toLatin1() + "\r\n";
        const QString path = folder.file("vecchi/" + name);
        writeFile(path, bytes);
        return path;
    }
    QString rows(const QString &sql)
    {
        Tdm data(folder.path(), false);
        QStringList out;
        Statement s(db(data), sql);
        while (s.step()) {
            QStringList cols;
            for (int i = 0; i < s.columnCount(); ++i)
                cols << s.value(i).toString();
            out << cols.join('|');
        }
        return out.join('\n');
    }
};

const QString Applicants = "SELECT TIPO_RICHIEDENTE, PERS_CF, PERS_COGNOME, PERS_NOME, PERS_SESSO, PERS_DNASCITA, "
                           "DENOMINAZIONE, (SELECT NOME || ' ' || PROV || ' ' || CODICE FROM COMUNI WHERE ID = "
                           "coalesce(ID_COMUNE, ID_COMUNE_SEDE)) FROM RICHIEDENTI ORDER BY ID_RICHIEDENTE";
const QString Requests = "SELECT D.ANNO, D.PROGRESSIVO, D.STATO, D.DATA_CREAZIONE, R.CODICE, R.NUMERO, R.DATA_INIZIO, "
                         "R.DATA_FINE, P.PERS_CF FROM RICHIESTE R JOIN DENUNCE D ON D.ID_DENUNCIA = R.ID_DENUNCIA "
                         "JOIN RICHIEDENTI P ON P.ID_RICHIEDENTE = R.ID_RICHIEDENTE ORDER BY R.ID_RICHIESTA";

TEST_F(ImportaTrasmissioni, MatchesByCodeCreatesTheRestAndSkipsWhatIsAlreadyThere)
{
    {
        Tdm data(folder.path(), false);
        addPerson(data, "ROSSI", "MARIO", "M", QDate(1971, 3, 5), roma(data), rossi.cf);
    }
    save("TARVIDO_2008_1.txt", 1, {rossi, company()});
    save("TARVIDO_2008_2.txt", 2, {verdi, rossi});
    const QString before = rows(Applicants);

    const CliRun prova = run({"importa-trasmissioni", "--prova", folder.file("vecchi")});
    EXPECT_EQ(prova.rc, 0) << prova.err.toStdString();
    const QString summary = "Comunicazioni importate: 2\nRichieste importate: 4\nRichiedenti nuovi: 2\n"
                            "Richiedenti già in archivio: 1\nConflitti: 0\n";
    EXPECT_EQ(prova.out, summary);
    EXPECT_EQ(rows(Applicants), before); // --prova writes nothing
    EXPECT_EQ(rows("SELECT count(*) FROM DENUNCE"), "0");

    const CliRun r = run({"importa-trasmissioni", folder.file("vecchi")});
    EXPECT_EQ(r.rc, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, summary);
    EXPECT_EQ(rows(Applicants), before
                                    + "\nA|02438750586|||||ALFA S.R.L.|ROMA RM H501\n"
                                      "P|"
                                    + verdi.cf + "|VERDI|LUCA|M|1980-01-02||CASTELVECCHIO DI SANTA MARIA MAGGIORE IM C277");
    EXPECT_EQ(rows(Requests), "2008|1|T|2008-02-29|01|120|2008-01-15|2009-01-14|" + rossi.cf
                                  + "\n"
                                    "2008|1|T|2008-02-29|01|121|2008-01-15|2009-01-14|02438750586\n"
                                    "2008|2|T|2008-02-29|01|120|2008-01-15|2009-01-14|"
                                  + verdi.cf
                                  + "\n"
                                    "2008|2|T|2008-02-29|01|121|2008-01-15|2009-01-14|"
                                  + rossi.cf);
    EXPECT_EQ(rows("SELECT NOME_FILE FROM DENUNCE ORDER BY PROGRESSIVO LIMIT 1"),
              QDir::toNativeSeparators(folder.file("vecchi/TARVIDO_2008_1.txt")));

    // Twice: nothing added.
    const CliRun again = run({"importa-trasmissioni", "--stato", "C", folder.file("vecchi")});
    EXPECT_EQ(again.rc, 0);
    EXPECT_EQ(again.out, "Comunicazioni importate: 0\nRichieste importate: 0\nRichiedenti nuovi: 0\n"
                         "Richiedenti già in archivio: 0\nConflitti: 0\n");
    EXPECT_TRUE(again.err.contains("saltato")) << again.err.toStdString();
    EXPECT_EQ(rows("SELECT count(*) FROM RICHIESTE"), "4");
}

TEST_F(ImportaTrasmissioni, ConflictsAreListedAndTheFirstDataKept)
{
    {
        Tdm data(folder.path(), false);
        // The register knows ROSSI with another name than the files carry.
        addPerson(data, "ROSSI", "MARIA", "M", QDate(1971, 3, 5), roma(data), rossi.cf);
    }
    TransmissionApplicant other = verdi;
    other.nome = "LUCIO";
    save("a.txt", 1, {rossi, verdi});
    save("b.txt", 2, {other});
    const CliRun r = run({"importa-trasmissioni", "--stato", "C", folder.file("vecchi/a.txt"), folder.file("vecchi/b.txt")});
    EXPECT_EQ(r.rc, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.endsWith("Conflitti: 2\n")) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains("Codice " + rossi.cf + ": dati diversi da quelli in archivio")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("Codice " + verdi.cf + ": dati diversi da quelli di ")) << r.err.toStdString();
    EXPECT_EQ(rows("SELECT PERS_NOME FROM RICHIEDENTI ORDER BY ID_RICHIEDENTE"), "MARIA\nLUCA");
    EXPECT_EQ(rows("SELECT DISTINCT STATO FROM DENUNCE"), "C");
}

TEST_F(ImportaTrasmissioni, RefusesWholeImportForAnErrorOrAnotherCommunication)
{
    save("a.txt", 1, {rossi});
    QString bad = save("b.txt", 2, {verdi});
    QByteArray bytes = readFile(bad);
    bytes.replace(202 + 140, 8, "14012001"); // end before start
    writeFile(bad, bytes);

    const CliRun r = run({"importa-trasmissioni", folder.file("vecchi")});
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.contains(bad + ":2:141-148: errore:")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("Importazione annullata")) << r.err.toStdString();
    EXPECT_EQ(rows("SELECT count(*) FROM RICHIEDENTI") + rows("SELECT count(*) FROM DENUNCE"), "00");

    QFile::remove(bad);
    ASSERT_EQ(run({"importa-trasmissioni", folder.file("vecchi")}).rc, 0);
    // The same year and number with other records: refused, naming it.
    save("c.txt", 1, {verdi});
    const CliRun other = run({"importa-trasmissioni", folder.file("vecchi/c.txt")});
    EXPECT_EQ(other.rc, 1);
    EXPECT_TRUE(other.err.contains("La comunicazione n. 1 / 2008 è già in archivio con altre richieste")) << other.err.toStdString();
    EXPECT_EQ(rows("SELECT count(*) FROM RICHIESTE"), "1");

    EXPECT_EQ(run({"importa-trasmissioni"}).rc, 2);
    EXPECT_EQ(run({"importa-trasmissioni", "--stato", "A", folder.file("vecchi")}).rc, 2);
    EXPECT_EQ(run({"importa-trasmissioni", folder.file("manca")}).rc, 1);
}

} // namespace
