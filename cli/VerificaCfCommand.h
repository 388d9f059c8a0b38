/*
 * Declares the verifica-cf command: it takes no arguments, needs the applicant and comune tables,
 * and prints the problems that the codice fiscale check finds.
 */
#pragma once

#include "cli/DatabaseCommand.h"

// The codice fiscale consistency check: one line "cognome;nome;cf;sesso;dnascita" per problem.
class VerificaCfCommand final : public DatabaseCommand
{
public:
    QString name() const override { return QStringLiteral("verifica-cf"); }
    QString usage() const override { return QString(); }

protected:
    bool readArguments(const QStringList &args, CliContext &context) override;
    QList<Table> neededTables() const override;
    QString tablesFailure() const override;
    int executeWithData(Tdm &data, CliContext &context) override;
};
