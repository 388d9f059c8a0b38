#pragma once

#include <QString>

// Who works at this PC: the signed-in user and the computer's name, as the office knows them.
namespace Workstation {

// The user signed in to the PC (USERNAME on Windows, USER or LOGNAME elsewhere); empty when unknown.
QString userName();
// The computer's network name.
QString computerName();

} // namespace Workstation
