#pragma once

// Shared by the search and request dialog tests: a program folder with a small register, a
// communication and scripted stand-ins for the applicant dialogs and the selection dialog.

#include "applicants/ApplicantDialogs.h"
#include "applicants/ApplicantSelectionDialog.h"
#include "communications/Communications.h"
#include "data/Tdm.h"
#include "tests/support/OpenFolderTest.h"
#include "tests/support/Printers.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/ScriptedUi.h"

#include <functional>
#include <memory>

#include <gtest/gtest.h>

// Each dialog call records its name and runs the next step, which may type into the applicant row
// and answers OK (true) or cancel (false); no step left answers cancel.
struct ScriptedApplicantDialogs : ApplicantDialogs
{
    QStringList calls;
    QStringList codesSeen; // PERS_CF of the row when each dialog opened
    QList<std::function<bool()>> steps;

    void chooseType() override { calls << QStringLiteral("tipo"); }
    bool editPerson() override { return step(QStringLiteral("persona")); }
    bool editCompany() override { return step(QStringLiteral("azienda")); }
    bool step(const QString &name)
    {
        calls << name;
        codesSeen << dm->ttRICHIEDENTI->text(QStringLiteral("PERS_CF"));
        return steps.isEmpty() ? false : steps.takeFirst()();
    }
};

// The selection dialog: leaves `choice` in Ricerca.ID (0 is "Annulla").
struct ScriptedSelection : ApplicantSelectionDialog
{
    qint64 choice = 0;
    int shown = 0;
    qint64 idWhenShown = -1;
    void showSelection() override
    {
        ++shown;
        idWhenShown = Ricerca.ID;
        Ricerca.ID = choice;
    }
};

struct RegisterFixture : OpenFolderTest
{
    void SetUp() override { openData(); }
    void TearDown() override
    {
        if (data && data->Database1.isOpen() && data->Database1.inTransaction())
            data->Database1.rollback();
        closeData();
        Ricerca.ID = 0;
    }
    int count(const char *table) { return sql().scalar(QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(table))).toInt(); }

    qint64 person(const QString &cf, const QString &cognome, const QString &nome)
    {
        sql().exec("INSERT INTO RICHIEDENTI (TIPO_RICHIEDENTE, PERS_CF, PERS_COGNOME, PERS_NOME, PERS_SESSO) VALUES ('P', ?, ?, ?, 'M')",
                   {cf, cognome, nome});
        return sql().lastInsertId();
    }
    qint64 company(const QString &cf, const QString &denominazione)
    {
        sql().exec("INSERT INTO RICHIEDENTI (TIPO_RICHIEDENTE, PERS_CF, DENOMINAZIONE) VALUES ('A', ?, ?)", {cf, denominazione});
        return sql().lastInsertId();
    }
    // An open communication, current in DENUNCE.
    qint64 communication(int anno = 2018)
    {
        EXPECT_TRUE(Communications::NewCommunication(*dm, anno));
        return dm->ttDENUNCE->key();
    }
    // A request saved in the current communication; RICHIESTE stands on it.
    qint64 request(qint64 richiedente, const QString &codice, const QString &numero = QString())
    {
        TableCursor *r = dm->ttRICHIESTE;
        r->append();
        r->setFieldValue("ID_RICHIEDENTE", richiedente);
        r->setFieldValue("CODICE", codice);
        if (!numero.isEmpty())
            r->setFieldValue("NUMERO", numero);
        r->post();
        return r->key();
    }
    // Rows of a table read through a connection of its own (the table file, or the server): what is
    // committed.
    int onDisk(const char *table)
    {
        const QString count = QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(table));
        if (!folder.server().isEmpty()) {
            Connection c;
            c.connectServer(folder.server());
            return c.scalar(count).toInt();
        }
        SingleFileDatabase db(folder.dataPath() + QLatin1String(table) + QStringLiteral(".DAT"), SingleFileDatabase::ReadOnly);
        return db.connection().scalar(count).toInt();
    }
};
