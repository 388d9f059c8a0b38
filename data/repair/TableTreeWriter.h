#pragma once

#include <QFile>
#include <QString>

class IndexEntries;

#include <utility>
#include <vector>

// Lays out a table's tree in a database file that the engine created with the table still empty and then
// closed: leaf pages taken whole from a file of the same page layout go after the file's last page, in key
// order; finish() adds the interior pages above them, puts the top one in the table's root page and
// records the file's new length in its header. An index's tree, laid out whole from its sorted entries,
// goes the same way. Every page written carries its checksum. Nothing else may have the file open
// meanwhile. The layout is SQLite's documented file format.
class TableTreeWriter
{
public:
    // `pages`: the pages the file has now; `rootPage`: the table's root, an empty leaf (0 when only indexes
    // are written).
    TableTreeWriter(const QString &path, quint32 pages, quint32 rootPage, int pageSize, int reserved);
    bool isOpen() const { return m_file.isOpen(); }
    // A leaf page of the table, whose highest key is `highestKey`; leaves come in rising key order.
    // `sealed`: the page carries its right checksum already.
    bool addLeaf(const unsigned char *page, qint64 highestKey, bool sealed = false);
    qsizetype leaves() const { return m_leaves.size(); }
    // True when every entry lies whole on its page, as addIndex lays them out.
    bool indexFits(const IndexEntries &entries) const;
    // The tree of an index whose root, `rootPage`, is an empty leaf: filled pages from the lowest entry
    // up, each level's pages parted by the entry that goes up to the level above.
    bool addIndex(quint32 rootPage, const IndexEntries &entries);
    // False when the file could not be written.
    bool finish();

private:
    bool writePage(quint32 number, std::vector<unsigned char> &page);
    bool put(quint32 number, const unsigned char *page);
    bool writeGathered();
    quint32 nextPage();

    QFile m_file;
    quint32 m_pages;
    quint32 m_root;
    int m_pageSize;
    int m_usable;
    std::vector<std::pair<quint32, qint64>> m_leaves; // page, highest key
    std::vector<unsigned char> m_gathered;            // pages not written yet, following one another
    quint32 m_gatheredFirst = 0;                      // the first of them
};
