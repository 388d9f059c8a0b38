#pragma once

#include "base/ProgramState.h"

#include <QStringList>

// The checks of the settings dialog's "Salva": the whole message listing every problem, in order,
// or an empty text when the data can be stored.
QString settingsProblems(const TDatiEnte &typed);

// The public body's data as the transmission file needs them: one line per problem, in the order of
// the fields' checks (fiscal code, denomination, cadastral code, then address, CAP, town, province).
// Empty when they can be written.
QStringList enteDataProblems(const TDatiEnte &ente);
