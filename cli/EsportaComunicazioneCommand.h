#pragma once

#include "cli/DatabaseCommand.h"

// Writes the requests of one communication with their applicants, as the communication window's
// "Esporta" does: a workbook when FILE ends in ".xlsx", else CSV.
class EsportaComunicazioneCommand final : public DatabaseCommand
{
public:
    QString name() const override { return QStringLiteral("esporta-comunicazione"); }
    QString usage() const override { return QStringLiteral("ANNO PROGRESSIVO FILE"); }

protected:
    bool readArguments(const QStringList &args, CliContext &context) override;
    QList<Table> neededTables() const override;
    QString tablesFailure() const override;
    int executeWithData(Tdm &data, CliContext &context) override;

private:
    int m_anno = 0;
    int m_progressivo = 0;
    QString m_file;
};
