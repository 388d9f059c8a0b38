#pragma once

#include <QString>

#include <functional>

class Database;
class TdlgDenunce;
struct Communication;

namespace CreateFileAction {
// "Crea file" of the communication window: creates the transmission file of the window's communication,
// its current request the selected one, with the window's progress bar. The window's commands are disabled, and the window cannot be
// closed, until the run ends however it ends. Once the file is written its folder opens.
void run(TdlgDenunce &window);

// Opens the folder of a file just written: on Windows Explorer with the file selected, elsewhere the
// desktop's file manager on the folder. Says so when the folder cannot be opened.
void showFileInFolder(const QString &path);

// "Apri cartella": the folder of the communication's file on this PC, the file selected; where the
// register keeps the file another PC created, it is written into this PC's Trasmissioni first. Without
// a file to show, the Trasmissioni folder.
void openFolder(Database &db, const Communication &communication);

// What run() and openFolder() call to show the file; showFileInFolder unless replaced (tests keep Explorer closed).
std::function<void(const QString &path)> &folderOpener();
} // namespace CreateFileAction
