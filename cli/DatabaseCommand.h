#pragma once

#include "cli/Command.h"

#include <QList>
#include <optional>

class TableCursor;
class Tdm;
struct Communication;

// A command that works on the program folder's data. execute() reads the arguments, opens the
// folder's data module (with the automatic repair; the settings file is never written), checks the
// tables the command needs and hands the data module to executeWithData().
class DatabaseCommand : public Command
{
public:
    int execute(const QStringList &args, CliContext &context) final;

protected:
    using Table = TableCursor *Tdm::*;

    // Reads the arguments into the command; false is a usage error (exit 2), nothing opened.
    virtual bool readArguments(const QStringList &args, CliContext &context) = 0;
    // When true, a program folder that does not exist is refused before anything is opened (exit 1).
    virtual bool needsExistingFolder() const { return false; }
    // A command that writes takes the data folder for itself first, and is refused (exit 1) while
    // the program or another command holds it; one that only reads waits for a write in progress.
    virtual bool writes() const { return false; }
    // The tables that must be open, and what is said on stderr when one is not (exit 1).
    virtual QList<Table> neededTables() const { return {}; }
    virtual QString tablesFailure() const { return QString(); }
    virtual int executeWithData(Tdm &data, CliContext &context) = 0;

    // "ANNO PROGRESSIVO" as the two positional arguments; false when either is not a number.
    static bool readCommunicationKey(const QStringList &positional, int *anno, int *progressivo);
    // The communication of that year and number; nullopt, said on stderr, when there is none.
    static std::optional<Communication> findCommunication(Tdm &data, int anno, int progressivo, CliContext &context);
};
