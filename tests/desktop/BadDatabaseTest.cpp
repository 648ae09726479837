/*
 * Checks that a database file which cannot be used is refused with a message the user can act on,
 * and that the refusal leaves its bytes as they were. Most tests put a file in a ProgramFixture,
 * connect through CurrentDb() or a clsCurrentDb of their own, and look at IsConnected() and
 * ConnectionError(). Many read the file before connecting and compare it afterwards, so the order
 * of those steps matters. Two tests deal with damage inside a file: it is met either by the day's
 * first connection or later, while working, when reading may go on but writing may not.
 */
#include "TestMain.h"

#include "engines/DbError.h"
#include "engines/RowStore.h"
#include "Fixtures.h"
#include "Helpers.h"
#include "engines/SqliteEngine.h"
#include "records/clsCurrentDb.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTest>

#include <sqlite3.h>

namespace {
// Restores the write bits it took away, so the temporary folder can be removed.
struct PermissionGuard {
    QString path;
    QFileDevice::Permissions saved;
    // Reads the permissions when it is built, so it must exist before they are changed. Declared
    // after the fixture, it is destroyed first, while the path is still there.
    explicit PermissionGuard(const QString &p) : path(p), saved(QFile(p).permissions()) { }
    ~PermissionGuard() { QFile::setPermissions(path, saved); }
};

// Owner and User have to go together: on Unix Qt maps both to the owner's write bit, and either
// one left over would set it again.
QFileDevice::Permissions withoutWrite(QFileDevice::Permissions p)
{
    return p & ~(QFileDevice::WriteOwner | QFileDevice::WriteUser | QFileDevice::WriteGroup | QFileDevice::WriteOther);
}
}  // namespace

class BadDatabaseTest : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        // Runs before each test function and each data row, so sessions that CurrentDb() opens
        // within a test get this engine; cleanup() puts the default one back even after a failed
        // test.
        SetDbEngineFactory(
            [](const QString &) { return std::unique_ptr<DbEngine>(std::make_unique<SqliteEngine>(300)); });
    }
    void cleanup()
    {
        SetDbEngineFactory([](const QString &) { return std::unique_ptr<DbEngine>(std::make_unique<SqliteEngine>()); });
    }

    void unusableFilesAreRefusedWithoutWriting_data();
    void unusableFilesAreRefusedWithoutWriting();
    void realAccessFileNamesTheImportCommand();
    void readOnlyFileIsRefused();
    void readOnlyFolderIsRefused();
    void fileLockedTooLongIsRefused();
    void refusalReachesTheUserThroughTheReporter();
    void soundDatabaseOpensForSharing();
    void damageFoundDuringWorkStopsEveryWrite();
    void firstConnectionOfTheDayRefusesADamagedFile();
};

void BadDatabaseTest::unusableFilesAreRefusedWithoutWriting_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty file") << QByteArray() << "是空的";
    QTest::newRow("text file") << QByteArray("这不是数据库\r\n") << "不是本系统的数据库文件";
    QByteArray jet(2048, '\0');
    // The length must be given: the literal starts with a zero byte, and without a length the
    // array would end there. 4 bytes plus the 15 letters of the name make 19, and replacing 19 by
    // 19 keeps the size at 2048.
    jet.replace(0, 19, QByteArray("\x00\x01\x00\x00Standard Jet DB", 19));
    QTest::newRow("Access file") << jet << "pellonar-admin import";
    QByteArray ace(2048, '\0');
    ace.replace(0, 19, QByteArray("\x00\x01\x00\x00Standard ACE DB", 19));
    QTest::newRow("Access 2007 file") << ace << "pellonar-admin import";
    // 15 characters and the closing zero byte are the 16 bytes that mark an SQLite file; with 4080
    // more it is 4096 bytes long. It therefore passes for SQLite by its start and fails only when
    // opened.
    QByteArray damaged("SQLite format 3\0", 16);
    damaged += QByteArray(4080, '\x7f');
    QTest::newRow("damaged SQLite file") << damaged << "无法打开数据库文件";
}

void BadDatabaseTest::unusableFilesAreRefusedWithoutWriting()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    ProgramFixture f;
    QVERIFY(writeBytes(f.path("Data.mdb"), content));
    // Called only after the file is in place, because this first call is what opens it.
    clsCurrentDb &db = CurrentDb();
    QVERIFY(!db.IsConnected());
    QVERIFY2(db.ConnectionError().contains(message), qPrintable(db.ConnectionError()));
    try {
        db.OpenRecordset("Select * From 基本情况表");
        QFAIL("a query ran on an unusable file");
    } catch (const DbError &error) {
        // A query on a refused session throws the reason found at connecting, so the user reads
        // the same text whichever way the failure surfaces.
        QCOMPARE(error.kind(), DbError::Kind::NotConnected);
        QCOMPARE(error.message(), db.ConnectionError());
    }
    QCOMPARE(fileBytes(f.path("Data.mdb")), content);
    QVERIFY(!QFile::exists(f.path("Data.mdb-journal")));
}

void BadDatabaseTest::realAccessFileNamesTheImportCommand()
{
    const QString sample = QStringLiteral(PELLONAR_TESTDATA_DIR "/access/charsetGBK.mdb");
    if (!QFile::exists(sample))
        QSKIP("the Access sample files are not beside this checkout");
    ProgramFixture f;
    // Works on a copy, so the shared sample stays as it is whatever the connection does.
    QVERIFY(QFile::copy(sample, f.path("Data.mdb")));
    const QByteArray before = fileBytes(f.path("Data.mdb"));
    QVERIFY(!CurrentDb().IsConnected());
    QVERIFY(CurrentDb().ConnectionError().contains("Access"));
    QVERIFY(CurrentDb().ConnectionError().contains("pellonar-admin import"));
    QCOMPARE(fileBytes(f.path("Data.mdb")), before);
}

void BadDatabaseTest::readOnlyFileIsRefused()
{
    ProgramFixture f;
    const QString path = f.createDatabase();
    PermissionGuard guard(path);
    // Starts from the saved permissions and takes away just the write bits, so the file can still
    // be read and the refusal is about writing alone.
    QVERIFY(QFile::setPermissions(path, withoutWrite(guard.saved)));
    const QByteArray before = fileBytes(path);
    QVERIFY(!CurrentDb().IsConnected());
    QVERIFY2(CurrentDb().ConnectionError().contains("只读"), qPrintable(CurrentDb().ConnectionError()));
    QCOMPARE(fileBytes(path), before);
}

void BadDatabaseTest::readOnlyFolderIsRefused()
{
    ProgramFixture f;
    QVERIFY(QDir(f.folder()).mkdir("share"));
    const QString path = f.createDatabase("share/Data.mdb");
    // Has to be made now; once the folder loses its write bits nothing can be created in it.
    QVERIFY(QDir(f.path("share")).mkdir("Attachment"));
    PermissionGuard guard(f.path("share"));
    // The database file itself stays writable. SQLite still needs the folder, since it creates its
    // rollback journal beside the file.
    QVERIFY(QFile::setPermissions(f.path("share"), withoutWrite(guard.saved)));
    clsCurrentDb db(std::make_unique<SqliteEngine>(300));
    db.Connect(path);
    QVERIFY(!db.IsConnected());
    QVERIFY2(db.ConnectionError().contains("不允许写入"), qPrintable(db.ConnectionError()));
}

void BadDatabaseTest::fileLockedTooLongIsRefused()
{
    ProgramFixture f;
    const QString path = f.createDatabase();
    // Another workstation holds the file locked against readers and writers.
    sqlite3 *other = nullptr;
    QCOMPARE(sqlite3_open_v2(QFile::encodeName(path).constData(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    // With a rollback journal an exclusive transaction keeps out readers too, so the session
    // cannot even look at the tables. Both connections live in this process, but SQLite tracks its
    // locks per file and keeps them apart all the same.
    QCOMPARE(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    const QByteArray before = fileBytes(path);
    clsCurrentDb &db = CurrentDb();
    QVERIFY(!db.IsConnected());
    QVERIFY2(db.ConnectionError().contains("锁定"), qPrintable(db.ConnectionError()));
    QCOMPARE(fileBytes(path), before);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // Once the lock is gone a new session opens the file.
    ReleaseCurrentDb();
    QVERIFY(CurrentDb().IsConnected());
}

void BadDatabaseTest::refusalReachesTheUserThroughTheReporter()
{
    ProgramFixture f;
    QVERIFY(writeBytes(f.path("Data.mdb"), "not a database"));
    // Passes the action and the reason separately; the reporter joins them, so the prompt starts
    // with the action followed by 失败.
    ReportError("打开数据库", CurrentDb().ConnectionError());
    QCOMPARE(f.platform().prompts.size(), size_t(1));
    const auto &shown = f.platform().prompts[0];
    QVERIFY(shown.text.startsWith("打开数据库失败"));
    QVERIFY(shown.text.contains("不是本系统的数据库文件"));
    QCOMPARE(shown.title, MessageBoxTitle());
}

void BadDatabaseTest::soundDatabaseOpensForSharing()
{
    ProgramFixture f;
    const QString path = f.createDatabase();
    // A file some other tool left in WAL mode is put back to a rollback journal.
    sqlite3 *tool = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &tool, SQLITE_OPEN_READWRITE, nullptr);
    // WAL mode is recorded in the file itself, so it outlasts this connection and meets the next
    // one to open it.
    sqlite3_exec(tool, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_close(tool);
    clsCurrentDb &db = CurrentDb();
    QVERIFY2(db.IsConnected(), qPrintable(db.ConnectionError()));
    QCOMPARE(db.DatabasePath(), path);
    QCOMPARE(db.OpenRecordset("PRAGMA journal_mode")->Fields(0).toString(), QStringLiteral("delete"));
    // 2 is SQLite's FULL. The setting belongs to a connection and not to the file, so the session
    // must have it from its own opening.
    QCOMPARE(db.OpenRecordset("PRAGMA synchronous")->Fields(0).toInt(), 2);
    QCOMPARE(db.OpenRecordset("Select * From tblCity")->RecordCount(), 34 + 333);
    // A SQLite file without the system's tables is refused and left alone.
    ReleaseCurrentDb();
    const QString foreign = f.path("foreign.mdb");
    sqlite3_open_v2(QFile::encodeName(foreign).constData(), &tool, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // This makes a perfectly valid SQLite file, so the refusal can rest only on the tables it
    // lacks.
    sqlite3_exec(tool, "CREATE TABLE notes(x)", nullptr, nullptr, nullptr);
    sqlite3_close(tool);
    const QByteArray before = fileBytes(foreign);
    clsCurrentDb other(std::make_unique<SqliteEngine>(300));
    other.Connect(foreign);
    QVERIFY(!other.IsConnected());
    QVERIFY2(other.ConnectionError().contains("缺少 表"), qPrintable(other.ConnectionError()));
    QCOMPARE(fileBytes(foreign), before);
    // The same object may try again after a refusal, and the message is then about the new path.
    other.Connect(f.path("nothing-here.mdb"));
    QVERIFY(other.ConnectionError().contains("找不到数据库文件"));
}

void BadDatabaseTest::damageFoundDuringWorkStopsEveryWrite()
{
    ProgramFixture f;
    const QString path = f.createDemo("Data.mdb", 300);
    {
        // This run's first connection checks the sound file.
        clsCurrentDb first(std::make_unique<SqliteEngine>(300));
        first.Connect(path);
        QVERIFY2(first.IsConnected(), qPrintable(first.ConnectionError()));
    }
    QVERIFY(damageCompanyTable(path));
    const QByteArray damaged = fileBytes(path);
    // Today's check has run already in this run, so the file opens; the damage shows while working.
    clsCurrentDb db(std::make_unique<SqliteEngine>(300));
    db.Connect(path);
    QVERIFY2(db.IsConnected(), qPrintable(db.ConnectionError()));
    try {
        db.OpenRecordset("Select * From 基本情况表");
        QFAIL("a damaged table was read without complaint");
    } catch (const DbError &error) {
        QCOMPARE(error.kind(), DbError::Kind::Damaged);
        QVERIFY2(error.message().contains("pellonar-admin check") && error.message().contains("所有工作站"),
                 qPrintable(error.message()));
    }
    // Reading sound tables goes on; writing to any of them does not.
    RecordsetPtr experts = db.OpenRecordset("Select * From 专家表");
    QVERIFY(experts->RecordCount() > 0);
    // True only for a DbError of kind Damaged: a write that succeeds, or fails for another reason,
    // counts as not refused.
    const auto refused = [](const std::function<void()> &write) {
        try {
            write();
            return false;
        } catch (const DbError &error) {
            return error.kind() == DbError::Kind::Damaged;
        }
    };
    QVERIFY(refused([&] {
        experts->Collect("姓名", "新名字");
        experts->Update();
    }));
    // Drops the pending edit, so that the deletion that follows is judged by itself.
    experts->CancelUpdate();
    QVERIFY(refused([&] { experts->Delete(); }));
    QVERIFY(refused([&] {
        RecordsetPtr cities = db.OpenRecordset("Select * From tblCity");
        cities->AddNew();
        cities->Collect("City", "某地");
        cities->Update();
    }));
    // A statement that changes data goes through OpenRecordset too, so the stop has to hold there
    // as well as in Update() and Delete().
    QVERIFY(refused([&] { db.OpenRecordset("Delete From tblCity"); }));
    // Closed before the comparison, so that anything written on closing would show up as well.
    db.Engine().close();
    QCOMPARE(fileBytes(path), damaged);
}

void BadDatabaseTest::firstConnectionOfTheDayRefusesADamagedFile()
{
    ProgramFixture f;
    const QString path = f.createDemo("Data.mdb", 300);
    {
        // A sound file: the first connection of the day checks it and keeps the day.
        clsCurrentDb db(std::make_unique<SqliteEngine>(300));
        db.Connect(path);
        QVERIFY(db.IsConnected());
        QCOMPARE(
            db.OpenRecordset("Select [Value] From tblSystem Where [Name] = 'LastQuickCheck'")->Fields(0).toString(),
            QDate::currentDate().toString(Qt::ISODate));
    }
    // Dating the last check to yesterday makes the next Connect() the first of the day again. With
    // today's date the damaged file would open, as in damageFoundDuringWorkStopsEveryWrite.
    setLastQuickCheck(path, QDate::currentDate().addDays(-1).toString(Qt::ISODate));
    QVERIFY(damageCompanyTable(path));
    // Read after both changes, since setting the date alters the file too.
    const QByteArray damaged = fileBytes(path);
    clsCurrentDb db(std::make_unique<SqliteEngine>(300));
    db.Connect(path);
    QVERIFY(!db.IsConnected());
    QVERIFY2(db.ConnectionError().contains("没有打开它") && db.ConnectionError().contains("pellonar-admin check"),
             qPrintable(db.ConnectionError()));
    QCOMPARE(fileBytes(path), damaged);
    QVERIFY(!QFile::exists(path + "-journal"));
}

PELLONAR_TEST(BadDatabaseTest)
#include "BadDatabaseTest.moc"
