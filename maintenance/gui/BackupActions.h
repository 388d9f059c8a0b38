#pragma once

class QWidget;

// actSalvataggio, actRipristino, actRiparazione: each closes the database, runs its dialog and
// opens the database again with the automatic repair, however the dialog ends.
namespace BackupActions {
void salvataggio(QWidget *parent);
void ripristino(QWidget *parent);
void riparazione(QWidget *parent);
} // namespace BackupActions
