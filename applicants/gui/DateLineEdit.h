#pragma once

#include <QDate>
#include <QLineEdit>

// A date typed as GG/MM/AAAA through an input mask. Every digit stays as typed; a date that is not in
// the calendar (31/02/2025) or half typed is told as such ("31/02/2025 non esiste") when the field is
// left, and the focus stays; when the window goes it falls back to the last date the field held.
// Empty means no date: date() is then invalid, which the tables store as NULL. While empty it is
// typed from the mask's first position, however the field is entered (a click or the program's focus
// would leave the cursor elsewhere).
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
    // What is wrong with the date as typed: "31/02/2025 non esiste", "12/0_/____ non è completa", or
    // "" for a date or an empty field.
    QString problem() const;
    static QString problemOf(const QString &maskedText);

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
