#pragma once

class TdlgDenunce;

namespace CreateFileAction {
// "Crea file" of the communication window: creates the transmission file of the window's communication,
// its current request the selected one, with the window's progress bar. The window's commands are disabled, and the window cannot be
// closed, until the run ends however it ends.
void run(TdlgDenunce &window);
} // namespace CreateFileAction
