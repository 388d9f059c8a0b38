/*
 * Asks which kind of applicant a new one is: each button stores its letter in m_tipo and accepts
 * the dialog, so tipo() is read after exec() returns. Leaving any other way does not touch m_tipo.
 */
#include "applicants/gui/TdlgSelTipoRich.h"

#include "base/gui/DialogKeys.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

TdlgSelTipoRich::TdlgSelTipoRich(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("dlgSelTipoRich"));
    setWindowTitle(QStringLiteral("Tipo di richiesta"));
    auto *layout = new QVBoxLayout(this);
    auto *text = new QLabel(QStringLiteral("Scegliere il tipo di richiedente:"), this);
    layout->addWidget(text);
    auto *row = new QHBoxLayout;
    auto *persona = new QPushButton(QStringLiteral("Persona Fisica"), this);
    persona->setObjectName(QStringLiteral("bPersonaFisica"));
    auto *azienda = new QPushButton(QStringLiteral("Persona non fisica"), this);
    azienda->setObjectName(QStringLiteral("bPersonaNonFisica"));
    for (QPushButton *b : {persona, azienda}) {
        b->setMinimumSize(170, 56);
        // A focused button does not become the dialog's default; Enter is routed to the button
        // through DialogKeys::pressOnEnter instead.
        b->setAutoDefault(false);
        DialogKeys::pressOnEnter(b);
        row->addWidget(b);
    }
    persona->setIcon(style()->standardIcon(QStyle::SP_FileDialogInfoView));
    azienda->setIcon(style()->standardIcon(QStyle::SP_DirHomeIcon));
    layout->addLayout(row);
    connect(persona, &QPushButton::clicked, this, [this] { choose(QStringLiteral("P")); });
    connect(azienda, &QPushButton::clicked, this, [this] { choose(QStringLiteral("A")); });
    // The window is fixed at the layout's size hint, taken after both buttons and icons are in
    // place, so it cannot be resized.
    setFixedSize(sizeHint());
}

void TdlgSelTipoRich::choose(const QString &tipo)
{
    m_tipo = tipo;
    accept();
}
