#pragma once

#include "cli/DatabaseCommand.h"
#include "communications/TransmissionImport.h"

#include <QStringList>

// Adds the communications of transmission files (or of the "*.txt" files of folders), their requests and
// the applicants not yet in the register, all or nothing; --prova tells what would happen.
class ImportaTrasmissioniCommand final : public DatabaseCommand
{
public:
    QString name() const override { return QStringLiteral("importa-trasmissioni"); }
    QString usage() const override { return QStringLiteral("[--prova] [--stato C|T] PERCORSO..."); }

protected:
    bool writes() const override { return true; }
    bool readArguments(const QStringList &args, CliContext &context) override;
    QList<Table> neededTables() const override;
    QString tablesFailure() const override;
    int executeWithData(Tdm &data, CliContext &context) override;

private:
    TransmissionImport::Options m_options;
    QStringList m_paths;
};
