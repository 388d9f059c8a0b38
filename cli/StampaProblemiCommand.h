#pragma once

#include "cli/DatabaseCommand.h"

// Runs the consistency check and renders its list with the "problemi" template to a PDF file.
class StampaProblemiCommand final : public DatabaseCommand
{
public:
    QString name() const override { return QStringLiteral("stampa-problemi"); }
    QString usage() const override { return QStringLiteral("--pdf FILE"); }

protected:
    bool readArguments(const QStringList &args, CliContext &context) override;
    QList<Table> neededTables() const override;
    QString tablesFailure() const override;
    int executeWithData(Tdm &data, CliContext &context) override;

private:
    QString m_pdf;
};
