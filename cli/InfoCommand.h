#pragma once

#include "cli/DatabaseCommand.h"

// Opens the database (with the automatic repair) and prints each open table with its row count.
class InfoCommand final : public DatabaseCommand
{
public:
    QString name() const override { return QStringLiteral("info"); }
    QString usage() const override { return QString(); }

protected:
    bool readArguments(const QStringList &args, CliContext &context) override;
    bool needsExistingFolder() const override { return true; }
    int executeWithData(Tdm &data, CliContext &context) override;
};
