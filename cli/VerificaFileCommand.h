#pragma once

#include "cli/Command.h"

// Checks transmission files against the record layout and their contents: one line per problem in the
// shape compilers use (PERCORSO:RIGA:COL1-COL2: errore|avviso: testo), then a summary per file.
class VerificaFileCommand final : public Command
{
public:
    QString name() const override { return QStringLiteral("verifica-file"); }
    QString usage() const override { return QStringLiteral("FILE..."); }
    int execute(const QStringList &args, CliContext &context) override;
};
