#include "base/DataError.h"
#include "data/Database.h"
#include "data/Schema.h"
#include "data/TableFiles.h"
#include "data/Tdm.h"
#include "data/repair/TableRepair.h"
#include "tests/support/Files.h"
#include "tests/support/Printers.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/ScriptedUi.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// The program's statement for the table with `extra` put before its closing parenthesis.
QString tableWith(const TableDef &t, const QString &extra)
{
    QString sql = t.createSql();
    sql.chop(1);
    return sql + extra + QLatin1Char(')');
}

// Drops the table and makes it anew from `create`, keeping its rows (and its program's indexes).
QStringList remade(const TableDef &t, const QString &create)
{
    QStringList sql{QStringLiteral("ALTER TABLE %1 RENAME TO VECCHIA").arg(t.name), create,
                    QStringLiteral("INSERT INTO %1 SELECT * FROM VECCHIA").arg(t.name), QStringLiteral("DROP TABLE VECCHIA")};
    return sql + t.indexSql();
}

qint64 rowsIn(const QString &file, const TableDef &t)
{
    SingleFileDatabase db(file, SingleFileDatabase::ReadOnly);
    return db.connection().scalar(QStringLiteral("SELECT count(*) FROM %1").arg(t.name)).toLongLong();
}

} // namespace

// A table file holds the program's own objects only: the check of a restore, the opening and the repair
// agree on every object that is not the program's, name it, and never let it act.
TEST(ForeignObjects, AreRefusedByTheCheckAndTheOpeningAndLeftBehindByTheRepair)
{
    ProgramFolder folder;
    {
        SingleFileDatabase rich(folder.dataPath() + "RICHIEDENTI.DAT", SingleFileDatabase::Open);
        rich.connection().exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50) "
                               "INSERT INTO RICHIEDENTI (TIPO_RICHIEDENTE, PERS_CF, PERS_COGNOME) SELECT 'P', printf('CF%02d', i), "
                               "'ROSSI' FROM n");
        SingleFileDatabase den(folder.dataPath() + "DENUNCE.DAT", SingleFileDatabase::Open);
        den.connection().exec("INSERT INTO DENUNCE (ANNO, PROGRESSIVO, STATO) VALUES (2010, 1, 'A')");
    }
    const TableDef &richiedenti = Schema::richiedenti();
    struct Case
    {
        const char *what;
        const TableDef *table;
        QStringList sql;
        QString says; // after "Il file X "
    } cases[] = {
        {"a table of another file's name, which would stand in for it",
         &Schema::denunce(),
         {"CREATE TABLE RICHIEDENTI (ID_RICHIEDENTE INTEGER PRIMARY KEY, PERS_CF TEXT)", "INSERT INTO RICHIEDENTI VALUES (1, 'FALSO')"},
         "contiene la tabella RICHIEDENTI, che il programma non crea"},
        {"a check its rows break", &richiedenti,
         QStringList{"PRAGMA ignore_check_constraints = ON"} + remade(richiedenti, tableWith(richiedenti, ", CHECK (length(PERS_CF) > 9)")),
         "contiene la tabella RICHIEDENTI con vincoli o clausole che il programma non crea"},
        {"a default that overflows", &richiedenti,
         remade(richiedenti,
                QString(richiedenti.createSql()).replace("PERS_NOME TEXT", "PERS_NOME TEXT DEFAULT (abs(-9223372036854775807 - 1))")),
         "contiene la tabella RICHIEDENTI con vincoli o clausole che il programma non crea"},
        {"a computed column",
         &richiedenti,
         {"ALTER TABLE RICHIEDENTI ADD COLUMN CALCOLATA INTEGER GENERATED ALWAYS AS (abs(CASE WHEN PERS_CF = 'X' THEN -9223372036854775807 "
          "- 1 ELSE 0 END)) VIRTUAL"},
         "non ha le colonne previste della tabella RICHIEDENTI"},
        {"an index on an expression",
         &richiedenti,
         {"CREATE INDEX CALCOLO ON RICHIEDENTI (abs(CASE WHEN PERS_CF = 'X' THEN -9223372036854775807 - 1 ELSE 0 END))"},
         "contiene l'indice CALCOLO, che il programma non crea"},
        {"one of the program's indexes made otherwise",
         &Schema::comuni(),
         {"DROP INDEX idx_nome",
          "CREATE INDEX idx_nome ON COMUNI (NOME || abs(CASE WHEN NOME = 'X' THEN -9223372036854775807 - 1 ELSE 0 END))"},
         "contiene l'indice idx_nome definito diversamente da come lo crea il programma"},
        {"a view",
         &Schema::provvedimenti(),
         {"CREATE VIEW ELENCO AS SELECT * FROM PROVVEDIMENTI"},
         "contiene la vista ELENCO, che il programma non crea"},
        {"the first layout's municipalities already holding the newer column",
         &Schema::comuni(),
         {"PRAGMA user_version = 0"},
         "non ha le colonne previste della tabella COMUNI"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = folder.dataPath() + c.table->fileName;
        const QByteArray sound = readFile(file);
        const qint64 rows = rowsIn(file, *c.table);
        {
            SingleFileDatabase db(file, SingleFileDatabase::Open);
            for (const QString &sql : c.sql)
                db.connection().exec(sql);
        }
        const QByteArray hostile = readFile(file);
        // The restore's check.
        EXPECT_EQ(TableFiles::problem(file, *c.table), c.says);
        // The opening: the table stays closed, untouched, with a message naming what is not the
        // program's; the others open, the register with its own rows whatever another file holds.
        {
            ScriptedUi sui;
            Tdm data(folder.path(), false);
            for (TableCursor *t : data.tables())
                EXPECT_EQ(t->isOpen(), &t->definition() != c.table) << t->fileName().toStdString();
            EXPECT_EQ(sui.texts(), QStringList("Il file " + c.table->fileName + " " + c.says
                                               + " e non viene aperto.\rUtilizzare il menu Utilità e la funzione Riparazione "
                                                 "archivi: la tabella sarà ricostruita con i soli dati."));
            if (data.ttRICHIEDENTI->isOpen()) {
                EXPECT_EQ(TableFiles::rowCount(data.Database1, richiedenti), 50);
            }
        }
        EXPECT_EQ(readFile(file), hostile);
        // The repair makes the table anew from the program's definitions, with its rows; the file as it
        // was is kept beside it.
        const TableRepair::Result repaired = TableRepair::repair(file);
        ASSERT_TRUE(repaired.ok) << repaired.error.toStdString();
        EXPECT_EQ(TableFiles::problem(file, *c.table), QString());
        EXPECT_EQ(rowsIn(file, *c.table), rows);
        EXPECT_EQ(readFile(repaired.keptOriginal), hostile);
        {
            ScriptedUi sui;
            Tdm data(folder.path(), false);
            for (TableCursor *t : data.tables())
                EXPECT_TRUE(t->isOpen()) << t->fileName().toStdString();
            EXPECT_TRUE(sui.shown.isEmpty()) << sui.texts().join("|").toStdString();
            // What the other objects would have done on every insert does not happen.
            data.ttRICHIEDENTI->append();
            data.ttRICHIEDENTI->setFieldValue("PERS_CF", "X");
            EXPECT_NO_THROW(data.ttRICHIEDENTI->post());
            data.ttRICHIEDENTI->deleteCurrent();
        }
        QFile::remove(repaired.keptOriginal);
        writeFile(file, sound);
    }
}

// The same objects written another way (case, quotes, blanks, comments) are the program's own.
TEST(ForeignObjects, TheProgramsObjectsWrittenOtherwiseAreAccepted)
{
    ProgramFolder folder;
    const TableDef &t = Schema::denunce();
    const QString file = folder.dataPath() + t.fileName;
    {
        SingleFileDatabase db(file, SingleFileDatabase::Open);
        for (const QString &sql :
             remade(t, "create table \"denunce\" ( -- le comunicazioni\n [ID_DENUNCIA] integer primary key autoincrement, anno integer, "
                       "`PROGRESSIVO` INTEGER, descrizione text, /* date */ DATA_CREAZIONE TEXT, STATO TEXT, NOME_FILE TEXT)"))
            db.connection().exec(sql);
    }
    EXPECT_EQ(TableFiles::problem(file, t), QString());
    ScriptedUi sui;
    Tdm data(folder.path(), false);
    EXPECT_TRUE(data.ttDENUNCE->isOpen());
    EXPECT_TRUE(sui.shown.isEmpty()) << sui.texts().join("|").toStdString();
}

// An earlier layout's table that cannot be brought to this one (here another program holds it for a
// write) is not used as it is: the clerk is told, and the table stays closed at its earlier layout.
TEST(LayoutSteps, AStepThatFailsAtOpeningSaysSoAndLeavesTheTableClosed)
{
    ProgramFolder folder;
    const TableDef &t = Schema::comuni();
    const QString file = folder.dataPath() + t.fileName;
    {
        // The municipalities as layout 2 had them: without ATTIVO.
        QFile::remove(file);
        SingleFileDatabase db(file, SingleFileDatabase::Create);
        db.connection().exec(t.createSql(2));
        db.connection().exec("INSERT INTO COMUNI (CODICE, NOME, PROV) VALUES ('H501', 'ROMA', 'RM')");
        db.connection().exec("PRAGMA user_version = 2");
    }
    SingleFileDatabase other(file, SingleFileDatabase::Open);
    other.connection().exec("BEGIN IMMEDIATE");
    ScriptedUi sui;
    {
        Tdm data(folder.path(), false);
        EXPECT_FALSE(data.ttCOMUNI->isOpen());
        EXPECT_TRUE(data.ttPROVVEDIMENTI->isOpen());
        EXPECT_EQ(data.closedReason(data.ttCOMUNI),
                  QString("la struttura della tabella (versione 2) non può essere aggiornata alla versione %1: l'archivio è in uso da "
                          "un altro programma")
                      .arg(Schema::Version));
    }
    other.connection().exec("ROLLBACK");
    EXPECT_EQ(sui.texts(), QStringList(QString("Il file COMUNI.DAT non viene aperto: la struttura della tabella (versione 2) non può "
                                               "essere aggiornata alla versione %1: l'archivio è in uso da un altro programma.\r"
                                               "Utilizzare il menu Utilità e la funzione Riparazione archivi per ricostruire la tabella.")
                                           .arg(Schema::Version)));
    SingleFileDatabase db(file, SingleFileDatabase::ReadOnly);
    EXPECT_EQ(db.connection().scalar("PRAGMA user_version").toInt(), 2);
}
