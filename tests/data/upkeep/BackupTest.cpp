/*
 * Checks making, checking and restoring backups of a database, as a single file and as a set
 * folder that also holds the attached documents. The tests drive the Admin commands for what a
 * user is told, and BackupDatabase, RestoreDatabase, BackupSet and DailyBackup for exact times and
 * results. They put another workstation in the way, by a writing thread, an open transaction or a
 * held DatabasePresence, and require a whole copy or a refusal that changes nothing. Expected
 * results are read back from the files: row counts, history IDs, names, contents, inodes and
 * rights. Restores are given fixed times because the name of the kept file is made from them.
 */
#include "TestMain.h"

#include "BackupCommands.h"
#include "upkeep/DailyBackup.h"
#include "upkeep/DatabaseBackup.h"
#include "upkeep/DatabasePresence.h"
#include "engines/DbError.h"
#include "DataFixture.h"
#include "upkeep/BackupSet.h"
#include "engines/RowStore.h"
#include "engines/SharedFolder.h"
#include "engines/SqliteEngine.h"
#include "AdminCommands.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <sys/stat.h>

namespace {
// The strings come before the streams that point at them, so they exist when the streams are
// built.
struct Output {
    QString out, err;
    QTextStream outStream{&out}, errStream{&err};
};

// Counts the companies through a connection of its own, so it sees what has been committed and not
// what another connection is still writing.
qint64 companies(const QString &path)
{
    SqliteEngine engine;
    engine.open(path);
    RowStore rows;
    engine.query(QStringLiteral("SELECT count(*) FROM \"基本情况表\""), {}, rows);
    return rows.value(0, 0).toLongLong();
}

// A table missing from the summary gives -1, which keeps it apart from an empty one. It also fails
// the test for whole tens, as -1 % 10 is -1 and not 0.
qint64 rowsIn(const BackupSummary &summary, const QString &table)
{
    for (const auto &t : summary.rowCounts)
        if (t.first == table)
            return t.second;
    return -1;
}

// Another workstation saving companies ten at a time, each ten in one transaction, until
// told to stop (a moment between two, as people save, so that others get the lock too).
class BusyWorkstation
{
public:
    // The thread starts inside the constructor and uses its own engine; the test's thread shares
    // nothing with it but the two atomics.
    explicit BusyWorkstation(const QString &path)
        : m_thread([this, path] {
            SqliteEngine engine(30000);
            engine.open(path);
            // The flag is read between batches, so a batch once begun is committed before the
            // thread ends and a stop never leaves five of ten rows.
            while (!m_stop) {
                engine.beginTransaction();
                for (int i = 0; i < 10; ++i)
                    engine.execute(QStringLiteral("INSERT INTO \"基本情况表\" (\"申请单位名称\") VALUES (?)"),
                                   {QStringLiteral("新单位")});
                engine.commit();
                // Counted after the commit: a count above 0 means that ten rows are already in the
                // file.
                ++m_batches;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        })
    {
    }
    // Also runs when a failed check leaves the test early. Destroying a std::thread that has not
    // been joined would end the whole process.
    ~BusyWorkstation() { stop(); }
    void stop()
    {
        m_stop = true;
        // After the first stop the thread is no longer joinable, so the destructor may call this
        // again.
        if (m_thread.joinable())
            m_thread.join();
    }
    int batches() const { return m_batches; }

private:
    // Both atomics stay declared before the thread. Members are built in this order, and the
    // thread reads them as soon as it starts.
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_batches{0};
    std::thread m_thread;
};
}  // namespace

// Each slot makes its own DataFixture, so the file names can repeat from test to test. The umask
// belongs to the whole process, so a test that changes it has to put it back.
class BackupTest : public QObject
{
    Q_OBJECT
private slots:
    void backupWhileAnotherWorkstationWritesThenRestore();
    void backupRefusesAnExistingFileAndLeavesNothing();
    void restoreWaitsForNoOneAndChangesNothingWhenRefused();
    void restoreRefusesWhatIsNotABackup();
    void dailyBackupOnceADayKeepingThirty();
    void copiesAreNoMoreOpenThanTheDatabase();
    void restoreIsRecordedAfterTheNewestHistoryRow();
    void aSetBringsBackTheDocumentsAsTheyWere();
    void filesBesideTheDatabaseTakeItsGroupAndRights_data();
    void filesBesideTheDatabaseTakeItsGroupAndRights();
    void upgradeWaitsForNoOne();
};

void BackupTest::backupWhileAnotherWorkstationWritesThenRestore()
{
    DataFixture program;
    const QString db = program.createDemo("Data.mdb", 300);
    QVERIFY(QDir().mkpath(program.path("copies")));
    QStringList copies;
    {
        // The writer lives for this block alone. It is joined at the end, so the history and the
        // company counts read afterwards stand still.
        BusyWorkstation other(db);
        // Waits for the first committed batch, so the backups really run against a workstation
        // that is saving.
        QTRY_VERIFY(other.batches() > 0);
        for (int i = 0; i < 5; ++i) {
            Output out;
            QVERIFY2(Admin::RunBackup(db, program.path("copies/copy%1").arg(i), out.outStream, out.errStream) == 0,
                     qPrintable(out.err));
            QVERIFY2(out.err.isEmpty(), qPrintable(out.err));
            copies << program.path("copies/copy%1").arg(i);
            QVERIFY(out.out.contains("备份已通过检查"));
            QVERIFY(out.out.contains("大小:"));
            // Gives the writer time for more batches, so that the next copy meets a changed
            // database.
            QTest::qWait(20);
        }
        QVERIFY(other.batches() > 5);  // the other workstation went on saving meanwhile
    }
    {
        // Each backup is in the history, naming pellonar-admin's account and the set.
        SqliteEngine engine;
        engine.open(db);
        RowStore recorded;
        engine.query(QStringLiteral("SELECT \"用户\", \"说明\" FROM \"tblHistory\" WHERE \"操作\" = '备份数据库' "
                                    "ORDER BY \"ID\""),
                     {}, recorded);
        // Five backups must give five rows in the live database's history, in the order they were
        // made, since they are read by ID.
        QCOMPARE(recorded.rowCount(), copies.size());
        for (int i = 0; i < copies.size(); ++i) {
            QVERIFY2(recorded.value(i, 0).toString().startsWith(QStringLiteral("pellonar-admin(")),
                     qPrintable(recorded.value(i, 0).toString()));
            QVERIFY2(recorded.value(i, 1).toString().contains(QStringLiteral("“%1”").arg(copies[i])),
                     qPrintable(recorded.value(i, 1).toString()));
        }
    }
    // Every copy is whole: the demo's companies and whole batches of ten.
    qint64 previous = 0;
    for (const QString &copy : copies) {
        const BackupSummary summary = CheckBackup(copy);
        const qint64 rows = rowsIn(summary, "基本情况表");
        // The demo has 300 companies and a batch adds ten. A copy that caught a batch after four
        // rows would hold 304, and 304 % 10 is 4.
        QCOMPARE(rows % 10, 0);
        // Companies are added and never deleted here, so a later copy cannot hold fewer than an
        // earlier one.
        QVERIFY(rows >= previous);
        previous = rows;
        // Nobody writes cities, so a copy must have as many as the live file. CheckBackup takes a
        // plain database file here and a set folder for the copies.
        QCOMPARE(rowsIn(summary, "tblCity"), rowsIn(CheckBackup(db), "tblCity"));
    }
    // Hidden entries are listed too: five backups must leave exactly five entries, with no
    // half-made one among them.
    QCOMPARE(
        QDir(program.path("copies")).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden).size(),
        5);

    // Back to the first copy; the file as it was is kept beside it.
    const qint64 before = companies(db);
    Output out;
    QCOMPARE(Admin::RunRestore(copies.first(), db, out.outStream, out.errStream), 0);
    QVERIFY2(out.err.isEmpty(), qPrintable(out.err));
    QCOMPARE(companies(db), companies(copies.first() + "/Data.mdb"));
    const QStringList kept = QDir(program.folder()).entryList({"Data.恢复前-*.mdb"}, QDir::Files);
    QCOMPARE(kept.size(), 1);
    // The kept file must hold the count taken just before the restore, including the batches saved
    // after the first copy.
    QCOMPARE(companies(program.path(kept.first())), before);
    QVERIFY(out.out.contains(kept.first()));
}

void BackupTest::backupRefusesAnExistingFileAndLeavesNothing()
{
    DataFixture program;
    const QString db = program.createDemo("Data.mdb", 10);
    QVERIFY(writeBytes(program.path("taken.mdb"), "mine"));
    // An occupied destination, a folder that does not exist, and a source that is no database.
    // Each must fail with its own message.
    const struct {
        QString source, destination, told;
    } cases[] = {
        {db, program.path("taken.mdb"), "已经存在"},
        {db, program.path("no/such/folder/copy.mdb"), "不能在文件夹"},
        {program.path("taken.mdb"), program.path("copy.mdb"), "不是本系统的数据库文件"},
    };
    for (const auto &c : cases) {
        Output out;
        QCOMPARE(Admin::RunBackup(c.source, c.destination, out.outStream, out.errStream), 1);
        QVERIFY2(out.err.contains(c.told), qPrintable(out.err));
    }
    // The occupied file must be neither overwritten nor removed when the failed backup tidies up.
    QCOMPARE(fileBytes(program.path("taken.mdb")), QByteArray("mine"));
    // Hidden files count as well, so a temporary file left by any of the three refusals would
    // show.
    QStringList files = QDir(program.folder()).entryList(QDir::Files | QDir::Hidden);
    files.sort();
    QCOMPARE(files, (QStringList{"Data.mdb", "taken.mdb"}));
}

void BackupTest::restoreWaitsForNoOneAndChangesNothingWhenRefused()
{
    DataFixture program;
    const QString db = program.createDemo("Data.mdb", 20);
    const QString copy = program.path("copy.mdb");
    BackupDatabase(db, copy);
    // Another workstation is logged in.
    DatabasePresence::Hold(db);
    {
        Output out;
        QCOMPARE(Admin::RunRestore(copy, db, out.outStream, out.errStream), 1);
        QVERIFY2(out.err.contains("还有工作站登录着本系统"), qPrintable(out.err));
    }
    DatabasePresence::Release();
    // Another workstation is in the middle of saving.
    SqliteEngine other;
    other.open(db);
    other.beginTransaction();
    // The delete is not committed yet. A restore at this point would put a file under a
    // transaction that is still open.
    other.execute(QStringLiteral("DELETE FROM \"基本情况表\""), {});
    try {
        // A smaller fourth argument than the 10000 given in other tests; the open transaction
        // outlasts the call, which has to end with Busy.
        RestoreDatabase(copy, db, QDateTime::currentDateTime(), 300);
        QFAIL("the restore went ahead");
    } catch (const DbError &error) {
        QCOMPARE(error.kind(), DbError::Kind::Busy);
        QVERIFY(error.message().contains("另一个工作站正在使用数据库"));
    }
    other.commit();
    QCOMPARE(companies(db), qint64(0));  // the other workstation's work stands
    // The refusal came before the old file was put aside, so no kept file may exist.
    QVERIFY(QDir(program.folder()).entryList({"Data.恢复前-*"}, QDir::Files).isEmpty());
    // Once it is done, the restore goes through.
    other.close();
    // The given time becomes part of the name: 2026-12-22 09:30:00 gives
    // Data.恢复前-20261222-093000.mdb.
    RestoreDatabase(copy, db, QDateTime(QDate(2026, 12, 22), QTime(9, 30)));
    QCOMPARE(companies(db), qint64(20));
    // The copy brings 20 companies back, while the kept file shows the 0 that the other
    // workstation had left.
    QCOMPARE(companies(program.path("Data.恢复前-20261222-093000.mdb")), qint64(0));
}

void BackupTest::restoreRefusesWhatIsNotABackup()
{
    DataFixture program;
    const QString db = program.createDemo("Data.mdb", 5);
    const QByteArray original = fileBytes(db);
    QVERIFY(writeBytes(program.path("notes.mdb"), "not a database at all"));
    // A real SQLite database without this system's tables. It can be opened, so it has to be
    // refused for what it lacks, unlike the text in notes.mdb.
    SqliteEngine::createDatabase(program.path("other.mdb"), {QStringLiteral("CREATE TABLE t (x)")});
    // A backup of the file before its schema was upgraded.
    BackupDatabase(db, program.path("old.mdb"));
    {
        SqliteEngine old;
        old.open(program.path("old.mdb"));
        old.beginTransaction();
        // Changes the number alone. The tables are still current, so it is the version that the
        // restore must refuse by.
        old.setSchemaVersion(1);
        old.commit();
    }
    // Checking an older backup is allowed and tells its version; it is the restore that turns it
    // away.
    QCOMPARE(CheckBackup(program.path("old.mdb")).schemaVersion, 1);
    const struct {
        QString backup, told;
    } cases[] = {
        {program.path("notes.mdb"), "不是本系统的数据库文件"},
        {program.path("other.mdb"), "不是本系统的数据库:缺少"},
        {db, "同一个文件"},
        {program.path("old.mdb"), "表结构是第 1 版"},
    };
    for (const auto &c : cases) {
        Output out;
        QCOMPARE(Admin::RunRestore(c.backup, db, out.outStream, out.errStream), 1);
        QVERIFY2(out.err.contains(c.told), qPrintable(out.err));
    }
    // After four refusals the database must be the same byte for byte, and the list below shows
    // that no file was put aside.
    QCOMPARE(fileBytes(db), original);
    QStringList files = QDir(program.folder()).entryList(QDir::Files | QDir::Hidden);
    files.sort();
    QCOMPARE(files, (QStringList{"Data.mdb", "notes.mdb", "old.mdb", "other.mdb"}));
}

void BackupTest::dailyBackupOnceADayKeepingThirty()
{
    DataFixture program;
    const QString db = program.createDemo("Data.mdb", 5);
    const QString folder = DailyBackup::folderFor(db);
    QCOMPARE(folder, program.path("备份"));
    QVERIFY(QDir().mkpath(folder));
    // A file in the backup folder that is not a backup: it must not be counted among the kept ones
    // nor deleted with the old ones.
    QVERIFY(writeBytes(folder + "/说明.txt", "the office's own file"));
    const QDate first(2026, 11, 1);
    for (int day = 0; day < 35; ++day) {
        const QDate date = first.addDays(day);
        const QString made = DailyBackup::makeIfDue(db, QDateTime(date, QTime(8, 5, 9)));
        // The name carries the day and the time of the first login: 8:05:09 on 1 November 2026
        // gives Data-20261101-080509.
        QCOMPARE(made, folder + "/Data-" + date.toString("yyyyMMdd") + "-080509");
        // Later logins of the day make none.
        QVERIFY(DailyBackup::makeIfDue(db, QDateTime(date, QTime(17, 0))).isEmpty());
    }
    const QStringList kept = DailyBackup::backups(db);
    QCOMPARE(kept.size(), DailyBackup::kKept);
    // Of 35 daily backups 30 stay, so the five of 1 to 5 November go. The oldest kept is of 6
    // November and the newest of 5 December.
    QCOMPARE(kept.first(), "Data-" + first.addDays(5).toString("yyyyMMdd") + "-080509");
    QCOMPARE(kept.last(), "Data-" + first.addDays(34).toString("yyyyMMdd") + "-080509");
    QVERIFY(QFile::exists(folder + "/说明.txt"));
    QCOMPARE(companies(folder + "/" + kept.last() + "/Data.mdb"), qint64(5));
}

namespace {
// A failed stat gives 07777, which no case expects, so a missing file fails the comparison instead
// of passing for one with no rights.
mode_t modeOf(const QString &path)
{
    struct stat info {
    };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : mode_t(07777);
}

// The history's own IDs are left to the database. The tests rely on them running on from the rows
// already there.
void addHistoryRows(const QString &database, int count, const QString &table = QStringLiteral("基本情况表"))
{
    SqliteEngine engine;
    engine.open(database);
    for (int i = 0; i < count; ++i)
        engine.execute(
            QStringLiteral("INSERT INTO \"tblHistory\" (\"操作\", \"表\", \"记录ID\") VALUES ('新增', ?, ?)"),
            {table, i + 1});
}

// Sets the umask and puts the old one back when the scope ends, also when a failed check returns
// early. Without that, later tests would make their files under the wrong mask.
struct UmaskScope {
    explicit UmaskScope(mode_t mask) : previous(::umask(mask)) { }
    ~UmaskScope() { ::umask(previous); }
    mode_t previous;
};
}  // namespace

void BackupTest::copiesAreNoMoreOpenThanTheDatabase()
{
    // A database only its owner reads: no copy of it may be read by another account, whatever
    // the umask; one the office group shares is copied for the group (the database's rights).
    const struct {
        // Octal rights. With mask 022 a file created as 0666 would come out as 0644, too open for
        // a 0600 database; with mask 077 it would come out as 0600, too closed for a 0660 one. So
        // the rights have to be taken from the database.
        mode_t database, mask, copy;
    } cases[] = {{0600, 022, 0600}, {0600, 077, 0600}, {0640, 022, 0640}, {0660, 002, 0660}, {0660, 077, 0660}};
    for (const auto &c : cases) {
        DataFixture program;
        const QString db = program.createDatabase("Data.mdb");
        QVERIFY(::chmod(QFile::encodeName(db).constData(), c.database) == 0);
        // Set after the database has been made and given its rights, so the mask bears on the
        // copies alone.
        UmaskScope umask(c.mask);
        const QString copy = program.path("copy.mdb");
        // Three ways for a copy to arise are tried under one mask: a backup, the daily set and the
        // file a restore puts aside.
        BackupDatabase(db, copy);
        const QString daily = DailyBackup::makeIfDue(db, QDateTime(QDate(2027, 1, 2), QTime(8, 0)));
        const QString kept = RestoreDatabase(copy, db, QDateTime(QDate(2027, 1, 2), QTime(9, 0)));
        const QString what = QStringLiteral("database %1 umask %2").arg(c.database, 0, 8).arg(c.mask, 0, 8);
        QVERIFY2(modeOf(copy) == c.copy, qPrintable(what + QStringLiteral(" backup %1").arg(modeOf(copy), 0, 8)));
        QVERIFY2(modeOf(daily + "/Data.mdb") == c.copy,
                 qPrintable(what + QStringLiteral(" daily %1").arg(modeOf(daily + "/Data.mdb"), 0, 8)));
        QVERIFY2(modeOf(kept) == c.copy, qPrintable(what + QStringLiteral(" kept %1").arg(modeOf(kept), 0, 8)));
        // The restore brings in the backup's content, but the database must come out with the
        // rights it had before.
        QCOMPARE(modeOf(db), c.database);  // the restored database keeps its own
        QCOMPARE(QDir(program.folder()).entryList({".*"}, QDir::Files | QDir::Hidden).filter("XX").size(), 0);
    }
}

void BackupTest::restoreIsRecordedAfterTheNewestHistoryRow()
{
    DataFixture program;
    const QString db = program.createDatabase("Data.mdb");
    addHistoryRows(db, 3);
    const QString backup = program.path("backup.mdb");
    BackupDatabase(db, backup);
    // The backup holds history rows 1 to 3. The four added here and the two for users make the
    // newest ID 9.
    addHistoryRows(db, 4);
    addHistoryRows(db, 2, "tblUser");  // two users changed since
    const qint64 newest = NewestHistoryId(db);
    QCOMPARE(newest, qint64(9));

    const RestoreLosses losses = LossesSince(backup, db);
    // Rows 4 to 9 would be lost by going back, six in all, and the two of them that concern
    // tblUser are also counted on their own.
    QCOMPARE(losses.changes, qint64(6));
    QCOMPARE(losses.usersChanged, qint64(2));

    const QString kept = RestoreDatabase(backup, db, QDateTime(QDate(2027, 1, 2), QTime(10, 30)), 10000, "张三");
    SqliteEngine engine;
    engine.open(db);
    RowStore rows;
    engine.query(
        QStringLiteral("SELECT \"ID\", \"用户\", \"操作\", \"说明\", \"日期\" FROM \"tblHistory\" ORDER BY \"ID\""), {},
        rows);
    QCOMPARE(rows.rowCount(), 4);  // the backup's three and the restore's
    // The backup ends at ID 3, yet the restore's row gets 10, one after the replaced database's
    // newest 9. Numbered 4, it would repeat an ID already given to another change.
    QCOMPARE(rows.value(3, 0).toLongLong(), newest + 1);
    QCOMPARE(rows.value(3, 1).toString(), QStringLiteral("张三"));
    QCOMPARE(rows.value(3, 2).toString(), QStringLiteral("恢复数据库"));
    QVERIFY(rows.value(3, 3).toString().contains(backup));
    // The row names both the backup and the file put aside, so the history tells where the
    // replaced data can be found.
    QVERIFY(rows.value(3, 3).toString().contains(kept));
    QCOMPARE(rows.value(3, 4).toString(), QStringLiteral("2027-01-02"));
    // The next change continues after it: no ID the replaced database gave is given again.
    engine.execute(QStringLiteral("INSERT INTO \"tblHistory\" (\"操作\") VALUES ('新增')"), {});
    RowStore last;
    engine.query(QStringLiteral("SELECT max(\"ID\") FROM \"tblHistory\""), {}, last);
    // Follows the restore's 10 with 11, so the numbering goes on from the new row and not from the
    // backup's 3.
    QCOMPARE(last.value(0, 0).toLongLong(), newest + 2);
    // The restore is recorded in the database brought back, not in the kept file, which still ends
    // at 9.
    QCOMPARE(NewestHistoryId(kept), newest);
}

namespace {
// Adds a document the way a backup looks for it: a row naming the stored file, and the file itself
// in the attachment folder. A file without such a row is not taken into a set.
void addDocument(const QString &database, const QString &stored, const QByteArray &content)
{
    SqliteEngine engine;
    engine.open(database);
    engine.execute(
        QStringLiteral(
            "INSERT INTO \"tblAttaachment\" (\"tblBaseID\", \"FileName\", \"SaveFileName\") VALUES ('1', ?, ?)"),
        {stored, stored});
    QDir().mkpath(BackupSet::AttachmentFolderOf(database));
    QVERIFY(writeBytes(BackupSet::AttachmentFolderOf(database) + "/" + stored, content));
}

// Takes away both the row and the file, so that a restore has to bring back the two together.
void deleteDocument(const QString &database, const QString &stored)
{
    SqliteEngine engine;
    engine.open(database);
    engine.execute(QStringLiteral("DELETE FROM \"tblAttaachment\" WHERE \"SaveFileName\" = ?"), {stored});
    QVERIFY(QFile::remove(BackupSet::AttachmentFolderOf(database) + "/" + stored));
}

// Gives one "name=content" text for each file, sorted by name, so a single comparison covers which
// documents there are and what is in them. A folder that does not exist gives an empty list.
QStringList documentsIn(const QString &folder)
{
    QStringList names;
    for (const QString &name : QDir(folder).entryList(QDir::Files, QDir::Name))
        names << name + "=" + QString::fromUtf8(fileBytes(folder + "/" + name));
    return names;
}

// Hard links to one file have the same inode number, so equal numbers show a shared document and
// not a second copy with equal content.
ino_t inodeOf(const QString &path)
{
    struct stat info {
    };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}
}  // namespace

void BackupTest::aSetBringsBackTheDocumentsAsTheyWere()
{
    DataFixture program;
    const QString db = program.createDatabase("Data.mdb");
    addDocument(db, "20260101.pdf", "application form");
    addDocument(db, "20260102.doc", "licence");
    QVERIFY(writeBytes(program.path("Attachment/stray.txt"), "named by no row"));
    QVERIFY(QDir().mkpath(program.path("备份")));

    const BackupSet::Made first = BackupSet::Write(db, program.path("备份/Data-1"));
    // Three files lie in the folder, but stray.txt is named by no row and is left out of the set.
    QCOMPARE(first.documents, 2);
    QCOMPARE(documentsIn(program.path("备份/Data-1/Attachment")),
             (QStringList{"20260101.pdf=application form", "20260102.doc=licence"}));
    QCOMPARE(companies(program.path("备份/Data-1/Data.mdb")), qint64(0));

    // A document that did not change is shared with the set before; a changed one is copied.
    QTest::qWait(1100);
    // The pause above makes this write more than a second younger than the first one, and the new
    // text is longer too.
    QVERIFY(writeBytes(program.path("Attachment/20260102.doc"), "licence, renewed"));
    const BackupSet::Made second = BackupSet::Write(db, program.path("备份/Data-2"));
    // Two documents are in the second set: the unchanged pdf is shared and the renewed doc copied.
    QCOMPARE(second.shared, 1);
    QCOMPARE(inodeOf(program.path("备份/Data-2/Attachment/20260101.pdf")),
             inodeOf(program.path("备份/Data-1/Attachment/20260101.pdf")));
    // The first set keeps the old licence. Had the changed document been written through a shared
    // link, both sets would show the new text.
    QCOMPARE(fileBytes(program.path("备份/Data-1/Attachment/20260102.doc")), QByteArray("licence"));
    QVERIFY(!QDir(program.path("备份"))
                 .entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)
                 .join(",")
                 .contains("@"));

    // One deleted and one added since the first set: both as at the backup after the restore.
    deleteDocument(db, "20260101.pdf");
    addDocument(db, "20260301.jpg", "photo");
    const QDateTime at(QDate(2027, 1, 2), QTime(11, 0));
    // Given the database inside the set folder, the restore brings back the documents beside it as
    // well.
    const BackupSet::Restored restored =
        BackupSet::Restore(program.path("备份/Data-1/Data.mdb"), db, at, 10000, "张三");
    // The deleted pdf is back, the licence has its old text, and the photo added later is gone, as
    // is the stray file that the set never held.
    QCOMPARE(documentsIn(program.path("Attachment")),
             (QStringList{"20260101.pdf=application form", "20260102.doc=licence"}));
    QCOMPARE(restored.keptDocuments, program.path("Attachment.恢复前-20270102-110000"));
    // The whole folder as it was before the restore is put aside, so the renewed licence, the
    // photo and even the stray file can still be found.
    QCOMPARE(documentsIn(restored.keptDocuments),
             (QStringList{"20260102.doc=licence, renewed", "20260301.jpg=photo", "stray.txt=named by no row"}));
    QVERIFY(QFileInfo(restored.keptDatabase).fileName().startsWith("Data.恢复前-"));
    // The set is not changed by the restore, nor by a change of a restored document.
    QVERIFY(writeBytes(program.path("Attachment/20260101.pdf"), "edited after"));
    // A restored document must be a file of its own. Linked to the set, the edit just made would
    // have changed the backup too.
    QCOMPARE(fileBytes(program.path("备份/Data-1/Attachment/20260101.pdf")), QByteArray("application form"));

    // A backup of the database alone, of earlier releases, restores the database and leaves
    // the documents.
    BackupDatabase(db, program.path("备份/Data-20260101-080000.mdb"));
    const QStringList before = documentsIn(program.path("Attachment"));
    // One minute later than the first restore, so the kept database gets another name: the time in
    // it goes down to the second.
    const BackupSet::Restored old =
        BackupSet::Restore(program.path("备份/Data-20260101-080000.mdb"), db, at.addSecs(60));
    // With no documents in the backup there is nothing to put aside, hence the empty path.
    QVERIFY(old.keptDocuments.isEmpty());
    QCOMPARE(documentsIn(program.path("Attachment")), before);
    QCOMPARE(
        QDir(program.folder()).entryList(QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).filter("@"),
        QStringList());
}

namespace {
// Uses lstat, so a link would be judged by itself and not by what it points to. If the call fails
// the zeroed structure is returned, and its mode 0 matches no row.
struct stat statOf(const QString &path)
{
    struct stat info {
    };
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info;
}
}  // namespace

// A folder's rights follow from the file's: whoever may read also gets the search bit, and 02000
// is added. So 0640 gives 02750 and 0664 gives 02775. The read-only database is the exception, as
// its owner still gets to write the files beside it: 0440 gives 0640.
void BackupTest::filesBesideTheDatabaseTakeItsGroupAndRights_data()
{
    QTest::addColumn<int>("database");
    QTest::addColumn<int>("file");
    QTest::addColumn<int>("folder");
    QTest::newRow("group writes") << 0660 << 0660 << 02770;
    QTest::newRow("group reads") << 0640 << 0640 << 02750;
    QTest::newRow("owner alone") << 0600 << 0600 << 02700;
    QTest::newRow("others read") << 0664 << 0664 << 02775;
    QTest::newRow("read-only file") << 0440 << 0640 << 02750;
}

void BackupTest::filesBesideTheDatabaseTakeItsGroupAndRights()
{
    QFETCH(int, database);
    QFETCH(int, file);
    QFETCH(int, folder);
    DataFixture program;
    const QString db = program.createDatabase();
    // Run by root, the database belongs to another group than the account's.
    gid_t group = ::getegid();
    // Giving a file to a group one does not belong to takes root's rights. Under another account
    // the group stays the account's own.
    if (::geteuid() == 0) {
        group = 65534;
        QVERIFY(::chown(QFile::encodeName(db).constData(), 0, group) == 0);
    }
    QVERIFY(::chmod(QFile::encodeName(db).constData(), mode_t(database)) == 0);
    // A strict umask: the rights come from the database file, not from the account.
    const mode_t umask = ::umask(077);
    // Holding and releasing once leaves the presence file .Data.mdb.在用 beside the database, whose
    // group and rights are compared below.
    DatabasePresence::Hold(db);
    DatabasePresence::Release();
    // The parent folder Attachment does not exist yet, so this call makes two levels, and both are
    // compared below.
    QVERIFY(SharedFolder::MakeFolder(program.path("Attachment/已删除"), db));
    QString made;
    // 0200 is the owner's right to write. The 0440 row lacks it, so no daily backup is asked for
    // there, and the lists below leave its paths out.
    if (database & 0200)
        made = DailyBackup::makeIfDue(db);
    ::umask(umask);

    QStringList files{program.path(".Data.mdb.在用")};
    QStringList folders{program.path("Attachment"), program.path("Attachment/已删除")};
    if (database & 0200) {
        files << made + "/Data.mdb";
        folders << DailyBackup::folderFor(db) << made << made + "/Attachment";
    }
    for (const QString &path : files) {
        QCOMPARE(statOf(path).st_gid, group);
        QCOMPARE(int(statOf(path).st_mode & 07777), file);
    }
    for (const QString &path : folders) {
        QCOMPARE(statOf(path).st_gid, group);
        // On a folder the 02000 bit makes new entries take the folder's group, so files added
        // later also stay with the office group.
        QCOMPARE(int(statOf(path).st_mode & 07777), folder);
    }
}

// The same upgrade is tried twice on one version 1 file, and nothing but the release of the
// presence lies between the refusal and the success.
void BackupTest::upgradeWaitsForNoOne()
{
    DataFixture program;
    const QString db = program.createDatabase();
    makeVersion1File(db);
    DatabasePresence::Hold(db);  // as another workstation would
    Output refused;
    QCOMPARE(Admin::UpgradeDatabase(db, refused.outStream, refused.errStream), 1);
    QVERIFY2(refused.err.contains("还有工作站登录着本系统"), qPrintable(refused.err));
    DatabasePresence::Release();
    Output upgraded;
    QCOMPARE(Admin::UpgradeDatabase(db, upgraded.outStream, upgraded.errStream), 0);
}

// As the class with Q_OBJECT stands in this source file, its moc code has to be included after it.
PELLONAR_TEST(BackupTest)
#include "BackupTest.moc"
