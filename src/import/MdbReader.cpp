// The Access reader on Debian's libmdb (mdbtools 1.0).

#include "AccessReader.h"

#include "engines/DbError.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <glib.h>  // before mdbtools.h, which uses it without including it in C++
#include <mdbtools.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <unistd.h>

namespace AccessImport {

namespace {

// Large enough for most memos; a memo that fills its buffer is read again with a larger one,
// up to the limit.
constexpr size_t kInitialBindSize = 256 * 1024;
// Growth stops here. Starting from 256 KiB, each step multiplies by four, so the sizes tried are
// 256 KiB, 1, 4, 16, 64 and 256 MiB, and the fifth step lands exactly on the limit.
constexpr size_t kLargestBindSize = size_t(256) << 20;
constexpr size_t kOtherColumnBuffer = 64 * 1024;

// libmdb reports trouble only by printing to standard error. While it works, standard error
// goes to a file of our own, so that what it printed becomes a problem of the import.
class LibraryMessages
{
public:
    LibraryMessages() : m_file(std::tmpfile()) { }
    ~LibraryMessages()
    {
        if (m_file)
            std::fclose(m_file);
    }
    void startCapture()
    {
        if (!m_file || m_saved >= 0)
            return;
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        if (m_saved >= 0)
            ::dup2(::fileno(m_file), STDERR_FILENO);
    }
    void stopCapture()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }
    // Lines printed since the last call.
    QStringList take()
    {
        QStringList lines;
        if (!m_file)
            return lines;
        std::fflush(m_file);
        const long end = std::ftell(m_file);
        if (end <= m_read)
            return lines;
        QByteArray bytes(int(end - m_read), '\0');
        std::fseek(m_file, m_read, SEEK_SET);
        const size_t got = std::fread(bytes.data(), 1, size_t(bytes.size()), m_file);
        bytes.truncate(int(got));
        std::fseek(m_file, 0, SEEK_END);
        m_read = end;
        for (const QByteArray &line : bytes.split('\n'))
            if (!line.trimmed().isEmpty())
                lines << QString::fromUtf8(line.trimmed());
        return lines;
    }

private:
    FILE *m_file;
    int m_saved = -1;
    long m_read = 0;
};

// Holds the redirection for one scope, and ends it when an exception leaves the scope. Captures
// are not counted: an inner one would restore standard error while the outer one still runs, so
// keep their scopes apart and short.
class Capture
{
public:
    explicit Capture(LibraryMessages &messages) : m_messages(messages) { m_messages.startCapture(); }
    ~Capture() { m_messages.stopCapture(); }

private:
    LibraryMessages &m_messages;
};

ColumnType columnType(int mdbType)
{
    switch (mdbType) {
    case MDB_BOOL:
        return ColumnType::Boolean;
    case MDB_BYTE:
        return ColumnType::Byte;
    case MDB_INT:
        return ColumnType::Integer;
    case MDB_LONGINT:
        return ColumnType::LongInteger;
    case MDB_MONEY:
        return ColumnType::Currency;
    case MDB_FLOAT:
        return ColumnType::Single;
    case MDB_DOUBLE:
        return ColumnType::Double;
    case MDB_DATETIME:
        return ColumnType::DateTime;
    case MDB_BINARY:
        return ColumnType::Binary;
    case MDB_TEXT:
        return ColumnType::Text;
    case MDB_OLE:
        return ColumnType::Ole;
    case MDB_MEMO:
        return ColumnType::Memo;
    case MDB_REPID:
        return ColumnType::ReplicationId;
    case MDB_NUMERIC:
        return ColumnType::Numeric;
    default:
        return ColumnType::Unsupported;
    }
}

// Takes over a string allocated by GLib: it is copied, then released with g_free, so the caller
// must not use the pointer again. Null gives an empty string.
QString takeGString(char *text)
{
    const QString s = QString::fromUtf8(text ? text : "");
    g_free(text);
    return s;
}

class MdbReader : public Reader
{
public:
    MdbReader(const QString &path, const QString &codePage)
    {
        const QByteArray name = QFile::encodeName(QFileInfo(path).absoluteFilePath());
        {
            Capture capture(m_messages);
            m_mdb = mdb_open(name.constData(), MDB_NOFLAGS);
        }
        if (!m_mdb)
            throw DbError(DbError::Kind::NotConnected,
                          QStringLiteral("无法读取 Access 文件“%1”:%2")
                              .arg(path, problemText(QStringLiteral("文件已损坏或不是 Access 文件"))));
        if (m_mdb->f->jet_version != MDB_VER_JET3 && m_mdb->f->jet_version != MDB_VER_JET4) {
            mdb_close(m_mdb);
            m_mdb = nullptr;
            throw DbError(DbError::Kind::Other,
                          QStringLiteral("“%1”是 Access 2007 或更新版本的文件,只能转换 Access 97 至 2003 的文件(Jet "
                                         "3、Jet 4)。请先在 Access 中另存为 2002-2003 格式。")
                              .arg(path));
        }
        // Only a Jet 3 file has a code page; on Jet 4 the conversion is UCS-2 and must stay.
        if (m_mdb->f->jet_version == MDB_VER_JET3 && !codePage.isEmpty())
            useCodePage(codePage);
        bool catalogRead = false;
        {
            Capture capture(m_messages);
            catalogRead = mdb_read_catalog(m_mdb, MDB_ANY) != nullptr;
        }
        if (!catalogRead) {
            mdb_close(m_mdb);
            m_mdb = nullptr;
            throw DbError(DbError::Kind::Other,
                          QStringLiteral("无法读取 Access 文件“%1”的表目录:%2")
                              .arg(path, problemText(QStringLiteral("文件已损坏"))));
        }
        // Only now: a bind size set before the catalog is read overflows the library's buffers.
        setBindSize(kInitialBindSize);
        checkPagesAndCatalogue(path);
        checkEveryTableIsCatalogued(path);
    }

    // The table definition goes first, while the handle it was read through is still open.
    ~MdbReader() override
    {
        closeTable();
        if (m_mdb)
            mdb_close(m_mdb);
    }

    int jetVersion() const override { return m_mdb->f->jet_version == MDB_VER_JET3 ? 3 : 4; }
    int headerCodePage() const override { return m_mdb->f->jet_version == MDB_VER_JET3 ? int(m_mdb->f->code_page) : 0; }

    std::vector<Table> tables() override
    {
        std::vector<Table> result;
        QSet<QString> names;
        for (MdbCatalogEntry *entry : catalogue()) {
            if (entry->object_type != MDB_TABLE)
                continue;
            const QString name = QString::fromUtf8(entry->object_name);
            if (!mdb_is_user_table(entry)) {
                if (!isAccessOwnTable(name))
                    m_problems << QStringLiteral(
                                      "表目录把表“%1”记为系统表,而它不是 Access 自己的表:表目录已损坏,这张表读不到")
                                      .arg(name);
                continue;
            }
            if (isAccessSystemTable(name)) {
                m_problems << QStringLiteral("表目录没有把 Access 的系统表“%1”记为系统表:表目录已损坏").arg(name);
                continue;
            }
            // Access never gives two tables one name: a damaged directory row does, and the
            // second one could not be read by its name.
            if (names.contains(name.toLower())) {
                m_problems << QStringLiteral("表目录中有两张表都叫“%1”:表目录已损坏").arg(name);
                continue;
            }
            names.insert(name.toLower());
            if (qint64(entry->table_pg) >= m_pages) {
                m_problems << QStringLiteral("表“%1”的定义在第 %2 页,文件只有 %3 页")
                                  .arg(name)
                                  .arg(entry->table_pg)
                                  .arg(m_pages);
                continue;
            }
            Capture capture(m_messages);
            MdbTableDef *def = mdb_read_table(entry);
            if (!def) {
                m_problems << QStringLiteral("无法读取表“%1”的定义").arg(name);
                continue;
            }
            if (!mdb_read_columns(def) || !def->columns || def->columns->len < def->num_cols) {
                m_problems << QStringLiteral("无法读取表“%1”的列").arg(name);
                mdb_free_tabledef(def);
                continue;
            }
            checkDataPages(name, def);
            checkColumnLayout(name, def);
            Table table;
            table.name = QString::fromUtf8(entry->object_name);
            table.definitionRowCount = def->num_rows;
            for (unsigned c = 0; c < def->num_cols; ++c) {
                auto *col = static_cast<MdbColumn *>(g_ptr_array_index(def->columns, c));
                table.columns.push_back({QString::fromUtf8(col->name), columnType(col->col_type), col->col_size});
            }
            mdb_free_tabledef(def);
            result.push_back(std::move(table));
        }
        return result;
    }

    std::vector<LinkedTable> linkedTables() override
    {
        std::vector<LinkedTable> linked;
        try {
            beginRows(QStringLiteral("MSysObjects"));
        } catch (const DbError &) {
            return linked;  // told as a problem of the catalogue
        }
        auto columnOf = [this](const char *name) {
            for (unsigned c = 0; c < m_table->num_cols; ++c)
                if (std::strcmp(static_cast<MdbColumn *>(g_ptr_array_index(m_table->columns, c))->name, name) == 0)
                    return int(c);
            return -1;
        };
        const int name = columnOf("Name"), type = columnOf("Type"), database = columnOf("Database"),
                  foreign = columnOf("ForeignName"), connect = columnOf("Connect");
        Row row;
        while (name >= 0 && type >= 0 && nextRow(row)) {
            const qint64 kind = row[size_t(type)].toLongLong();
            // 6: a table of another Access file; 4: a table reached through ODBC.
            if (kind != 6 && kind != 4)
                continue;
            QString link;
            if (kind == 6 && database >= 0)
                link = QStringLiteral("%1 中的表 %2")
                           .arg(row[size_t(database)].toString(),
                                foreign >= 0 ? row[size_t(foreign)].toString() : QString());
            else if (connect >= 0)
                link = row[size_t(connect)].toString()
                    + (foreign >= 0 ? QStringLiteral(" 中的表 ") + row[size_t(foreign)].toString() : QString());
            linked.push_back({row[size_t(name)].toString(), link});
        }
        closeTable();
        return linked;
    }

    void beginRows(const QString &name) override
    {
        closeTable();
        for (MdbCatalogEntry *entry : catalogue()) {
            if (entry->object_type == MDB_TABLE && QString::fromUtf8(entry->object_name) == name) {
                Capture capture(m_messages);
                m_table = mdb_read_table(entry);
                break;
            }
        }
        if (!m_table)
            throw DbError(DbError::Kind::Other, QStringLiteral("Access 文件中没有表“%1”。").arg(name));
        m_tableName = name;
        {
            Capture capture(m_messages);
            if (!mdb_read_columns(m_table) || !m_table->columns || m_table->columns->len < m_table->num_cols) {
                closeTable();
                throw DbError(DbError::Kind::Other, QStringLiteral("无法读取表“%1”的列。").arg(name));
            }
            mdb_rewind_table(m_table);
        }
        bindColumns();
    }

    // Fetching fills the bound buffers with the text and leaves the row's page in the handle. The
    // memos are then checked for cuts, the row is split into fields, and valueOf() turns each
    // field into a value. False means that no table is open or no row is left.
    bool nextRow(Row &row) override
    {
        if (!m_table)
            return false;
        {
            Capture capture(m_messages);
            if (!mdb_fetch_row(m_table))
                return false;
        }
        ++m_rowNumber;
        readAgainWhileCut();
        // Starts with all nulls, so a row that cannot be split still comes out at full width. It
        // counts as a row and is reported, and reading goes on with the next one.
        row.assign(m_table->num_cols, QVariant());
        std::vector<MdbField> fields(m_table->num_cols);
        if (!crackCurrentRow(fields)) {
            m_problems << QStringLiteral("表“%1”第 %2 行无法分解").arg(m_tableName).arg(m_rowNumber);
            return true;
        }
        for (unsigned i = 0; i < m_table->num_cols; ++i) {
            const MdbField &field = fields[i];
            auto *col = static_cast<MdbColumn *>(g_ptr_array_index(m_table->columns, field.colnum));
            // Values are placed by the field's own column number and not by its position in
            // `fields`, so each one lands under its column.
            row[size_t(field.colnum)] = valueOf(col, field, size_t(field.colnum));
        }
        return true;
    }

    // Hands over the problems gathered since the last call and forgets them, so each is reported
    // once. The reader's own come first, then the lines the library printed.
    QStringList takeProblems() override
    {
        QStringList problems = m_problems;
        m_problems.clear();
        for (const QString &line : m_messages.take())
            problems << QStringLiteral("读取库报告:%1").arg(line);
        return problems;
    }

private:
    std::vector<MdbCatalogEntry *> catalogue() const
    {
        std::vector<MdbCatalogEntry *> entries;
        if (!m_mdb->catalog)
            return entries;
        for (unsigned i = 0; i < m_mdb->num_catalog && i < m_mdb->catalog->len; ++i)
            if (auto *entry = static_cast<MdbCatalogEntry *>(g_ptr_array_index(m_mdb->catalog, i)))
                entries.push_back(entry);
        return entries;
    }

    // The tables Access keeps for itself, which the directory flags as system tables: the
    // MSys… tables, those of its multi-valued fields (f_ and a GUID's 32 hex digits) and its
    // temporary ones (~…). A table of another name flagged so is one whose flags were damaged.
    static bool isAccessOwnTable(const QString &name)
    {
        static const QRegularExpression own(QStringLiteral("^(MSys|~|f_[0-9A-Fa-f]{32})"),
                                            QRegularExpression::CaseInsensitiveOption);
        return own.match(name).hasMatch();
    }

    // The system tables Access makes in every file, or in the files of one version.
    static bool isAccessSystemTable(const QString &name)
    {
        static const QSet<QString> names{QStringLiteral("MSysObjects"),
                                         QStringLiteral("MSysACEs"),
                                         QStringLiteral("MSysQueries"),
                                         QStringLiteral("MSysRelationships"),
                                         QStringLiteral("MSysAccessObjects"),
                                         QStringLiteral("MSysAccessStorage"),
                                         QStringLiteral("MSysAccessXML"),
                                         QStringLiteral("MSysIMEXSpecs"),
                                         QStringLiteral("MSysIMEXColumns"),
                                         QStringLiteral("MSysModules"),
                                         QStringLiteral("MSysModules2"),
                                         QStringLiteral("MSysNameMap"),
                                         QStringLiteral("MSysNavPaneGroups"),
                                         QStringLiteral("MSysNavPaneGroupCategories"),
                                         QStringLiteral("MSysNavPaneGroupToObjects"),
                                         QStringLiteral("MSysNavPaneObjectIDs"),
                                         QStringLiteral("MSysComplexColumns"),
                                         QStringLiteral("MSysResources"),
                                         QStringLiteral("MSysDb")};
        return names.contains(name);
    }

    // A file cut short, or a catalogue that lost some of its rows, reads without a word from
    // the library: the file's size must be whole pages, and the catalogue must hold as many
    // objects as its table definition counts.
    void checkPagesAndCatalogue(const QString &path)
    {
        const qint64 size = QFileInfo(path).size();
        const qint64 pageSize = qint64(m_mdb->fmt->pg_size);
        m_pages = pageSize > 0 ? size / pageSize : 0;
        if (pageSize <= 0 || size % pageSize != 0)
            m_problems << QStringLiteral("文件大小 %1 字节不是整页(每页 %2 字节):文件不完整").arg(size).arg(pageSize);
        checkPageCount();
        MdbCatalogEntry objects{};
        objects.mdb = m_mdb;
        objects.object_type = MDB_TABLE;
        objects.table_pg = 2;
        std::snprintf(objects.object_name, sizeof objects.object_name, "%s", "MSysObjects");
        Capture capture(m_messages);
        MdbTableDef *def = mdb_read_table(&objects);
        if (!def) {
            m_problems << QStringLiteral("无法读取表目录(MSysObjects)的定义");
            return;
        }
        checkDataPages(QStringLiteral("MSysObjects"), def);
        if (mdb_read_columns(def) && def->columns && def->columns->len >= def->num_cols) {
            checkColumnLayout(QStringLiteral("MSysObjects"), def);
            checkDirectoryColumns(def);
        } else
            m_problems << QStringLiteral("无法读取表目录(MSysObjects)的列");
        if (def->num_rows != m_mdb->num_catalog)
            m_problems << QStringLiteral("表目录记有 %1 个对象,读出 %2 个").arg(def->num_rows).arg(m_mdb->num_catalog);
        mdb_free_tabledef(def);
    }

    // The directory's columns the library reads each object by, of the types Access gives them
    // in every file: one of another type is read from the wrong bytes.
    void checkDirectoryColumns(MdbTableDef *def)
    {
        const std::vector<std::pair<const char *, int>> needed{{"Id", MDB_LONGINT},
                                                               {"ParentId", MDB_LONGINT},
                                                               {"Name", MDB_TEXT},
                                                               {"Type", MDB_INT},
                                                               {"Flags", MDB_LONGINT}};
        for (const auto &[name, type] : needed) {
            bool found = false;
            for (unsigned c = 0; c < def->num_cols && !found; ++c) {
                auto *col = static_cast<MdbColumn *>(g_ptr_array_index(def->columns, c));
                found = std::strcmp(col->name, name) == 0 && col->col_type == type;
            }
            if (!found)
                m_problems << QStringLiteral("表目录(MSysObjects)没有类型正确的列“%1”:表目录已损坏")
                                  .arg(QString::fromLatin1(name));
        }
    }

    // The database's own usage map (the first row of page 1) tells which pages are taken; a
    // page taken beyond the file's end means the file was cut short. Only the map held in the
    // row itself is read (files up to a thousand pages or more); a longer file's map lies on
    // pages of its own and is left to the other checks.
    void checkPageCount()
    {
        void *buffer = nullptr;
        int offset = 0;
        size_t length = 0;
        if (mdb_find_pg_row(m_mdb, (1 << 8) | 0, &buffer, &offset, &length) != 0 || length < 6
            || size_t(offset) + length > size_t(m_mdb->fmt->pg_size)) {
            m_problems << QStringLiteral("无法读取文件的页使用表(第 1 页)");
            return;
        }
        const QByteArray map(static_cast<const char *>(buffer) + offset, qsizetype(length));
        if (map[0] != 0)
            return;
        const qint64 base =
            qint64(mdb_get_int32(reinterpret_cast<unsigned char *>(const_cast<char *>(map.constData())), 1));
        qint64 lastTaken = -1;
        for (qint64 bit = 0; bit < (qint64(length) - 5) * 8; ++bit)
            if (!(uchar(map[5 + bit / 8]) & (1 << (bit % 8))))
                lastTaken = base + bit;
        if (lastTaken >= m_pages)
            m_problems << QStringLiteral("文件记有 %1 页,只剩 %2 页:文件不完整").arg(lastTaken + 1).arg(m_pages);
        m_taken.clear();
        for (qint64 bit = 0; bit < (qint64(length) - 5) * 8; ++bit)
            if (!(uchar(map[5 + bit / 8]) & (1 << (bit % 8))) && base + bit < m_pages)
                m_taken.push_back(base + bit);
    }

    // Every table definition on a page in use must be named by the table directory: one it
    // lost (a damaged row of MSysObjects) would otherwise go missing without a word. A
    // definition's first page is a definition page (type 2) that no other one continues to.
    void checkEveryTableIsCatalogued(const QString &path)
    {
        if (m_taken.empty())
            return;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return;
        const qint64 pageSize = qint64(m_mdb->fmt->pg_size);
        std::vector<qint64> definitions;
        QSet<qint64> continued;
        for (qint64 page : m_taken) {
            if (!file.seek(page * pageSize))
                continue;
            const QByteArray head = file.read(8);
            if (head.size() < 8 || head[0] != 0x02)
                continue;
            definitions.push_back(page);
            const qint64 next = qint64(quint32(uchar(head[4])) | quint32(uchar(head[5])) << 8
                                       | quint32(uchar(head[6])) << 16 | quint32(uchar(head[7])) << 24);
            if (next != 0)
                continued.insert(next);
        }
        QSet<qint64> named{2};
        for (MdbCatalogEntry *entry : catalogue())
            named.insert(qint64(entry->table_pg));
        for (qint64 page : definitions)
            if (!continued.contains(page) && !named.contains(page))
                m_problems << QStringLiteral("第 %1 页的表定义不在表目录中:表目录已损坏,有表读不到").arg(page);
    }

    // Every data page a table's usage map names must lie inside the file.
    void checkDataPages(const QString &table, MdbTableDef *def)
    {
        if (!def->usage_map || def->map_sz == 0)
            return;
        guint32 page = 0;
        for (qint64 seen = 0; seen <= m_pages; ++seen) {
            const guint32 next = mdb_map_find_next(m_mdb, def->usage_map, unsigned(def->map_sz), page);
            if (next == 0 || next == guint32(-1) || next <= page)
                return;
            if (qint64(next) >= m_pages) {
                m_problems << QStringLiteral("表“%1”的数据页 %2 在文件末尾之后(文件只有 %3 页)")
                                  .arg(table)
                                  .arg(next)
                                  .arg(m_pages);
                return;
            }
            page = next;
        }
    }

    // A table definition's columns as Access writes them: each with a number of its own (the
    // library orders and reads them by it), each variable-length one with a slot of its own in
    // a row's list of variable values, and the fixed-size ones side by side in the row's fixed
    // part, each as long as its type (yes/no columns live in the null flags); texts, memos and
    // OLE objects are never of fixed length. A damaged definition breaks one of these and reads
    // every row wrong without a word from the library: a table directory whose flags or types
    // are read from the wrong bytes hides its tables as system tables, or shows its own.
    void checkColumnLayout(const QString &table, MdbTableDef *def)
    {
        struct Place {
            int start, length;
            QString column;
        };
        std::vector<Place> places;
        QHash<int, QString> numbers, variableSlots;
        for (unsigned c = 0; c < def->num_cols; ++c) {
            auto *col = static_cast<MdbColumn *>(g_ptr_array_index(def->columns, c));
            const QString name = QString::fromUtf8(col->name);
            QString sharing = numbers.value(col->col_num);
            if (sharing.isNull() && !col->is_fixed)
                sharing = variableSlots.value(int(col->var_col_num));
            if (!sharing.isNull()) {
                m_problems
                    << QStringLiteral("表“%1”的定义中列“%2”与列“%3”的编号相同:表定义已损坏").arg(table, sharing, name);
                return;
            }
            numbers.insert(col->col_num, name);
            if (!col->is_fixed) {
                variableSlots.insert(int(col->var_col_num), name);
                continue;
            }
            if (col->col_type == MDB_BOOL)
                continue;
            if (col->col_type == MDB_TEXT || col->col_type == MDB_MEMO || col->col_type == MDB_OLE) {
                m_problems << QStringLiteral("表“%1”的列“%2”是变长的类型,定义却记为定长:表定义已损坏").arg(table, name);
                return;
            }
            const int length = fixedLength(col->col_type);
            if (length > 0 && col->col_size != length) {
                m_problems << QStringLiteral("表“%1”的列“%2”的长度记为 %3 字节,这种类型是 %4 字节:表定义已损坏")
                                  .arg(table, name)
                                  .arg(col->col_size)
                                  .arg(length);
                return;
            }
            places.push_back({col->fixed_offset, col->col_size, name});
        }
        std::sort(places.begin(), places.end(), [](const Place &a, const Place &b) { return a.start < b.start; });
        for (size_t i = 1; i < places.size(); ++i)
            if (places[i - 1].start + places[i - 1].length > places[i].start) {
                m_problems << QStringLiteral("表“%1”的定义中列“%2”与列“%3”存放在同一位置:表定义已损坏")
                                  .arg(table, places[i - 1].column, places[i].column);
                return;
            }
    }

    // The length of a column of a fixed-size type; 0 for the others.
    static int fixedLength(int mdbType)
    {
        switch (mdbType) {
        case MDB_BYTE:
            return 1;
        case MDB_INT:
            return 2;
        case MDB_LONGINT:
        case MDB_FLOAT:
            return 4;
        case MDB_MONEY:
        case MDB_DOUBLE:
        case MDB_DATETIME:
            return 8;
        case MDB_REPID:
            return 16;
        case MDB_NUMERIC:
            return 17;
        default:
            return 0;
        }
    }

    // Uses up the captured lines: what goes into an exception's text does not appear again in
    // takeProblems().
    QString problemText(const QString &fallback)
    {
        const QStringList lines = m_messages.take();
        return lines.isEmpty() ? fallback : lines.join(QStringLiteral("; "));
    }

    void useCodePage(const QString &codePage)
    {
        const QByteArray from = IconvNameForCodePage(codePage).toLatin1();
        // The new converter is opened before the old one is closed, so an unknown code page leaves
        // the handle with a converter that still works.
        iconv_t in = iconv_open("UTF-8", from.constData());
        if (in == iconv_t(-1))
            throw DbError(DbError::Kind::Other, QStringLiteral("不认识的代码页“%1”。").arg(codePage));
        if (m_mdb->iconv_in != iconv_t(-1))
            iconv_close(m_mdb->iconv_in);
        m_mdb->iconv_in = in;
    }

    // Changes the library's size and our copy together. The buffers and the test for cut text are
    // measured by m_bindSize, so a library size above it could write past a buffer. Buffers
    // already bound must be bound again after growing.
    void setBindSize(size_t size)
    {
        mdb_set_bind_size(m_mdb, size);
        m_bindSize = size;
    }

    // Every column gets a buffer of its own. The library cuts any value at the handle's bind
    // size, but only a memo comes near it: the other columns get a buffer of a fixed size
    // (their longest form is an OLE chunk of one page), so that growing the bind size for a
    // long memo grows only the memo buffers.
    void bindColumns()
    {
        m_buffers.assign(m_table->num_cols, std::vector<char>());
        m_lengths.assign(m_table->num_cols, 0);
        for (unsigned c = 0; c < m_table->num_cols; ++c) {
            auto *col = static_cast<MdbColumn *>(g_ptr_array_index(m_table->columns, c));
            m_buffers[c].assign(col->col_type == MDB_MEMO ? m_bindSize : std::min(m_bindSize, kOtherColumnBuffer),
                                '\0');
            mdb_bind_column(m_table, int(c) + 1, m_buffers[c].data(), &m_lengths[c]);
        }
        m_rowNumber = 0;
    }

    // A text that fills its buffer may have been cut: read the row again with larger buffers.
    void readAgainWhileCut()
    {
        for (;;) {
            bool full = false;
            for (unsigned c = 0; c < m_table->num_cols; ++c) {
                auto *col = static_cast<MdbColumn *>(g_ptr_array_index(m_table->columns, c));
                if (col->col_type == MDB_MEMO && size_t(m_lengths[c]) + 1 >= m_bindSize)
                    full = true;
            }
            if (!full)
                return;
            if (m_bindSize >= kLargestBindSize) {
                m_problems << QStringLiteral("表“%1”第 %2 行的文字超过 %3 字节,被截断")
                                  .arg(m_tableName)
                                  .arg(m_rowNumber)
                                  .arg(qulonglong(m_bindSize));
                return;
            }
            setBindSize(m_bindSize * 4);
            const qint64 rowNumber = m_rowNumber;
            bindColumns();
            m_rowNumber = rowNumber;
            Capture capture(m_messages);
            mdb_read_row(m_table, m_table->cur_row - 1);
        }
    }

    // The fields of the row just fetched, with their null flags, as the library cracks them.
    bool crackCurrentRow(std::vector<MdbField> &fields)
    {
        int start = 0;
        size_t size = 0;
        if (mdb_find_row(m_mdb, int(m_table->cur_row) - 1, &start, &size) != 0)
            return false;
        // Keeps the low 13 bits, the offset within the page, and drops the bits above them: 0x4F20
        // becomes 0x0F20. Without this the row would be looked for far outside its page.
        start &= 0x1fff;
        Capture capture(m_messages);
        return mdb_crack_row(m_table, start, size, fields.data()) >= 0;
    }

    QVariant valueOf(MdbColumn *col, const MdbField &field, size_t index)
    {
        const unsigned char *page = m_mdb->pg_buf;
        // A boolean lives in the null flag: set means true.
        if (col->col_type == MDB_BOOL)
            return QVariant(!field.is_null);
        if (field.is_null)
            return QVariant();
        const int at = field.start;
        switch (col->col_type) {
        case MDB_BYTE:
            return QVariant(qint64(mdb_get_byte(const_cast<unsigned char *>(page), at)));
        case MDB_INT:
            return QVariant(qint64(qint16(mdb_get_int16(const_cast<unsigned char *>(page), at))));
        case MDB_LONGINT:
        case MDB_COMPLEX:
            return QVariant(qint64(qint32(mdb_get_int32(const_cast<unsigned char *>(page), at))));
        case MDB_FLOAT:
            return QVariant(double(mdb_get_single(const_cast<unsigned char *>(page), at)));
        case MDB_DOUBLE:
        case MDB_DATETIME:
            return QVariant(mdb_get_double(const_cast<unsigned char *>(page), at));
        case MDB_MONEY:
            return QVariant(currencyText(page + at));
        case MDB_NUMERIC:
            return QVariant(takeGString(mdb_numeric_to_string(m_mdb, at, col->col_scale, col->col_prec)));
        case MDB_REPID:
            return QVariant(guidText(page + at));
        case MDB_BINARY:
            return QVariant(QByteArray(reinterpret_cast<const char *>(page + at), field.siz));
        case MDB_OLE:
            return oleValue(col);
        case MDB_TEXT:
        case MDB_MEMO:
            return QVariant(QString::fromUtf8(m_buffers[index].data(), m_lengths[index]));
        default:
            return QVariant();
        }
    }

    // A replication ID as Access shows it: {00000000-0000-0000-0000-000000000000}, the first
    // three groups stored little-endian.
    static QString guidText(const unsigned char *b)
    {
        // Writes the bytes in the given order, two upper-case digits each: stored as 01 02 03 04,
        // the first group reads 04030201.
        auto hex = [b](std::initializer_list<int> order) {
            QString s;
            for (int i : order)
                s += QStringLiteral("%1").arg(b[i], 2, 16, QLatin1Char('0')).toUpper();
            return s;
        };
        return QStringLiteral("{%1-%2-%3-%4-%5}")
            .arg(hex({3, 2, 1, 0}), hex({5, 4}), hex({7, 6}), hex({8, 9}), hex({10, 11, 12, 13, 14, 15}));
    }

    // Currency is a 64-bit count of ten-thousandths.
    static QString currencyText(const unsigned char *bytes)
    {
        qint64 value = 0;
        std::memcpy(&value, bytes, sizeof value);  // little-endian as on disk
        const bool negative = value < 0;
        // Worked out unsigned, because the most negative 64-bit value has no positive counterpart
        // in qint64. A stored -12345 gives the magnitude 12345 and the text "-1.2345"; a stored 5
        // gives "0.0005", thanks to the padding to four digits.
        const quint64 magnitude = negative ? quint64(0) - quint64(value) : quint64(value);
        return QStringLiteral("%1%2.%3")
            .arg(negative ? QStringLiteral("-") : QString())
            .arg(magnitude / 10000)
            .arg(magnitude % 10000, 4, 10, QLatin1Char('0'));
    }

    QVariant oleValue(MdbColumn *col)
    {
        size_t size = 0;
        void *data = nullptr;
        {
            Capture capture(m_messages);
            // Collects the whole object, however many pages it spans. The library allocates the
            // block with malloc; it is copied into the byte array and then freed here.
            data = mdb_ole_read_full(m_mdb, col, &size);
        }
        QByteArray bytes(static_cast<const char *>(data), qsizetype(size));
        std::free(data);
        return QVariant(bytes);
    }

    // Can be called with no table open. The definition is freed before the buffers, since its
    // columns hold pointers into them.
    void closeTable()
    {
        if (m_table) {
            mdb_free_tabledef(m_table);
            m_table = nullptr;
        }
        m_buffers.clear();
        m_lengths.clear();
    }

    MdbHandle *m_mdb = nullptr;
    MdbTableDef *m_table = nullptr;
    QString m_tableName;
    size_t m_bindSize = MDB_BIND_SIZE;
    std::vector<std::vector<char>> m_buffers;
    std::vector<int> m_lengths;
    qint64 m_rowNumber = 0;
    qint64 m_pages = 0;
    std::vector<qint64> m_taken;  // the pages the database's page map marks as in use
    QStringList m_problems;
    LibraryMessages m_messages;
};

// Holds the one factory of the process. As a static inside a function it is set up on first use,
// so it does not depend on the order in which other statics are initialised.
ReaderFactory &factorySlot()
{
    static ReaderFactory factory = [](const QString &path, const QString &codePage) {
        return OpenMdbReader(path, codePage);
    };
    return factory;
}

}  // namespace

std::unique_ptr<Reader> OpenLibraryReader(const QString &path, const QString &codePage)
{
    if (!QFileInfo(path).isFile())
        throw DbError(DbError::Kind::NotConnected, QStringLiteral("找不到 Access 文件“%1”。").arg(path));
    return std::make_unique<MdbReader>(path, codePage);
}

// Replaces what OpenReader() uses from now on; readers already open are not touched. The former
// factory is returned so that the caller can put it back.
ReaderFactory SetReaderFactory(ReaderFactory factory)
{
    ReaderFactory previous = factorySlot();
    factorySlot() = std::move(factory);
    return previous;
}

std::unique_ptr<Reader> OpenReader(const QString &path, const QString &codePage)
{
    return factorySlot()(path, codePage);
}

// "936" gives GB18030, which also covers the characters of code page 936, and " 1252 " gives
// CP1252. Anything that is not a number is taken as an iconv name and only trimmed.
QString IconvNameForCodePage(const QString &codePage)
{
    bool numeric = false;
    const int number = codePage.trimmed().toInt(&numeric);
    if (!numeric)
        return codePage.trimmed();
    if (number == 936)
        return QStringLiteral("GB18030");
    return QStringLiteral("CP%1").arg(number);
}

// Decodes all the bytes or nothing: an unknown encoding, an invalid sequence or a character cut
// off at the end gives nullopt, never a partial text.
std::optional<QString> DecodeBytes(const QByteArray &bytes, const QString &iconvName)
{
    const QByteArray from = iconvName.toLatin1();
    iconv_t cd = iconv_open("UTF-8", from.constData());
    if (cd == iconv_t(-1))
        return std::nullopt;
    QByteArray in = bytes;
    // A UTF-8 character takes at most four bytes, so four for each input byte are enough; 10 bytes
    // get room for 56.
    QByteArray out(bytes.size() * 4 + 16, '\0');
    char *inPtr = in.data();
    size_t inLeft = size_t(in.size());
    char *outPtr = out.data();
    size_t outLeft = size_t(out.size());
    const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (rc == size_t(-1) || inLeft != 0)
        return std::nullopt;
    // iconv counts down the space still free: with 50 of 56 bytes left, the first 6 are the text.
    out.truncate(out.size() - qsizetype(outLeft));
    return QString::fromUtf8(out);
}

}  // namespace AccessImport
