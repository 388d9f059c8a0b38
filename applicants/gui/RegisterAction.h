#pragma once

class QWidget;

// actRichiedenti: the applicant register window.
namespace RegisterAction {
void Execute(QWidget *parent);
} // namespace RegisterAction
