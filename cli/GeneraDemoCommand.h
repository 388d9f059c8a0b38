#pragma once

#include "cli/DatabaseCommand.h"
#include "communications/DemoRegister.h"

// Adds a synthetic register and one new open communication holding its requests; prints the
// communication's year and number.
class GeneraDemoCommand final : public DatabaseCommand
{
public:
    QString name() const override { return QStringLiteral("genera-demo"); }
    QString usage() const override { return QStringLiteral("--richiedenti N --richieste M [--anno AAAA]"); }

protected:
    bool writes() const override { return true; }
    bool readArguments(const QStringList &args, CliContext &context) override;
    int executeWithData(Tdm &data, CliContext &context) override;

private:
    DemoRegister::Options m_options;
};
