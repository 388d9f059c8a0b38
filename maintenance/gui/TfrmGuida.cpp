/*
 * Shows the HTML user guide in a text browser window, with summary, back, forward and
 * open-in-browser buttons. Links are handled by follow rather than by the browser itself. Pages
 * inside the guide's folder stay in this window, and other addresses are handed out through
 * ui().openUrl.
 */
#include "maintenance/gui/TfrmGuida.h"

#include "base/Ui.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QShortcut>
#include <QTextBrowser>
#include <QVBoxLayout>

TfrmGuida::TfrmGuida(const QString &indexFile, QWidget *parent) : QWidget(parent, Qt::Window), m_indexFile(indexFile)
{
    setObjectName(QStringLiteral("frmGuida"));
    setWindowTitle(QStringLiteral("Tarvido - Guida all'uso"));

    Browser = new QTextBrowser(this);
    Browser->setObjectName(QStringLiteral("Browser"));
    // Pages of the guide open here; addresses outside it go to the desktop.
    Browser->setOpenLinks(false);
    // Relative names in the guide's pages resolve against the folder of the index file.
    Browser->setSearchPaths({QFileInfo(indexFile).absolutePath()});

    bSommario = new QPushButton(QStringLiteral("Sommario"), this);
    bSommario->setObjectName(QStringLiteral("bSommario"));
    bIndietro = new QPushButton(QStringLiteral("Indietro"), this);
    bIndietro->setObjectName(QStringLiteral("bIndietro"));
    bAvanti = new QPushButton(QStringLiteral("Avanti"), this);
    bAvanti->setObjectName(QStringLiteral("bAvanti"));
    bBrowser = new QPushButton(QStringLiteral("Apri nel browser"), this);
    bBrowser->setObjectName(QStringLiteral("bBrowser"));
    // Back and forward start disabled and then follow the browser's history through its
    // availability signals.
    bIndietro->setEnabled(false);
    bAvanti->setEnabled(false);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(bSommario);
    buttons->addWidget(bIndietro);
    buttons->addWidget(bAvanti);
    buttons->addStretch();
    buttons->addWidget(bBrowser);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(Browser);

    connect(bSommario, &QPushButton::clicked, this, &TfrmGuida::home);
    connect(bIndietro, &QPushButton::clicked, Browser, &QTextBrowser::backward);
    connect(bAvanti, &QPushButton::clicked, Browser, &QTextBrowser::forward);
    connect(Browser, &QTextBrowser::backwardAvailable, bIndietro, &QWidget::setEnabled);
    connect(Browser, &QTextBrowser::forwardAvailable, bAvanti, &QWidget::setEnabled);
    connect(Browser, &QTextBrowser::anchorClicked, this, &TfrmGuida::follow);
    connect(bBrowser, &QPushButton::clicked, this, [this] {
        QUrl page = Browser->source();
        // A relative source is made absolute against the index file's location before it leaves
        // the program.
        if (page.isRelative())
            page = QUrl::fromLocalFile(m_indexFile).resolved(page);
        ui().openUrl(page);
    });

    auto *esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(esc, &QShortcut::activated, this, &QWidget::close);

    resize(820, 640);
    // Loads the index page, so the window never opens empty.
    home();
}

void TfrmGuida::home()
{
    Browser->setSource(QUrl::fromLocalFile(m_indexFile));
}

void TfrmGuida::showSection(const QString &section)
{
    QUrl page = QUrl::fromLocalFile(m_indexFile);
    if (!section.isEmpty())
        page.setFragment(section);
    Browser->setSource(page);
    // The fragment is set on the URL and the anchor is scrolled to as well. For example, an empty
    // section loads the index from its top.
    if (!section.isEmpty())
        Browser->scrollToAnchor(section);
    // Focus goes to the text so that the keys scroll the page.
    Browser->setFocus(Qt::OtherFocusReason);
}

void TfrmGuida::follow(const QUrl &url)
{
    // Relative links are resolved against the page being shown, not against the index.
    const QUrl target = Browser->source().resolved(url);
    // A file URL or one without a scheme stays in this window; any other scheme goes out.
    if (target.isLocalFile() || target.scheme().isEmpty())
        Browser->setSource(target);
    else
        ui().openUrl(target);
}
