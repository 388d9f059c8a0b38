#pragma once

#include "cli/DatabaseCommand.h"

// Renders the applicant register with the "richiedenti" template to a PDF file.
class StampaRichiedentiCommand final : public DatabaseCommand
{
public:
    QString name() const override { return QStringLiteral("stampa-richiedenti"); }
    QString usage() const override { return QStringLiteral("--pdf FILE"); }

protected:
    bool readArguments(const QStringList &args, CliContext &context) override;
    QList<Table> neededTables() const override;
    QString tablesFailure() const override;
    int executeWithData(Tdm &data, CliContext &context) override;

private:
    QString m_pdf;
};
