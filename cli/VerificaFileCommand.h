#pragma once

#include "cli/DatabaseCommand.h"

#include <QStringList>

// Checks transmission files against the record layout and their contents: one line per problem in the
// shape compilers use (PERCORSO:RIGA:COL1-COL2: errore|avviso: testo), then a summary per file.
class VerificaFileCommand final : public DatabaseCommand
{
public:
    QString name() const override { return QStringLiteral("verifica-file"); }
    QString usage() const override { return QStringLiteral("FILE..."); }

protected:
    bool readArguments(const QStringList &args, CliContext &context) override;
    QList<Table> neededTables() const override;
    QString tablesFailure() const override;
    int executeWithData(Tdm &data, CliContext &context) override;

private:
    QStringList m_files;
};
