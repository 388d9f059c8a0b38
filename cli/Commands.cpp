#include "cli/Commands.h"

#include "cli/CodiceFiscaleCommand.h"
#include "cli/CreaFileCommand.h"
#include "cli/EsportaComunicazioneCommand.h"
#include "cli/EsportaRichiedentiCommand.h"
#include "cli/GeneraDemoCommand.h"
#include "cli/ImportaCommand.h"
#include "cli/ImportaTrasmissioniCommand.h"
#include "cli/InfoCommand.h"
#include "cli/RiparaCommand.h"
#include "cli/RipristinaCommand.h"
#include "cli/SalvaCommand.h"
#include "cli/StampaComunicazioneCommand.h"
#include "cli/StampaProblemiCommand.h"
#include "cli/StampaRichiedentiCommand.h"
#include "cli/VerificaAggiornamentiCommand.h"
#include "cli/VerificaCfCommand.h"
#include "cli/VerificaFileCommand.h"

// Builds a fresh set of every command the tool offers, owned by the caller. The order here is the
// order of the usage listing. runCli runs the first entry whose name matches the one typed.
std::vector<std::unique_ptr<Command>> allCommands()
{
    std::vector<std::unique_ptr<Command>> c;
    c.push_back(std::make_unique<InfoCommand>());
    // Two instances of one class, told apart by the kind passed in.
    c.push_back(std::make_unique<ImportaCommand>(ImportaCommand::Comuni));
    c.push_back(std::make_unique<ImportaCommand>(ImportaCommand::Provvedimenti));
    c.push_back(std::make_unique<CodiceFiscaleCommand>());
    c.push_back(std::make_unique<GeneraDemoCommand>());
    c.push_back(std::make_unique<CreaFileCommand>());
    c.push_back(std::make_unique<VerificaCfCommand>());
    c.push_back(std::make_unique<VerificaFileCommand>());
    c.push_back(std::make_unique<ImportaTrasmissioniCommand>());
    c.push_back(std::make_unique<StampaProblemiCommand>());
    c.push_back(std::make_unique<StampaComunicazioneCommand>());
    c.push_back(std::make_unique<StampaRichiedentiCommand>());
    c.push_back(std::make_unique<EsportaRichiedentiCommand>());
    c.push_back(std::make_unique<EsportaComunicazioneCommand>());
    c.push_back(std::make_unique<SalvaCommand>());
    c.push_back(std::make_unique<RipristinaCommand>());
    c.push_back(std::make_unique<RiparaCommand>());
    // A command becomes reachable from the command line only once it is pushed here.
    c.push_back(std::make_unique<VerificaAggiornamentiCommand>());
    return c;
}
