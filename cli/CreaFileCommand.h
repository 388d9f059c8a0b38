#pragma once

#include "cli/DatabaseCommand.h"

// Creates the transmission file of one communication as "Crea file" does and prints its full path.
class CreaFileCommand final : public DatabaseCommand
{
public:
    QString name() const override { return QStringLiteral("crea-file"); }
    QString usage() const override { return QStringLiteral("ANNO PROGRESSIVO [--continua]"); }

protected:
    bool writes() const override { return true; }
    bool readArguments(const QStringList &args, CliContext &context) override;
    QList<Table> neededTables() const override;
    QString tablesFailure() const override;
    int executeWithData(Tdm &data, CliContext &context) override;

private:
    int m_anno = 0;
    int m_progressivo = 0;
    bool m_continua = false;
};
