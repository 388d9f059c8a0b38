#pragma once

class QWidget;

// actRichiedenti: the applicant register window.
namespace RegisterAction {
void execute(QWidget *parent);
} // namespace RegisterAction
