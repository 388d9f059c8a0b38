#pragma once

#include <QFile>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariantList>

#include <algorithm>
#include <functional>
#include <limits>
#include <list>
#include <vector>

struct TableDef;
struct sqlite3_stmt;
enum class FieldType;

// How a value is stored: SQLite's storage classes.
enum class Stored { Null, Integer, Real, Text, Blob };

// One value as a record holds it: an integer's value, or a text's UTF-8 bytes where they lie. Without
// initialisers, so that an array of them costs nothing until filled; StoredValue{} is NULL.
struct StoredValue
{
    Stored stored;
    qint64 integer;
    const char *text;
    qsizetype size;
};

// True when a stored value could have been written by the program into a column of this type: an
// integer in an integer column, a text that Windows-1252 holds (valid UTF-8, no control characters but
// tab and line ends) in a text column, YYYY-MM-DD of a real day in a date column, NULL anywhere but the
// auto-increment key. `text` and `size` are the UTF-8 bytes of a text.
bool valueFits(FieldType type, Stored stored, const char *text = nullptr, qsizetype size = 0);

// True when the values (one per column of the table, in order) could have been written by the program:
// integers in integer columns, texts that Windows-1252 holds in text columns, dates as YYYY-MM-DD, the
// auto-increment key equal to the row's key. A row that fails is garbled and is never kept.
bool rowFitsTable(const TableDef &table, qint64 key, const QVariantList &values);

// Reads a table file page by page as the SQLite file format lays it out, without the engine, for a file
// whose tree the engine can no longer walk: every table leaf page that parses gives the records that
// parse whole (overflow chains included) and fit the table's columns. Pages of the other trees of the
// file (the schema, sqlite_sequence, the indexes) and the pages of the freelist are left out when the
// file still tells which they are.
class PageReader
{
public:
    // What the file proves of a row. Sound: its page is consistent (its cells fill it exactly, its keys
    // rise) and lies where the tree, or the gap the damaged part of the tree left, puts it. ToCheck: its
    // page is damaged but the key lies where it belongs; the values may be altered. Misplaced: its page is
    // damaged and the key lies outside where the page belongs or breaks the order of its neighbours, so it
    // is most likely altered itself.
    enum class Verdict { Sound, ToCheck, Misplaced };
    using KnownKey = std::function<bool(qint64 key)>;
    using Row = std::function<void(qint64 key, const QVariantList &values, Verdict verdict)>;
    // A record of a sound page, its values not decoded: bindSound binds them to a statement's parameters.
    struct Record
    {
        const char *payload;
        const qint64 *types;   // the serial type of each value
        const qint64 *offsets; // where each value begins in the payload
        int count;             // of values
        bool onPage;           // the payload lies whole on its page, where it stays while the reader lives
    };
    using SoundRow = std::function<void(qint64 key, const Record &record)>;
    // Binds the record's values, the key standing for the auto-increment column, from parameter `first` on;
    // returns the number of parameters bound. Texts that lie on their page are bound without a copy, so the
    // statement may be stepped any time while the reader lives.
    int bindSound(sqlite3_stmt *statement, int first, qint64 key, const Record &record) const;
    // The value of the table's column `field` in the record: the key for the auto-increment column, NULL for
    // a column added after the record was written.
    StoredValue value(qint64 key, const Record &record, int field) const;

    PageReader(const QString &path, const TableDef &table);
    ~PageReader();
    PageReader(const PageReader &) = delete;
    PageReader &operator=(const PageReader &) = delete;

    bool isOpen() const { return m_data != nullptr; }
    bool headerRead() const { return m_headerRead; } // false: the default page size was assumed
    bool freelistRead() const { return m_freelistRead; }
    int pageSize() const { return m_pageSize; }
    // The file's pages carry checksums; pages that do not match them are damaged, except those that a
    // single flipped bit explains, which are read as they were written.
    bool hasChecksums() const { return m_checksums; }
    // Each page is checked when first read; the pages of the indexes' trees, which the repair lays out anew,
    // are read as they lie, unchecked. Of the pages checked so far: those put right, those damaged.
    int pagesPutRight() const { return m_corrected; }
    // The page handed over lies in the file as written, its checksum matching it.
    bool asWritten(const unsigned char *page) const;
    int damagedPages() const { return int(std::count(m_damaged.begin(), m_damaged.end(), true)); }

    // Calls `row` for each record: first every record of a sound page whose key `known` does not hold yet
    // (the leaf pages of the table's tree in key order, then the leaf pages no intact tree page leads to, in
    // file order), then every record of the damaged pages, with its verdict, whatever `known` says. `known`
    // must answer for the keys already passed to `row` too.
    void scan(const KnownKey &known, const Row &row, const std::function<void(int percent)> &progress = {});
    // The same, with the rows of the sound pages handed over undecoded, which is quicker.
    void scan(const KnownKey &known, const SoundRow &sound, const Row &row, const std::function<void(int percent)> &progress = {});
    // The same, with the sound leaves of the table's tree whose records all lie on the page handed over
    // whole first, in key order, before any record: `page` returns true when it takes the page's rows so,
    // and they are then not handed over one by one; `taken` then gets each record of the page taken, in
    // key order. `treeRead` is called after the last of them.
    using SoundPage = std::function<bool(const unsigned char *page, const QList<qint64> &keys)>;
    struct Handlers
    {
        KnownKey known;
        SoundPage page;
        SoundRow taken;
        std::function<void()> treeRead;
        SoundRow sound;
        Row row;
        std::function<void(int percent)> progress;
    };
    void scan(const Handlers &handlers);

    // The table's last AUTOINCREMENT key written in the file's sqlite_sequence (-1 when it cannot be read),
    // and, after scan, the highest key the intact pages of the table name.
    qint64 sequence() const { return m_sequence; }
    qint64 highestKey() const { return m_highestKey; }

    // After scan: an estimate of the rows the file held that `known` does not hold: cells of the table's
    // leaf pages that could not be read, and the rows of the pages lost, reckoned from the gaps in the keys
    // and bounded by what the lost pages could have held. -1 when rows may be missing but the file tells
    // too little to say how many.
    qint64 missingRows(const KnownKey &known) const;

    // After scan: the table's leaf pages and the keys of the records they hold.
    QMap<quint32, QList<qint64>> leafKeys() const;

private:
    enum class State : unsigned char { Unknown, Free, Other, OurInterior, OurLeaf, Overflow };
    struct Leaf
    {
        quint32 page = 0;
        int cells = 0;
        QList<qint64> keys;     // of the records that parse and fit
        QList<qint64> rejected; // keys of cells that do not; 0 when the key itself could not be read
        bool reachable = false;
        bool consistent = false; // cells that fill the page exactly, all read, keys rising
        qint64 low = 0;          // the keys the page may hold: (low, high]
        qint64 high = std::numeric_limits<qint64>::max();
        bool placed = false; // low and high come from the tree or from a gap of it
        bool sound = false;
        bool emitted = false; // its rows were handed over as it was inspected
        bool local = true;    // none of its records continues on overflow pages
    };
    // The records of the leaf inspected last that parse and fit, kept to be handed over without reading
    // them again.
    struct Cells
    {
        struct Cell
        {
            qint64 rowid;
            const char *payload;
            bool onPage;
            size_t first; // of its values in types and offsets
            int count;
        };
        std::vector<Cell> cells;
        std::vector<qint64> types, offsets;
        std::list<QByteArray> spilled; // the payloads that continue on overflow pages, put together
        void clear()
        {
            cells.clear();
            types.clear();
            offsets.clear();
            spilled.clear();
        }
    };
    struct Range
    {
        qint64 low, high; // (low, high]
    };
    struct Interior
    {
        quint32 page = 0;
        std::vector<quint32> children;
        std::vector<qint64> dividers; // of a table's interior page: the highest key under each child but the last
        qint64 highestDivider = 0;
    };

    const unsigned char *page(quint32 number) const;
    void readHeader(const unsigned char *header);
    bool isDamaged(quint32 number) const
    {
        if (number >= m_damaged.size())
            return false;
        check(number);
        return m_damaged[number];
    }
    void check(quint32 number) const;
    int headerOffset(quint32 number) const { return number == 1 ? 100 : 0; }
    bool btreeHeader(quint32 number, unsigned char *type, int *cells) const;
    bool readCell(quint32 number, int index, QByteArray *out, qint64 *rowid, std::vector<quint32> *overflow) const;
    bool interiorChildren(quint32 number, Interior *out) const;
    void readFreelist();
    void readSchema();
    void claimTree(quint32 root, bool table, const std::function<void(quint32 leaf)> &leaf);
    void walkOurTree(quint32 number, std::vector<quint32> *leaves, QHash<quint32, Range> *ranges);
    bool looksLikeFreelistTrunk(quint32 number) const;
    bool decodeRecord(const QByteArray &payload, qint64 rowid, bool decode, QVariantList *values) const;
    Leaf inspectLeaf(quint32 number, bool reachable, Cells *keep = nullptr);
    bool spaceAccounted(quint32 number) const;
    void emitLeaf(const Leaf &leaf, const KnownKey &known, const SoundRow &sound, const Row &row);
    void emitCells(const Cells &cells, const KnownKey &known, const SoundRow &sound) const;

    const TableDef &m_table;
    QFile m_file;
    const unsigned char *m_data = nullptr;
    qint64 m_size = 0;
    int m_pageSize = 4096;
    int m_usable = 4096;
    bool m_headerRead = false;
    bool m_checksums = false;
    // Filled as the pages are checked.
    mutable int m_corrected = 0;
    mutable std::vector<char> m_checked;                // of each page
    mutable std::vector<char> m_putRight;               // of each page: its checksum did not match, a bit flipped
    mutable std::vector<const unsigned char *> m_where; // of each page: its bytes in the file, or its put-right copy
    mutable std::vector<bool> m_damaged;                // of each page: its checksum fails
    mutable std::list<QByteArray> m_copies;
    bool m_unchecked = false; // pages are read as they lie (the indexes' trees)
    bool m_freelistRead = false;
    bool m_endKnown = false; // the header gives the number of pages the file should have
    quint32 m_pages = 0;     // pages the database should have
    quint32 m_filePages = 0; // whole pages present in the file
    quint32 m_root = 0;      // the table's root page, 0 when the schema does not tell
    std::vector<quint32> m_otherRoots;
    std::vector<State> m_state;
    std::vector<quint32> m_parent; // of each page, the intact interior page that names it, 0 when none
    QList<Leaf> m_leaves;
    QList<Interior> m_interiors;       // the table's own interior pages
    QHash<quint32, int> m_holesBefore; // of each leaf reached along the tree, unreadable pages met before it
    int m_holesInTree = 0;
    QList<Range> m_gaps; // key ranges of the tree's pages that could not be read
    qint64 m_sequence = -1;
    qint64 m_highestKey = 0;
    mutable std::vector<qint64> m_types, m_offsets; // scratch of decodeRecord
    std::vector<FieldType> m_fieldTypes;            // of the table's columns
    int m_leastFields = 0;                          // a record has at least these (the columns of the first layout)
    Cells m_cells;
};
