#include "report/Report.h"
#include "report/ReportTable.h"

#include <QDate>

#include <gtest/gtest.h>

namespace {

QString kinds(const ReportTable &t)
{
    QString k;
    for (const ExportFile::Column &c : t.columns())
        k += c.kind == ExportFile::Kind::Date ? 'D' : c.kind == ExportFile::Kind::Number ? 'N' : 'T';
    return k;
}

// A row as "value:type|…", to compare kinds as well as values.
QString row(const ReportTable &t, int r)
{
    QStringList cells;
    for (const QVariant &v : t.row(r))
        cells << v.toString() + ':' + (v.isValid() ? v.metaType().name() : "-");
    return cells.join('|');
}

QStringList headings(const ReportTable &t)
{
    QStringList h;
    for (const ExportFile::Column &c : t.columns())
        h << c.heading;
    return h;
}

} // namespace

// The export follows the template's table: the last head row's texts as headings, one column per cell
// of the band in its order, a cell of several names and words as the text it prints, a cell of one
// field with the field's own value. Fields the band does not show are not exported.
TEST(ReportTable, ColumnsAreTheCellsOfTheBandUnderTheirHeadings)
{
    Report report("prova");
    report.setTemplateText("<html><body><table><thead><tr><th colspan=\"3\">Elenco</th></tr>"
                           "<tr><th>N.</th><th>Nome &amp; <i>sede</i></th><th>Nato il</th><th></th></tr></thead>"
                           "<!--RIGHE--><tr><td>{{RIGA}}</td><td><b>{{NOME}}</b> &amp; {{CAP}} ({{PROV}})</td>"
                           "<td>{{NASCITA|dd.MM.yy}}</td><td>{{ID}}</td></tr><!--/RIGHE--></table></body></html>");
    ReportData data({"ID", "NOME", "CAP", "PROV", "NASCITA"});
    data.addRow({11685, "ROSSI", "00100", "RM", QDate(1971, 3, 5)});
    data.addRow({11686, "=1+1", QVariant(), "MI", QVariant()});
    report.setData(std::move(data));

    const ReportTable t(report);
    EXPECT_EQ(headings(t), QStringList({"N.", "Nome & sede", "Nato il", "Colonna 4"}));
    EXPECT_EQ(kinds(t), "NTDN");
    EXPECT_EQ(row(t, 0).toStdString(), "1:int|ROSSI & 00100 (RM):QString|1971-03-05:QDate|11685:qlonglong");
    EXPECT_EQ(row(t, 1).toStdString(), "2:int|=1+1 & (MI):QString|:QString|11686:qlonglong");
}

// A template whose band is not a table row still exports: one column per name, headed by the name.
TEST(ReportTable, ABandOutsideATableGivesOneColumnPerName)
{
    Report report("prova");
    report.setTemplateText("<html><body><!--RIGHE--><p>{{NOME}} {{CAP}}</p><!--/RIGHE--></body></html>");
    ReportData data({"NOME", "CAP"});
    data.addRow({"ROSSI", "00100"});
    report.setData(std::move(data));
    const ReportTable t(report);
    EXPECT_EQ(headings(t), QStringList({"NOME", "CAP"}));
    EXPECT_EQ(row(t, 0).toStdString(), "ROSSI:QString|00100:QString");
}
