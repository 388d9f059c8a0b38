#include "applicants/gui/DateLineEdit.h"

#include "base/Ui.h"

#include <QFocusEvent>
#include <QTimer>
#include <QValidator>

namespace {

// Digits of a part of the masked text, -1 while not all of them are typed, -2 when it is empty.
int part(const QString &text, int from, int length)
{
    int value = 0, digits = 0;
    for (int i = from; i < from + length && i < text.size(); ++i) {
        if (text.at(i).isDigit()) {
            value = value * 10 + text.at(i).digitValue();
            ++digits;
        }
    }
    if (digits == 0)
        return -2;
    return digits == length ? value : -1;
}

// Every digit typed stays where it was typed: a date that does not exist (31/02) is said so when the
// field is left or the window saved, never mended by dropping a digit.
class DateValidator final : public QValidator
{
public:
    using QValidator::QValidator;
    State validate(QString &input, int &) const override
    {
        const bool empty = part(input, 0, 2) == -2 && part(input, 3, 2) == -2 && part(input, 6, 4) == -2;
        return empty || DateLineEdit::parse(input).isValid() ? Acceptable : Intermediate;
    }
};

} // namespace

DateLineEdit::DateLineEdit(QWidget *parent) : QLineEdit(parent)
{
    setInputMask(QStringLiteral("99/99/9999;_"));
    setValidator(new DateValidator(this));
    setMaximumWidth(fontMetrics().horizontalAdvance(QStringLiteral("00/00/00000")) + 16);
    connect(this, &QLineEdit::textEdited, this, &DateLineEdit::edited);
}

QDate DateLineEdit::parse(const QString &text)
{
    const int day = part(text, 0, 2), month = part(text, 3, 2), year = part(text, 6, 4);
    if (day <= 0 || month <= 0 || year <= 0)
        return {};
    return QDate(year, month, day);
}

QString DateLineEdit::problemOf(const QString &text)
{
    const int day = part(text, 0, 2), month = part(text, 3, 2), year = part(text, 6, 4);
    if (day == -2 && month == -2 && year == -2)
        return QString();
    if (day < 0 || month < 0 || year < 0)
        return QStringLiteral("%1 non è completa").arg(text);
    return parse(text).isValid() ? QString() : QStringLiteral("%1 non esiste").arg(text);
}

QString DateLineEdit::problem() const
{
    return problemOf(displayText());
}

void DateLineEdit::setDate(const QDate &date)
{
    m_date = date.isValid() ? date : QDate();
    setText(m_date.isValid() ? m_date.toString(QStringLiteral("dd/MM/yyyy")) : QString());
}

void DateLineEdit::edited()
{
    // text() drops the mask's blanks; the displayed text keeps every part in its place.
    const QString text = displayText();
    const QDate d = parse(text);
    const bool empty = part(text, 0, 2) == -2 && part(text, 3, 2) == -2 && part(text, 6, 4) == -2;
    if (d.isValid() || empty) {
        if (d != m_date) {
            m_date = d;
            emit dateEdited(m_date);
        }
    }
}

bool DateLineEdit::unfinished() const
{
    return !problem().isEmpty();
}

void DateLineEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    if (!unfinished() || event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason)
        return;
    if (!window()->isVisible()) {
        setDate(m_date);
        return;
    }
    // Left with a date half typed or one that does not exist: the clerk is told what is wrong with it,
    // as typed, and stays here, rather than finding the field silently back at its previous date.
    const QString what = problem();
    QTimer::singleShot(0, this, [this, what] {
        if (!isVisible() || !unfinished())
            return;
        ui().messageBox(QStringLiteral("Avviso"),
                        QStringLiteral("La data %1: correggerla, oppure cancellarla per non indicare alcuna data.").arg(what),
                        Ui::Icon::Warning);
        setFocus(Qt::OtherFocusReason);
    });
}

void DateLineEdit::toStartWhenEmpty()
{
    QString digits = text(); // the mask's blanks are left out
    digits.remove(QLatin1Char('/'));
    if (digits.isEmpty() && !hasSelectedText())
        setCursorPosition(0);
}

void DateLineEdit::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    toStartWhenEmpty();
}

void DateLineEdit::mousePressEvent(QMouseEvent *event)
{
    QLineEdit::mousePressEvent(event);
    toStartWhenEmpty();
}
