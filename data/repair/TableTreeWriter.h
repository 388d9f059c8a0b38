#pragma once

#include <QFile>
#include <QString>

#include <utility>
#include <vector>

// Lays out a table's tree in a database file that the engine created with the table still empty and then
// closed: leaf pages taken whole from a file of the same page layout go after the file's last page, in key
// order; finish() adds the interior pages above them, puts the top one in the table's root page and
// records the file's new length in its header. Every page written carries its checksum. Nothing else may
// have the file open meanwhile. The layout is SQLite's documented file format.
class TableTreeWriter
{
public:
    // `pages`: the pages the file has now; `rootPage`: the table's root, an empty leaf.
    TableTreeWriter(const QString &path, quint32 pages, quint32 rootPage, int pageSize, int reserved);
    bool isOpen() const { return m_file.isOpen(); }
    // A leaf page of the table, whose highest key is `highestKey`; leaves come in rising key order.
    bool addLeaf(const unsigned char *page, qint64 highestKey);
    qsizetype leaves() const { return m_leaves.size(); }
    // False when the file could not be written.
    bool finish();

private:
    bool writePage(quint32 number, std::vector<unsigned char> &page);
    quint32 nextPage();

    QFile m_file;
    quint32 m_pages;
    quint32 m_root;
    int m_pageSize;
    int m_usable;
    std::vector<std::pair<quint32, qint64>> m_leaves; // page, highest key
};
