#include "base/gui/ProgressBox.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QProgressDialog>
#include <algorithm>
#include <climits>

ProgressBox::ProgressBox(const QString &title, QWidget *parent)
    : m_dialog(std::make_unique<QProgressDialog>(title, QStringLiteral("Annulla"), 0, 0, parent))
{
    m_dialog->setObjectName(QStringLiteral("dlgAvanzamento"));
    m_dialog->setWindowTitle(title);
    m_dialog->setWindowModality(Qt::WindowModal);
    m_dialog->setMinimumDuration(MinimumDuration);
    m_dialog->setAutoReset(false);
    m_dialog->setAutoClose(false);
    // Wide enough for the title beside the title bar's buttons, and for the longest counts of the line
    // below it, so that neither is cut nor the box changes its width as the counts grow.
    const QFontMetrics fm(m_dialog->font());
    const int title_ = fm.horizontalAdvance(title) * 5 / 4 + 160;
    const int line = fm.horizontalAdvance(QStringLiteral("Lettura dei richiedenti: 1.000.000 di 1.000.000")) + 60;
    m_dialog->setMinimumWidth(std::max({title_, line, 420}));
}

ProgressBox::~ProgressBox() = default;

bool ProgressBox::step(const QString &what, qint64 done, qint64 total)
{
    // The bar counts in ints: large totals are scaled down to thousandths.
    const bool scaled = total > INT_MAX;
    const int max = scaled ? 1000 : int(std::max<qint64>(total, 0));
    const int value = scaled ? int(done * 1000 / total) : int(std::clamp<qint64>(done, 0, max));
    if (m_dialog->maximum() != max)
        m_dialog->setMaximum(max);
    if (m_dialog->labelText() != what)
        m_dialog->setLabelText(what);
    m_dialog->setValue(value);
    QCoreApplication::processEvents();
    return !m_dialog->wasCanceled();
}

bool ProgressBox::wasCanceled() const
{
    return m_dialog->wasCanceled();
}

void ProgressBox::close()
{
    m_dialog->reset();
    m_dialog->hide();
}
