/*
 * Parses the demo options into a DemoRegister::Options. Once the base class has opened the data
 * for writing, DemoRegister::generate builds the register and a communication, and the command
 * prints that communication's year and number.
 */
#include "cli/GeneraDemoCommand.h"

#include "data/Tdm.h"

#include <QDate>
#include <QRandomGenerator>

namespace {

// Accepts only a whole number of zero or more; an empty text makes toInt fail, so an empty count
// is a usage error.
bool readCount(const QString &text, int *value)
{
    bool ok = false;
    *value = text.toInt(&ok);
    return ok && *value >= 0;
}

} // namespace

bool GeneraDemoCommand::readArguments(const QStringList &argsIn, CliContext &context)
{
    CliArgs args(argsIn);
    QString richiedenti, richieste, anno;
    if (!args.takeOption(QStringLiteral("--richiedenti"), &richiedenti) || !args.takeOption(QStringLiteral("--richieste"), &richieste)
        || !args.takeOption(QStringLiteral("--anno"), &anno) || !args.positional().isEmpty())
        return false;
    DemoRegister::Options options;
    // The current year is the default and stays when --anno is empty.
    options.anno = QDate::currentDate().year();
    if (!readCount(richiedenti, &options.richiedenti) || !readCount(richieste, &options.richieste))
        return false;
    if (!anno.isEmpty()) {
        bool ok = false;
        options.anno = anno.toInt(&ok);
        // Only four-digit years pass: "99" converts, but it fails the 1000..9999 range.
        if (!ok || options.anno < 1000 || options.anno > 9999)
            return false;
    }
    // Requests need an applicant to belong to, so M above zero with N of zero is refused after a
    // message on stderr.
    if (options.richieste > 0 && options.richiedenti == 0) {
        context.err << "Le richieste hanno bisogno di almeno un richiedente." << Qt::endl;
        return false;
    }
    // A new random seed is drawn at each parse, so repeated runs do not share one.
    options.seed = QRandomGenerator::global()->generate64();
    m_options = options;
    return true;
}

int GeneraDemoCommand::executeWithData(Tdm &data, CliContext &context)
{
    DemoRegister::Result result;
    if (!DemoRegister::generate(data, m_options, &result)) {
        // A false result from generate is reported as a likely open communication for that year,
        // with exit 1.
        context.err << "Operazione annullata. E' probabile che esiste una comunicazione ancora aperta per l'anno " << m_options.anno
                    << Qt::endl;
        return 1;
    }
    context.out << result.anno << ' ' << result.progressivo << Qt::endl;
    return 0;
}
