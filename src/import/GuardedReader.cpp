// The Access reader behind a guard: libmdb reads in a child process, each table in one of its
// own, and sends what it read through a pipe. A damaged file can make the library crash, loop
// or grow without end; the child then dies or is ended, and the import learns which table it
// was reading, instead of dying with it.

#include "AccessReader.h"

#include "engines/DbError.h"

#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace AccessImport {

namespace {

GuardLimits &limitsSlot()
{
    static GuardLimits limits;
    return limits;
}

enum class Frame : quint8 { Header, Tables, Linked, Row, Problems, End, Error };

// A reply is read as if it could be anything: a child whose memory the library damaged may
// write garbage. Every count is believed only as far as the frame still holds bytes for its
// items, and values carry a tag of our own, so that no count in a garbled frame can make this
// process reserve memory for it.
bool countFits(QDataStream &in, quint32 count, qint64 bytesPerItem)
{
    return in.status() == QDataStream::Ok && qint64(count) * bytesPerItem <= in.device()->bytesAvailable();
}

enum class ValueTag : quint8 { Null, Boolean, Integer, Real, Text, Bytes };

void writeValue(QDataStream &out, const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        out << quint8(ValueTag::Null);
        break;
    case QMetaType::Bool:
        out << quint8(ValueTag::Boolean) << value.toBool();
        break;
    case QMetaType::Int:
    case QMetaType::LongLong:
        out << quint8(ValueTag::Integer) << value.toLongLong();
        break;
    case QMetaType::Double:
        out << quint8(ValueTag::Real) << value.toDouble();
        break;
    case QMetaType::QByteArray:
        out << quint8(ValueTag::Bytes) << value.toByteArray();
        break;
    default:
        out << quint8(ValueTag::Text) << value.toString();
        break;
    }
}

bool readValue(QDataStream &in, QVariant &value)
{
    quint8 tag = 0;
    in >> tag;
    switch (ValueTag(tag)) {
    case ValueTag::Null:
        value = QVariant();
        break;
    case ValueTag::Boolean: {
        bool b = false;
        in >> b;
        value = b;
        break;
    }
    case ValueTag::Integer: {
        qint64 n = 0;
        in >> n;
        value = n;
        break;
    }
    case ValueTag::Real: {
        double d = 0;
        in >> d;
        value = d;
        break;
    }
    case ValueTag::Text: {
        QString text;
        in >> text;
        value = text;
        break;
    }
    case ValueTag::Bytes: {
        QByteArray bytes;
        in >> bytes;
        value = bytes;
        break;
    }
    default:
        return false;
    }
    return in.status() == QDataStream::Ok;
}

// A list of texts (the problems) as a count and its texts.
struct Lines {
    QStringList lines;
};

QDataStream &operator<<(QDataStream &out, const Lines &lines)
{
    out << quint32(lines.lines.size());
    for (const QString &line : lines.lines)
        out << line;
    return out;
}

bool readLines(QDataStream &in, QStringList &lines)
{
    quint32 count = 0;
    in >> count;
    if (!countFits(in, count, 4))
        return false;
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        QString line;
        in >> line;
        lines << line;
    }
    return in.status() == QDataStream::Ok;
}

QDataStream &operator<<(QDataStream &out, const Table &table)
{
    out << table.name << table.definitionRowCount << quint32(table.columns.size());
    for (const Column &c : table.columns)
        out << c.name << qint32(c.type) << qint32(c.size);
    return out;
}

bool readTable(QDataStream &in, Table &table)
{
    quint32 columns = 0;
    in >> table.name >> table.definitionRowCount >> columns;
    if (!countFits(in, columns, 12))
        return false;
    for (quint32 i = 0; i < columns && in.status() == QDataStream::Ok; ++i) {
        Column c;
        qint32 type = 0, size = 0;
        in >> c.name >> type >> size;
        if (type < 0 || type > qint32(ColumnType::Unsupported))
            return false;
        c.type = ColumnType(type);
        c.size = size;
        table.columns.push_back(c);
    }
    return in.status() == QDataStream::Ok;
}

QDataStream &operator<<(QDataStream &out, const std::vector<Table> &tables)
{
    out << quint32(tables.size());
    for (const Table &t : tables)
        out << t;
    return out;
}

QDataStream &operator<<(QDataStream &out, const std::vector<LinkedTable> &linked)
{
    out << quint32(linked.size());
    for (const LinkedTable &t : linked)
        out << t.name << t.link;
    return out;
}

QDataStream &operator<<(QDataStream &out, const Row &row)
{
    out << quint32(row.size());
    for (const QVariant &v : row)
        writeValue(out, v);
    return out;
}

enum class RowRead { Read, OtherShape, Garbled };

// A row of `columns` values (any number when columns is negative): a row of another number
// is told as such, before anything is reserved for its values.
RowRead readRow(QDataStream &in, Row &row, qint64 columns)
{
    quint32 count = 0;
    in >> count;
    if (in.status() != QDataStream::Ok)
        return RowRead::Garbled;
    if (columns >= 0 && qint64(count) != columns)
        return RowRead::OtherShape;
    if (!countFits(in, count, 1))
        return RowRead::Garbled;
    row.assign(count, QVariant());
    for (quint32 i = 0; i < count; ++i)
        if (!readValue(in, row[i]))
            return RowRead::Garbled;
    return RowRead::Read;
}

// A frame read whole and nothing left over.
bool readWhole(const QDataStream &in)
{
    return in.status() == QDataStream::Ok && in.device()->atEnd();
}

const QString &garbledReply()
{
    static const QString text = QStringLiteral("读取库的回答无法解读");
    return text;
}

GuardChildHook &childHookSlot()
{
    static GuardChildHook hook;
    return hook;
}

// The resident and the whole size of this process, in bytes.
struct ProcessSize {
    qint64 resident = 0;
    qint64 virtualBytes = 0;
};

ProcessSize sizeOfProcess(const QString &pid)
{
    QFile statm(QStringLiteral("/proc/%1/statm").arg(pid));
    if (!statm.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> fields = statm.readAll().split(' ');
    const qint64 page = ::sysconf(_SC_PAGESIZE);
    if (fields.size() < 2)
        return {};
    return {fields[1].toLongLong() * page, fields[0].toLongLong() * page};
}

// The child's side: frames collected and written to the pipe in blocks.
class FrameWriter
{
public:
    explicit FrameWriter(int fd) : m_fd(fd) { m_sinceFlush.start(); }

    template <typename... Values> void send(Frame kind, const Values &...values)
    {
        QByteArray payload;
        {
            QDataStream out(&payload, QIODevice::WriteOnly);
            out.setVersion(QDataStream::Qt_6_0);
            out << quint8(kind);
            if constexpr (sizeof...(values) > 0)
                (out << ... << values);
        }
        QDataStream size(&m_buffer, QIODevice::Append);
        size << quint32(payload.size());
        m_buffer += payload;
        // A few rows at a time, but never held back long: the guard watches for progress.
        if (m_buffer.size() > (64 << 10) || m_sinceFlush.elapsed() > 100 || kind != Frame::Row)
            flush();
    }

    void flush()
    {
        const char *at = m_buffer.constData();
        qsizetype left = m_buffer.size();
        while (left > 0) {
            const ssize_t written = ::write(m_fd, at, size_t(left));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                ::_exit(3);  // the reader went away
            at += written;
            left -= written;
        }
        m_buffer.clear();
        m_sinceFlush.restart();
    }

private:
    int m_fd;
    QByteArray m_buffer;
    QElapsedTimer m_sinceFlush;
};

// What a child process did: read, with its end.
class Child
{
public:
    Child() = default;
    ~Child() { stop(); }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    // Starts `job` in a child process, to read `table` (empty: the table directory); its
    // frames arrive through next().
    void start(const QString &table, const std::function<void(FrameWriter &)> &job)
    {
        stop();
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw DbError(
                DbError::Kind::Other,
                QStringLiteral("无法为读取 Access 文件建立管道:%1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        std::fflush(nullptr);
        // The child starts with this process's pages: only what it takes beyond them counts.
        const ProcessSize atStart = sizeOfProcess(QStringLiteral("self"));
        const pid_t pid = ::fork();
        if (pid < 0) {
            ::close(fds[0]);
            ::close(fds[1]);
            throw DbError(
                DbError::Kind::Other,
                QStringLiteral("无法为读取 Access 文件启动进程:%1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        }
        if (pid == 0) {
            ::close(fds[0]);
            runChild(fds[1], table, atStart, job);
        }
        ::close(fds[1]);
        m_pid = pid;
        m_fd = fds[0];
        m_residentAtStart = atStart.resident;
        m_buffer.clear();
        m_failure.clear();
        m_sinceMemoryCheck.invalidate();
    }

    // The next frame, or false when the child is gone: failure() then says why, when it did
    // not end as it should.
    bool next(QByteArray &payload)
    {
        const GuardLimits limits = limitsSlot();
        QElapsedTimer idle;
        idle.start();
        for (;;) {
            if (takeFrame(payload, limits))
                return true;
            if (m_fd < 0) {
                if (!m_buffer.isEmpty() && m_failure.isEmpty())
                    m_failure = QStringLiteral("读取库的回答不完整");
                return false;
            }
            pollfd p{m_fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, 100);
            if (ready < 0 && errno != EINTR) {
                finish(QStringLiteral("读取中断(%1)").arg(QString::fromLocal8Bit(std::strerror(errno))));
                return false;
            }
            if (ready > 0) {
                char chunk[64 << 10];
                const ssize_t got = ::read(m_fd, chunk, sizeof chunk);
                if (got > 0) {
                    m_buffer.append(chunk, got);
                    idle.restart();
                    if (!memoryWithin(limits))
                        return false;
                    continue;
                }
                if (got == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
                    finish(QString());
                    continue;  // the frames it wrote before it ended
                }
            }
            if (idle.elapsed() > limits.idleMilliseconds) {
                finish(QStringLiteral("读取库超过 %1 秒没有进展,已停止").arg(limits.idleMilliseconds / 1000.0));
                return false;
            }
            if (!memoryWithin(limits))
                return false;
        }
    }

    // Ends the child now, with the reason it was ended.
    void abandon(const QString &reason) { finish(reason); }

    QString failure() const { return m_failure; }

    void stop()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            int status = 0;
            while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) { }
            m_pid = -1;
        }
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
        m_buffer.clear();
    }

private:
    [[noreturn]] static void runChild(int fd, const QString &table, const ProcessSize &atStart,
                                      const std::function<void(FrameWriter &)> &job)
    {
        const GuardLimits limits = limitsSlot();
        // The child dies of what kills it: the handlers of the program it was forked from
        // (a crash report, a debugger's stack trace) are not for it.
        for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGPIPE, SIGTERM, SIGINT})
            std::signal(signal, SIG_DFL);
        rlimit none{0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
        rlimit cpu{rlim_t(limits.cpuSeconds), rlim_t(limits.cpuSeconds)};
        ::setrlimit(RLIMIT_CPU, &cpu);
#if !defined(__SANITIZE_ADDRESS__)
        // A sanitized build reserves its shadow memory at start: an address space limit would
        // refuse it every further page. The guard watches the resident size either way.
        const rlim_t space = rlim_t(atStart.virtualBytes + limits.memoryBytes * 2);
        rlimit memory{space, space};
        ::setrlimit(RLIMIT_AS, &memory);
#else
        (void)atStart;
#endif
        FrameWriter writer(fd);
        try {
            if (const GuardChildHook &hook = childHookSlot())
                hook(table, fd);
            job(writer);
        } catch (const DbError &error) {
            writer.send(Frame::Error, qint32(error.kind()), error.message());
        } catch (const std::bad_alloc &) {
            writer.send(Frame::Error, qint32(DbError::Kind::Other),
                        QStringLiteral("读取库申请的内存超过 %1 MB 的限制").arg(limits.memoryBytes >> 20));
        } catch (const std::exception &error) {
            writer.send(Frame::Error, qint32(DbError::Kind::Other), QString::fromLocal8Bit(error.what()));
        } catch (...) {
            writer.send(Frame::Error, qint32(DbError::Kind::Other), QStringLiteral("未知的错误"));
        }
        writer.send(Frame::End);
        writer.flush();
        ::_exit(0);
    }

    // A frame longer than the memory a child may take cannot be one it wrote as it should.
    bool takeFrame(QByteArray &payload, const GuardLimits &limits)
    {
        if (m_buffer.size() < 4)
            return false;
        quint32 size = 0;
        {
            QDataStream in(m_buffer);
            in >> size;
        }
        if (qint64(size) > limits.memoryBytes) {
            finish(garbledReply());
            return false;
        }
        if (qsizetype(size) > m_buffer.size() - 4)
            return false;
        payload = m_buffer.mid(4, size);
        m_buffer.remove(0, 4 + qsizetype(size));
        return true;
    }

    // Looked at ten times a second at most, also while rows keep coming.
    bool memoryWithin(const GuardLimits &limits)
    {
        if (m_sinceMemoryCheck.isValid() && m_sinceMemoryCheck.elapsed() < 100)
            return true;
        m_sinceMemoryCheck.start();
        const qint64 resident = sizeOfProcess(QString::number(m_pid)).resident;
        if (resident - m_residentAtStart <= limits.memoryBytes)
            return true;
        finish(QStringLiteral("读取库新占用的内存超过 %1 MB,已停止").arg(limits.memoryBytes >> 20));
        return false;
    }

    // The child's end, and whether it died of something.
    void finish(const QString &reason)
    {
        if (m_pid > 0) {
            if (!reason.isEmpty())
                ::kill(m_pid, SIGKILL);
            int status = 0;
            while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) { }
            m_pid = -1;
            if (!reason.isEmpty())
                m_failure = reason;
            else if (WIFSIGNALED(status))
                m_failure = QStringLiteral("读取库异常终止(信号 %1:%2)")
                                .arg(WTERMSIG(status))
                                .arg(QString::fromLocal8Bit(strsignal(WTERMSIG(status))));
            else if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
                m_failure = QStringLiteral("读取库异常终止(退出状态 %1)").arg(WEXITSTATUS(status));
        }
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
        // What an ended child left unread is not to be believed.
        if (!reason.isEmpty())
            m_buffer.clear();
    }

    pid_t m_pid = -1;
    int m_fd = -1;
    qint64 m_residentAtStart = 0;
    QByteArray m_buffer;
    QString m_failure;
    QElapsedTimer m_sinceMemoryCheck;
};

class GuardedReader : public Reader
{
public:
    GuardedReader(const QString &path, const QString &codePage) : m_path(path), m_codePage(codePage)
    {
        m_fileSize = QFileInfo(path).size();
        m_child.start(QString(), [path, codePage](FrameWriter &out) {
            const auto reader = OpenLibraryReader(path, codePage);
            out.send(Frame::Header, qint32(reader->jetVersion()), qint32(reader->headerCodePage()));
            out.send(Frame::Tables, reader->tables());
            out.send(Frame::Linked, reader->linkedTables());
            out.send(Frame::Problems, Lines{reader->takeProblems()});
        });
        bool header = false, ended = false;
        QByteArray payload;
        while (!ended && m_child.next(payload)) {
            QDataStream in(payload);
            in.setVersion(QDataStream::Qt_6_0);
            if (!readCatalogueFrame(in, header, ended)) {
                m_child.abandon(garbledReply());
                break;
            }
        }
        m_child.stop();
        if (!header || !ended)
            throw DbError(DbError::Kind::Other,
                          QStringLiteral("无法读取 Access 文件“%1”的表目录:%2,文件已损坏。")
                              .arg(path, m_child.failure().isEmpty() ? QStringLiteral("读取中断") : m_child.failure()));
    }

    int jetVersion() const override { return m_jet; }
    int headerCodePage() const override { return m_headerCodePage; }
    std::vector<Table> tables() override { return m_tables; }
    std::vector<LinkedTable> linkedTables() override { return m_linked; }

    void beginRows(const QString &table) override
    {
        m_table = table;
        m_rows = 0;
        m_rowCeiling = rowCeilingFor(table);
        m_columns = columnCountOf(table);
        m_reading = true;
        const QString path = m_path, codePage = m_codePage;
        m_child.start(table, [path, codePage, table](FrameWriter &out) {
            const auto reader = OpenLibraryReader(path, codePage);
            reader->takeProblems();  // the catalogue's, told once already
            reader->beginRows(table);
            Row row;
            while (reader->nextRow(row))
                out.send(Frame::Row, row);
            out.send(Frame::Problems, Lines{reader->takeProblems()});
        });
    }

    bool nextRow(Row &row) override
    {
        if (!m_reading)
            return false;
        QByteArray payload;
        while (m_child.next(payload)) {
            QDataStream in(payload);
            in.setVersion(QDataStream::Qt_6_0);
            quint8 kind = 0;
            in >> kind;
            switch (Frame(kind)) {
            case Frame::Row: {
                if (m_rows >= m_rowCeiling) {
                    m_child.abandon(QStringLiteral("读出的行数超过文件能容纳的 %1 行,已停止").arg(m_rowCeiling));
                    return endOfTable();
                }
                const RowRead read = readRow(in, row, m_columns);
                if (read == RowRead::OtherShape) {
                    // The library read another table by this name (a damaged directory).
                    m_child.abandon(QStringLiteral("读出的行与表定义的 %1 列不符").arg(m_columns));
                    return endOfTable();
                }
                if (read == RowRead::Garbled || !readWhole(in))
                    return garbled();
                ++m_rows;
                return true;
            }
            case Frame::Problems: {
                QStringList problems;
                if (!readLines(in, problems) || !readWhole(in))
                    return garbled();
                m_problems << problems;
                break;
            }
            case Frame::Error: {
                qint32 errorKind = 0;
                QString message;
                in >> errorKind >> message;
                if (!readWhole(in))
                    return garbled();
                m_problems << QStringLiteral("表“%1”无法读取:%2").arg(m_table, message);
                break;
            }
            case Frame::End:
                if (!readWhole(in))
                    return garbled();
                m_child.stop();
                m_reading = false;
                return false;
            default:
                return garbled();
            }
        }
        return endOfTable();
    }

    QStringList takeProblems() override
    {
        QStringList problems = m_problems;
        m_problems.clear();
        return problems;
    }

private:
    // One frame of the table directory's child; false when it is not one it could have sent.
    // A refusal it sent is thrown.
    bool readCatalogueFrame(QDataStream &in, bool &header, bool &ended)
    {
        quint8 kind = 0;
        in >> kind;
        switch (Frame(kind)) {
        case Frame::Header: {
            qint32 jet = 0, cp = 0;
            in >> jet >> cp;
            m_jet = jet;
            m_headerCodePage = cp;
            header = true;
            break;
        }
        case Frame::Tables: {
            quint32 count = 0;
            in >> count;
            if (!countFits(in, count, 12))
                return false;
            for (quint32 i = 0; i < count; ++i) {
                Table t;
                if (!readTable(in, t))
                    return false;
                m_tables.push_back(t);
            }
            break;
        }
        case Frame::Linked: {
            quint32 count = 0;
            in >> count;
            if (!countFits(in, count, 8))
                return false;
            for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
                LinkedTable t;
                in >> t.name >> t.link;
                m_linked.push_back(t);
            }
            break;
        }
        case Frame::Problems: {
            QStringList problems;
            if (!readLines(in, problems))
                return false;
            m_problems << problems;
            break;
        }
        case Frame::Error: {
            qint32 errorKind = 0;
            QString message;
            in >> errorKind >> message;
            if (!readWhole(in) || errorKind < 0 || errorKind > qint32(DbError::Kind::Other))
                return false;
            throw DbError(DbError::Kind(errorKind), message);
        }
        case Frame::End:
            ended = true;
            break;
        default:
            return false;
        }
        return readWhole(in);
    }

    // The child wrote what it cannot have meant: it is ended, and the table is damaged.
    bool garbled()
    {
        m_child.abandon(garbledReply());
        return endOfTable();
    }

    // The child is gone without its end: the table is damaged.
    bool endOfTable()
    {
        m_reading = false;
        const QString reason = m_child.failure().isEmpty() ? QStringLiteral("读取中断") : m_child.failure();
        m_problems << QStringLiteral("表“%1”读到第 %2 行时%3:表已损坏").arg(m_table).arg(m_rows).arg(reason);
        m_child.stop();
        return false;
    }

    // More rows than the file could hold mean the library reads the same pages again and
    // again: every row takes at least its two-byte place in a page's row table.
    qint64 rowCeilingFor(const QString &table) const
    {
        qint64 declared = 0;
        for (const Table &t : m_tables)
            if (t.name == table)
                declared = t.definitionRowCount;
        return declared + m_fileSize / 2 + 16;
    }

    // The values in each of the table's rows; -1 for a table the directory did not list.
    qint64 columnCountOf(const QString &table) const
    {
        for (const Table &t : m_tables)
            if (t.name == table)
                return qint64(t.columns.size());
        return -1;
    }

    QString m_path;
    QString m_codePage;
    qint64 m_fileSize = 0;
    int m_jet = 0;
    int m_headerCodePage = 0;
    std::vector<Table> m_tables;
    std::vector<LinkedTable> m_linked;
    QStringList m_problems;
    Child m_child;
    QString m_table;
    qint64 m_rows = 0;
    qint64 m_rowCeiling = 0;
    qint64 m_columns = -1;
    bool m_reading = false;
};

}  // namespace

GuardLimits SetGuardLimits(const GuardLimits &limits)
{
    const GuardLimits previous = limitsSlot();
    limitsSlot() = limits;
    return previous;
}

GuardChildHook SetGuardChildHook(GuardChildHook hook)
{
    GuardChildHook previous = childHookSlot();
    childHookSlot() = std::move(hook);
    return previous;
}

std::unique_ptr<Reader> OpenMdbReader(const QString &path, const QString &codePage)
{
    if (!QFileInfo(path).isFile())
        throw DbError(DbError::Kind::NotConnected, QStringLiteral("找不到 Access 文件“%1”。").arg(path));
    return std::make_unique<GuardedReader>(path, codePage);
}

}  // namespace AccessImport
