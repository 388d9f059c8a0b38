#pragma once

#include "cli/DatabaseCommand.h"

// Writes the whole applicant register, in the order of the register's grid, as its "Esporta" does: a
// workbook when FILE ends in ".xlsx", else CSV.
class EsportaRichiedentiCommand final : public DatabaseCommand
{
public:
    QString name() const override { return QStringLiteral("esporta-richiedenti"); }
    QString usage() const override { return QStringLiteral("FILE"); }

protected:
    bool readArguments(const QStringList &args, CliContext &context) override;
    QList<Table> neededTables() const override;
    QString tablesFailure() const override;
    int executeWithData(Tdm &data, CliContext &context) override;

private:
    QString m_file;
};
