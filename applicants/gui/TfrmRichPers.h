#pragma once

#include <QDialog>
#include <functional>

class ApplicantFindBox;
class QString;
struct PagedListing;
class QPushButton;
class QTableView;
class RegisterModel;

// "Anagrafica Richiedenti": every applicant, both kinds, by codice fiscale, with "Nuovo", "Modifica ",
// "Elimina", "Stampa" and "Uscita". The list's current row is dm->ttRICHIEDENTI's current row.
class TfrmRichPers : public QDialog
{
    Q_OBJECT
public:
    // "Stampa" runs PrintRichiedenti on what the grid lists (its listing and the find box's text), which the
    // printout wires here once at start-up; until then the button is disabled.
    static std::function<void(QWidget *parent, const PagedListing &shown, const QString &filter)> &printHandler();

    explicit TfrmRichPers(QWidget *parent = nullptr);

    QTableView *grid() const { return m_grid; }
    ApplicantFindBox *findBox() const { return m_trova; }
    RegisterModel *model() const { return m_model; }

public slots:
    void nuovo();
    void modifica();
    void elimina();
    void stampa();
    // "Esporta": the rows the grid lists, for the spreadsheet.
    void esporta();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void currentRowChanged();
    void followCursor();
    // "Nuovo" (insert) and "Modifica ": the applicant's dialog on a new row or on the current one.
    void runApplicantDialog(bool insert);
    void backToGrid();
    void updateButtons();

    RegisterModel *m_model = nullptr;
    QTableView *m_grid = nullptr;
    ApplicantFindBox *m_trova = nullptr;
    QPushButton *m_nuovo = nullptr;
    QPushButton *m_modifica = nullptr;
    QPushButton *m_elimina = nullptr;
    QPushButton *m_stampa = nullptr;
};
