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

QDataStream &operator<<(QDataStream &out, const Table &table)
{
    out << table.name << table.definitionRowCount << quint32(table.columns.size());
    for (const Column &c : table.columns)
        out << c.name << qint32(c.type) << qint32(c.size);
    return out;
}

QDataStream &operator>>(QDataStream &in, Table &table)
{
    quint32 columns = 0;
    in >> table.name >> table.definitionRowCount >> columns;
    for (quint32 i = 0; i < columns && in.status() == QDataStream::Ok; ++i) {
        Column c;
        qint32 type = 0, size = 0;
        in >> c.name >> type >> size;
        c.type = ColumnType(type);
        c.size = size;
        table.columns.push_back(c);
    }
    return in;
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
        out << v;
    return out;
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

    // Starts `job` in a child process; its frames arrive through next().
    void start(const std::function<void(FrameWriter &)> &job)
    {
        stop();
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw DbError(
                DbError::Kind::Other,
                QStringLiteral("无法为读取 Access 文件建立管道:%1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        std::fflush(nullptr);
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
            runChild(fds[1], job);
        }
        ::close(fds[1]);
        m_pid = pid;
        m_fd = fds[0];
        m_buffer.clear();
        m_failure.clear();
    }

    // The next frame, or false when the child is gone: failure() then says why, when it did
    // not end as it should.
    bool next(QByteArray &payload)
    {
        const GuardLimits limits = limitsSlot();
        QElapsedTimer idle;
        idle.start();
        for (;;) {
            if (takeFrame(payload))
                return true;
            if (m_fd < 0)
                return false;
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
                    return takeFrame(payload);
                }
            }
            if (idle.elapsed() > limits.idleMilliseconds) {
                finish(QStringLiteral("读取库超过 %1 秒没有进展,已停止").arg(limits.idleMilliseconds / 1000));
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
    }

private:
    [[noreturn]] static void runChild(int fd, const std::function<void(FrameWriter &)> &job)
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
        rlimit memory{rlim_t(limits.memoryBytes) * 2, rlim_t(limits.memoryBytes) * 2};
        ::setrlimit(RLIMIT_AS, &memory);
#endif
        FrameWriter writer(fd);
        try {
            job(writer);
        } catch (const DbError &error) {
            writer.send(Frame::Error, qint32(error.kind()), error.message());
        } catch (const std::exception &error) {
            writer.send(Frame::Error, qint32(DbError::Kind::Other), QString::fromLocal8Bit(error.what()));
        } catch (...) {
            writer.send(Frame::Error, qint32(DbError::Kind::Other), QStringLiteral("未知的错误"));
        }
        writer.send(Frame::End);
        writer.flush();
        ::_exit(0);
    }

    bool takeFrame(QByteArray &payload)
    {
        if (m_buffer.size() < 4)
            return false;
        quint32 size = 0;
        {
            QDataStream in(m_buffer);
            in >> size;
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
        if (residentBytes() <= limits.memoryBytes)
            return true;
        finish(QStringLiteral("读取库占用的内存超过 %1 MB,已停止").arg(limits.memoryBytes >> 20));
        return false;
    }

    qint64 residentBytes() const
    {
        QFile statm(QStringLiteral("/proc/%1/statm").arg(m_pid));
        if (!statm.open(QIODevice::ReadOnly))
            return 0;
        const QList<QByteArray> fields = statm.readAll().split(' ');
        return fields.size() > 1 ? fields[1].toLongLong() * ::sysconf(_SC_PAGESIZE) : 0;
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
    }

    pid_t m_pid = -1;
    int m_fd = -1;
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
        m_child.start([path, codePage](FrameWriter &out) {
            const auto reader = OpenLibraryReader(path, codePage);
            out.send(Frame::Header, qint32(reader->jetVersion()), qint32(reader->headerCodePage()));
            out.send(Frame::Tables, reader->tables());
            out.send(Frame::Linked, reader->linkedTables());
            out.send(Frame::Problems, reader->takeProblems());
        });
        bool header = false, ended = false;
        QByteArray payload;
        while (m_child.next(payload)) {
            QDataStream in(payload);
            in.setVersion(QDataStream::Qt_6_0);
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
                for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
                    Table t;
                    in >> t;
                    m_tables.push_back(t);
                }
                break;
            }
            case Frame::Linked: {
                quint32 count = 0;
                in >> count;
                for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
                    LinkedTable t;
                    in >> t.name >> t.link;
                    m_linked.push_back(t);
                }
                break;
            }
            case Frame::Problems: {
                QStringList problems;
                in >> problems;
                m_problems << problems;
                break;
            }
            case Frame::Error: {
                qint32 errorKind = 0;
                QString message;
                in >> errorKind >> message;
                throw DbError(DbError::Kind(errorKind), message);
            }
            case Frame::End:
                ended = true;
                break;
            case Frame::Row:
                break;
            }
        }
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
        m_reading = true;
        const QString path = m_path, codePage = m_codePage;
        m_child.start([path, codePage, table](FrameWriter &out) {
            const auto reader = OpenLibraryReader(path, codePage);
            reader->takeProblems();  // the catalogue's, told once already
            reader->beginRows(table);
            Row row;
            while (reader->nextRow(row))
                out.send(Frame::Row, row);
            out.send(Frame::Problems, reader->takeProblems());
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
                if (++m_rows > m_rowCeiling) {
                    m_child.abandon(QStringLiteral("读出的行数超过文件能容纳的 %1 行,已停止").arg(m_rowCeiling));
                    return endOfTable();
                }
                quint32 count = 0;
                in >> count;
                row.assign(count, QVariant());
                for (quint32 i = 0; i < count; ++i)
                    in >> row[i];
                return true;
            }
            case Frame::Problems: {
                QStringList problems;
                in >> problems;
                m_problems << problems;
                break;
            }
            case Frame::Error: {
                qint32 errorKind = 0;
                QString message;
                in >> errorKind >> message;
                m_problems << QStringLiteral("表“%1”无法读取:%2").arg(m_table, message);
                break;
            }
            case Frame::End:
                m_child.stop();
                m_reading = false;
                return false;
            default:
                break;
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
    bool m_reading = false;
};

}  // namespace

GuardLimits SetGuardLimits(const GuardLimits &limits)
{
    const GuardLimits previous = limitsSlot();
    limitsSlot() = limits;
    return previous;
}

std::unique_ptr<Reader> OpenMdbReader(const QString &path, const QString &codePage)
{
    if (!QFileInfo(path).isFile())
        throw DbError(DbError::Kind::NotConnected, QStringLiteral("找不到 Access 文件“%1”。").arg(path));
    return std::make_unique<GuardedReader>(path, codePage);
}

}  // namespace AccessImport
