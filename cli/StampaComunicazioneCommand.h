#pragma once

#include "cli/DatabaseCommand.h"

// Renders the printout of one communication with the "denuncia" template to a PDF file.
class StampaComunicazioneCommand final : public DatabaseCommand
{
public:
    QString name() const override { return QStringLiteral("stampa-comunicazione"); }
    QString usage() const override { return QStringLiteral("ANNO PROGRESSIVO --pdf FILE"); }

protected:
    bool readArguments(const QStringList &args, CliContext &context) override;
    QList<Table> neededTables() const override;
    QString tablesFailure() const override;
    int executeWithData(Tdm &data, CliContext &context) override;

private:
    int m_anno = 0;
    int m_progressivo = 0;
    QString m_pdf;
};
