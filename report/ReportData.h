#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

// The data set of a report: named fields and rows of values in that order. Values are texts, whole
// numbers, dates, numbers with decimals or yes/no (an invalid or null value prints as an empty text).
//
// Rows are kept packed in one buffer (a tag byte and the value's bytes, texts as UTF-8), so that the
// register of a large municipality fits in memory many times over; a value is unpacked when it is read.
class ReportData
{
public:
    ReportData() = default;
    explicit ReportData(const QStringList &fields) : m_fields(fields) {}

    const QStringList &fields() const { return m_fields; }
    // Without regard to case; -1 when unknown.
    int fieldIndex(const QString &name) const;

    void reserve(int rows) { m_starts.reserve(rows); }
    // Missing trailing values read as null; values beyond the fields are dropped.
    void addRow(const QVariantList &values);
    int rowCount() const { return int(m_starts.size()); }
    bool isEmpty() const { return m_starts.isEmpty(); }
    QVariant value(int row, int field) const;
    QVariant value(int row, const QString &field) const { return value(row, fieldIndex(field)); }

private:
    QStringList m_fields;
    QByteArray m_bytes;
    QList<qsizetype> m_starts;
};
