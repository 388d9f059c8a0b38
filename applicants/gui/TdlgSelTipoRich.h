#pragma once

#include <QDialog>

// "Tipo di richiesta": the kind of a new applicant. Esc and the close box leave without a choice, and
// the new applicant is dropped.
class TdlgSelTipoRich : public QDialog
{
    Q_OBJECT
public:
    explicit TdlgSelTipoRich(QWidget *parent = nullptr);
    // "P" (Persona Fisica) or "A" (Persona non fisica) once chosen, "" when left without a choice.
    QString tipo() const { return m_tipo; }

private:
    void choose(const QString &tipo);
    QString m_tipo;
};
