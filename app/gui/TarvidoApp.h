#pragma once

#include <QString>

// The program's start: splash box, data module, the long-lived windows, the event loop.
int runTarvido(int argc, char **argv);

// The application's name, style and the toolkit's Italian texts; before any window is made.
void setUpApplication(const QString &programFolder);
// Loads Qt's own Italian texts from `programFolder`/translations, else from the toolkit's folder.
bool installItalianTranslations(const QString &programFolder);
