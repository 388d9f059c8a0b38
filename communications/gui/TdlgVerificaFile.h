#pragma once

#include "communications/TransmissionFileCheck.h"

#include <QDialog>
#include <QList>

class QLabel;
class Report;
class QPushButton;
class QStandardItemModel;
class QTableView;

// "Verifica file di trasmissione": any file in the transmission layout, made here or elsewhere, checked
// record by record; the problems in a grid (record, columns, field, severity, text) with a summary,
// printed with the template "verifica" and saved as a CSV list.
class TdlgVerificaFile : public QDialog
{
    Q_OBJECT
public:
    explicit TdlgVerificaFile(QWidget *parent = nullptr);

    // The page "Utilità" opens it.
    static void execute(QWidget *parent);

    // Checks the file against dm's municipalities and provision codes and shows the outcome.
    void check(const QString &path);
    QString summary() const;
    // The variables (ENTE, FILE, SOMMARIO) and rows (RECORD, COLONNE, CAMPO, GRAVITA, TESTO) of the
    // printout of the last check.
    void fillReport(Report &report) const;

    QTableView *grid = nullptr;
    QLabel *lSommario = nullptr;
    QPushButton *bScegli = nullptr;
    QPushButton *bStampa = nullptr;
    QPushButton *bSalva = nullptr;
    QPushButton *bChiudi = nullptr;

    // A grid of a badly broken file stays usable: the first problems only, the count in the summary.
    static constexpr int ShownProblems = 10000;

public slots:
    void Scegli();
    void Stampa();
    void Salva();

private:
    QStandardItemModel *m_model = nullptr;
    QList<TransmissionProblem> m_problems;
    QString m_summary;
    QString m_file;    // the checked file, as shown
    QString m_outcome; // its summary without the file's name
};
