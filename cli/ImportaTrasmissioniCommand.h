#pragma once

#include "cli/Command.h"

// Adds the communications of transmission files (or of the "*.txt" files of folders), their requests and
// the applicants not yet in the register, all or nothing; --prova tells what would happen.
class ImportaTrasmissioniCommand final : public Command
{
public:
    QString name() const override { return QStringLiteral("importa-trasmissioni"); }
    QString usage() const override { return QStringLiteral("[--prova] [--stato C|T] PERCORSO..."); }
    int execute(const QStringList &args, CliContext &context) override;
};
