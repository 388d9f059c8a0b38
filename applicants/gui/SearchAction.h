#pragma once

class QWidget;

// actRicerca: the applicant search dialog.
namespace SearchAction {
void execute(QWidget *parent);
} // namespace SearchAction
