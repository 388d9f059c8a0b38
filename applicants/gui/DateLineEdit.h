#pragma once

#include <QDate>
#include <QLineEdit>

// A date typed as GG/MM/AAAA through an input mask. A keystroke that cannot lead to a calendar date
// (day 32, month 13, 30 February) is refused where it is typed. Empty means no date: date() is then
// invalid, which the tables store as NULL. Leaving the field with a date half typed restores the
// last date it held only when the window goes; otherwise the clerk is told and the focus stays. While empty it is typed from the mask's
// first position, however the field is entered (a click or the program's focus would leave the cursor elsewhere).
class DateLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit DateLineEdit(QWidget *parent = nullptr);

    QDate date() const { return m_date; }
    void setDate(const QDate &date);

    // The date of a text laid out by the mask; invalid when empty or incomplete.
    static QDate parse(const QString &text);
    // Something is typed that is not yet a whole date (nor empty).
    bool unfinished() const;

signals:
    // The user typed a whole date or emptied the field.
    void dateEdited(const QDate &date);

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void edited();
    void toStartWhenEmpty();
    QDate m_date;
};
