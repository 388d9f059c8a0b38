#pragma once

#include <QLineEdit>

class QAbstractItemView;

// The find box above an applicant list: what is typed (upper case, as the dialogs store names and
// codes) filters the list at each key, by the start of the surname or denomination, or of the codice
// fiscale or partita IVA. The arrows and page keys move in the list without leaving the box, Enter
// asks for the current row (`activated`), and letters typed in the list come here, so that a clerk
// finds an applicant by typing wherever the focus stands.
class ApplicantFindBox : public QLineEdit
{
    Q_OBJECT
public:
    ApplicantFindBox(QAbstractItemView *list, QWidget *parent = nullptr);

signals:
    void filterChanged(const QString &text);
    void activated(); // Enter

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAbstractItemView *m_list;
};
