// The guard's failures, made to happen: a reading child that crashes, stalls, grows without
// end, or answers with a cut or garbled reply. Each must become a refusal naming what was
// being read, with the import's status 1, no file left behind and no child left running.

#include "TestMain.h"

#include "AccessImport.h"
#include "AdminCommands.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstring>
#include <functional>
#include <unistd.h>

using namespace AccessImport;

namespace {

const QString kTable = QStringLiteral("基本情况表");  // the one table of the sample file

using ChildFault = std::function<void(int replyPipe)>;

void writeAll(int fd, const QByteArray &bytes)
{
    const char *at = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, at, size_t(left));
        if (written <= 0)
            ::_exit(4);
        at += written;
        left -= written;
    }
}

// A frame as the children write them: its length, then the frame.
QByteArray frame(const QByteArray &payload)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << quint32(payload.size());
    return bytes + payload;
}

// A row frame: its kind, its count of values, then the values, each with a tag of its kind.
QByteArray rowFrame(quint32 values, const QByteArray &rest)
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out << quint8(3) << values;
    return frame(payload + rest);
}

void crash(int)
{
    std::raise(SIGSEGV);
}

void stall(int)
{
    for (;;)
        ::pause();
}

// A megabyte at a time, each one written to, without end.
void grow(int)
{
    for (;;) {
        char *block = new char[1 << 20];
        std::memset(block, 1, 1 << 20);
        ::usleep(1000);
    }
}

void cutReply(int fd)
{
    writeAll(fd, frame(QByteArray(100, 'x')).left(14));
    ::_exit(0);
}

void rowOfFourBillionValues(int fd)
{
    writeAll(fd, rowFrame(0xffffffff, QByteArray()));
    ::_exit(0);
}

void valuesOfNoKnownKind(int fd)
{
    writeAll(fd, rowFrame(2, QByteArray::fromHex("7777")));
    ::_exit(0);
}

void unknownFrame(int fd)
{
    writeAll(fd, frame(QByteArray(1, char(0xee))));
    ::_exit(0);
}

// A length of nearly 4 GiB, then bytes without end.
void endlessFrame(int fd)
{
    writeAll(fd, QByteArray::fromHex("fffffff0"));
    const QByteArray noise(64 << 10, 'x');
    for (;;)
        writeAll(fd, noise);
}

// The processes whose parent is this one, the ended but not collected among them.
QStringList childProcesses()
{
    QStringList children;
    const QString self = QString::number(::getpid());
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // pid (name) state ppid …; the name may hold blanks and parentheses.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1] == self.toLatin1())
            children << pid;
    }
    return children;
}

// Installs the fault for the child reading `table`, and the limits the guard applies once the
// file is opened (so that opening it is never timed); everything back as it was at the end.
class FaultInstalled
{
public:
    FaultInstalled(const QString &table, const ChildFault &fault, const GuardLimits &limits)
    {
        m_hook = SetGuardChildHook([table, fault](const QString &reading, int replyPipe) {
            if (reading == table)
                fault(replyPipe);
        });
        m_limits = SetGuardLimits(GuardLimits());
        m_factory = SetReaderFactory([limits](const QString &path, const QString &codePage) {
            auto reader = OpenMdbReader(path, codePage);
            SetGuardLimits(limits);
            return reader;
        });
    }
    ~FaultInstalled()
    {
        SetGuardChildHook(m_hook);
        SetGuardLimits(m_limits);
        SetReaderFactory(m_factory);
    }

private:
    GuardChildHook m_hook;
    GuardLimits m_limits;
    ReaderFactory m_factory;
};

}  // namespace

Q_DECLARE_METATYPE(ChildFault)

class GuardTest : public QObject
{
    Q_OBJECT
private slots:
    void aFailingChildBecomesARefusal_data();
    void aFailingChildBecomesARefusal();
};

void GuardTest::aFailingChildBecomesARefusal_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<ChildFault>("fault");
    QTest::addColumn<qint64>("idleMilliseconds");
    QTest::addColumn<qint64>("memoryMegabytes");
    QTest::addColumn<QString>("told");
    const qint64 idle = GuardLimits().idleMilliseconds;
    const qint64 memory = GuardLimits().memoryBytes >> 20;
    const QString atTable = QStringLiteral("表“%1”读到第 0 行时").arg(kTable);
    QTest::newRow("the table's child crashes")
        << kTable << ChildFault(crash) << idle << memory << atTable + QStringLiteral("读取库异常终止(信号 11");
    QTest::newRow("the directory's child crashes")
        << QString() << ChildFault(crash) << idle << memory << QStringLiteral("的表目录:读取库异常终止(信号 11");
    QTest::newRow("it stalls") << kTable << ChildFault(stall) << qint64(200) << memory
                               << atTable + QStringLiteral("读取库超过 0.2 秒没有进展,已停止");
    // Ended by the guard, or (where the address space is limited) refused its memory.
    QTest::newRow("it grows") << kTable << ChildFault(grow) << idle << qint64(64) << QStringLiteral("内存超过 64 MB");
    QTest::newRow("its reply is cut") << kTable << ChildFault(cutReply) << idle << memory
                                      << atTable + QStringLiteral("读取库的回答不完整");
    QTest::newRow("a row of four billion values") << kTable << ChildFault(rowOfFourBillionValues) << idle << memory
                                                  << atTable + QStringLiteral("读出的行与表定义的 2 列不符");
    QTest::newRow("values of no known kind") << kTable << ChildFault(valuesOfNoKnownKind) << idle << memory
                                             << atTable + QStringLiteral("读取库的回答无法解读");
    QTest::newRow("a frame of no known kind")
        << kTable << ChildFault(unknownFrame) << idle << memory << atTable + QStringLiteral("读取库的回答无法解读");
    QTest::newRow("a frame of 4 GiB") << kTable << ChildFault(endlessFrame) << idle << memory
                                      << atTable + QStringLiteral("读取库的回答无法解读");
}

void GuardTest::aFailingChildBecomesARefusal()
{
    QFETCH(QString, table);
    QFETCH(ChildFault, fault);
    QFETCH(qint64, idleMilliseconds);
    QFETCH(qint64, memoryMegabytes);
    QFETCH(QString, told);
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("old.mdb"));
    QVERIFY(QFile::copy(QStringLiteral(PELLONAR_TESTDATA_DIR "/access/chinese-names-jet4.mdb"), source));
    QString text, errors;
    int status = -1;
    {
        GuardLimits limits;
        limits.idleMilliseconds = idleMilliseconds;
        limits.memoryBytes = memoryMegabytes << 20;
        const FaultInstalled installed(table, fault, limits);
        QTextStream out(&text), err(&errors);
        Admin::ImportRequest request;
        request.source = source;
        request.target = dir.filePath(QStringLiteral("new.mdb"));
        status = Admin::RunImport(request, out, err);
    }
    QCOMPARE(status, 1);
    QVERIFY2((text + errors).contains(told), qPrintable(text + errors));
    if (!table.isEmpty())
        QVERIFY2(text.contains(QStringLiteral("表“%1”").arg(table)), qPrintable(text));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("old.mdb")});
    QCOMPARE(childProcesses(), QStringList());
}

PELLONAR_TEST(GuardTest)
#include "GuardTest.moc"
