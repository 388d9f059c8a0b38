#pragma once

#include "applicants/ApplicantDialogs.h"

class QWidget;

// The applicant dialogs of the program: TdlgSelTipoRich, TdlgRichPers and TdlgRichAz, modal over a parent.
class QtApplicantDialogs final : public ApplicantDialogs
{
public:
    explicit QtApplicantDialogs(QWidget *parent) : m_parent(parent) {}
    void chooseType() override;
    bool editPerson() override;
    bool editCompany() override;
    qint64 openInstead() const override { return m_openInstead; }

private:
    QWidget *m_parent;
    qint64 m_openInstead = 0;
};
