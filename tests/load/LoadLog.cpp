/*
 * Turns a LoadLine into one tab-separated line of 18 fields and back, and reads a whole log into
 * LoadLines. format writes the fields in a fixed order that parse reads by position, so the two
 * orders must change together. Free text is flattened first, so that no tab or line break inside a
 * field can split the line or shift the fields. read keeps only the lines that parse accepts.
 */
#include "tests/load/LoadLog.h"

#include <QFile>
#include <QTextStream>

namespace {
// CRLF is replaced before lone CR and LF, so "a\r\nb" becomes "a / b" and not "a /  / b"; tabs
// become spaces so they cannot add a field.
QString flat(QString s)
{
    s.replace(QLatin1Char('\t'), QLatin1Char(' '));
    s.replace(QLatin1String("\r\n"), QLatin1String(" / "));
    s.replace(QLatin1Char('\r'), QLatin1String(" / "));
    s.replace(QLatin1Char('\n'), QLatin1String(" / "));
    return s;
}
} // namespace

QString LoadLine::format() const
{
    // Field order here is the index order parse relies on, from 0 (start) to 17 (text).
    return QStringList{QString::number(start),
                       QString::number(end),
                       QString::number(clerk),
                       QString::number(run),
                       QString::number(seq),
                       op,
                       outcome,
                       QString::number(totalMs, 'f', 2),
                       QString::number(saveMs, 'f', 2),
                       table,
                       QString::number(key),
                       QString::number(denuncia),
                       flat(marker),
                       QString::number(count),
                       QString::number(applicant),
                       QString::number(openAt),
                       QString::number(saveAt),
                       flat(text)}
        .join(QLatin1Char('\t'));
}

bool LoadLine::parse(const QString &line, LoadLine *out)
{
    const QStringList f = line.split(QLatin1Char('\t'));
    // A line cut short by a kill has fewer than 18 fields and is rejected here.
    if (f.size() != 18)
        return false;
    LoadLine l;
    // Only the start field's conversion sets ok; the other numeric fields that fail to convert
    // become 0 and the line is still accepted.
    bool ok = true;
    l.start = f[0].toLongLong(&ok);
    l.end = f[1].toLongLong();
    l.clerk = f[2].toInt();
    l.run = f[3].toInt();
    l.seq = f[4].toInt();
    l.op = f[5];
    l.outcome = f[6];
    l.totalMs = f[7].toDouble();
    l.saveMs = f[8].toDouble();
    l.table = f[9];
    l.key = f[10].toLongLong();
    l.denuncia = f[11].toLongLong();
    l.marker = f[12];
    l.count = f[13].toInt();
    l.applicant = f[14].toLongLong();
    l.openAt = f[15].toLongLong();
    l.saveAt = f[16].toLongLong();
    l.text = f[17];
    *out = l;
    return ok;
}

QList<LoadLine> LoadLine::read(const QString &path)
{
    QList<LoadLine> lines;
    QFile f(path);
    // An absent or unreadable log gives an empty list rather than an error.
    if (!f.open(QIODevice::ReadOnly))
        return lines;
    QTextStream in(&f);
    // UTF-8, the encoding the clerk uses when it writes each line.
    in.setEncoding(QStringConverter::Utf8);
    // A line cut by the kill has fewer fields and is left out.
    for (QString s; in.readLineInto(&s);) {
        LoadLine l;
        if (LoadLine::parse(s, &l))
            lines << l;
    }
    return lines;
}
