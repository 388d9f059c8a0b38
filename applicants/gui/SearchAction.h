#pragma once

class QWidget;

// actRicerca: the applicant search dialog.
namespace SearchAction {
void Execute(QWidget *parent);
} // namespace SearchAction
