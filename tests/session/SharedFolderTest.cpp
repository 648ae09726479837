#include "TestMain.h"

#include "AdminCommands.h"
#include "Companies.h"
#include "Fixtures.h"
#include "Users.h"
#include "records/Recordset.h"
#include "records/clsCurrentDb.h"
#include "settings/Settings.h"
#include "upkeep/DailyBackup.h"
#include "upkeep/DatabaseBackup.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

// Two accounts of one group share a folder with the database, as two workstations of an
// office do: each logs in and adds attachments, and neither can restore the database while
// the other is logged in. The accounts are made for the test and removed after it, so it
// runs only as root (as scripts/test runs in CI).
class SharedFolderTest : public QObject
{
    Q_OBJECT
private slots:
    void twoAccountsOfOneGroupWorkInOneFolder();
};

namespace {

bool run(const QString &program, const QStringList &arguments)
{
    return QProcess::execute(program, arguments) == 0;
}

// A group and two accounts in it (each with a primary group of its own), removed at the end.
struct Accounts {
    QString group, first, second;
    bool made = false;

    Accounts()
    {
        const QString stem = QStringLiteral("plsf%1").arg(::getpid());
        group = stem;
        first = stem + QLatin1Char('a');
        second = stem + QLatin1Char('b');
        made = run("groupadd", {group})
            && run("useradd",
                   {"--no-create-home", "--user-group", "--groups", group, "--shell", "/usr/sbin/nologin", first})
            && run("useradd",
                   {"--no-create-home", "--user-group", "--groups", group, "--shell", "/usr/sbin/nologin", second});
    }
    ~Accounts()
    {
        QProcess::execute("userdel", {first});
        QProcess::execute("userdel", {second});
        QProcess::execute("groupdel", {group});
    }
    gid_t groupId() const
    {
        const struct group *entry = ::getgrnam(group.toUtf8().constData());
        return entry ? entry->gr_gid : gid_t(-1);
    }
};

void giveTo(const QString &path, gid_t group, mode_t mode)
{
    QVERIFY(::chown(QFile::encodeName(path).constData(), 0, group) == 0);
    QVERIFY(::chmod(QFile::encodeName(path).constData(), mode) == 0);
}

struct stat statOf(const QString &path)
{
    struct stat info {
    };
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info;
}

// The program as one account runs it, with the usual umask of a desktop.
QStringList asAccount(const QString &account, const QString &program, const QStringList &arguments)
{
    return QStringList{"--reuid=" + account,
                       "--regid=" + account,
                       "--init-groups",
                       "--",
                       "sh",
                       "-c",
                       "umask 022; exec \"$0\" \"$@\"",
                       program}
    + arguments;
}

// The programs the accounts run, copied where they may run them (the build folder may lie in a
// home folder closed to them).
QString g_programs;

bool copyPrograms(const QString &folder)
{
    g_programs = folder + "/";
    return QDir().mkpath(folder) && ::chmod(QFile::encodeName(folder).constData(), 0755) == 0
        && QFile::copy(QCoreApplication::applicationDirPath() + "/shared-account", g_programs + "shared-account")
        && QFile::copy(PELLONAR_ADMIN_PROGRAM, g_programs + "pellonar-admin");
}

void runAsAccount(QProcess &process, const QString &account, const QString &program, const QStringList &arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("XDG_RUNTIME_DIR");
    environment.insert("HOME", QDir::tempPath());
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(QDir::tempPath());
    process.start("setpriv", asAccount(account, g_programs + program, arguments));
}

// A workstation of one account, logged in and holding the database until it logs out.
class Workstation
{
public:
    bool start(const QString &account, const QStringList &arguments)
    {
        runAsAccount(m_process, account, "shared-account", arguments);
        if (!m_process.waitForStarted())
            return false;
        while (!m_process.canReadLine() && m_process.state() == QProcess::Running)
            m_process.waitForReadyRead(1000);
        const bool ready = m_process.readLine().trimmed() == "ready";
        if (!ready)
            qWarning().noquote() << m_process.readAllStandardError();
        return ready;
    }
    bool logOut()
    {
        m_process.write("quit\n");
        m_process.closeWriteChannel();
        return m_process.waitForFinished(-1) && m_process.exitCode() == 0;
    }
    ~Workstation()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

private:
    QProcess m_process;
};

struct Restore {
    int status;
    QString said;
};

Restore restoreAs(const QString &account, const QString &backup, const QString &database)
{
    QProcess process;
    runAsAccount(process, account, "pellonar-admin", {"restore", backup, database});
    process.waitForFinished(-1);
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardError())};
}

}  // namespace

void SharedFolderTest::twoAccountsOfOneGroupWorkInOneFolder()
{
    if (::geteuid() != 0)
        QSKIP("makes two accounts of the system: runs as root only");
    Accounts accounts;
    QVERIFY2(accounts.made, "useradd and groupadd");
    const gid_t office = accounts.groupId();

    // The office's folder: the group may write it; nothing in it is set-group-ID, and the
    // presence lock an earlier version left there may only be read by the group.
    QTemporaryDir share(QDir::tempPath() + "/pellonar-share-XXXXXX");
    const QString folder = share.path() + "/";
    giveTo(share.path(), office, 0770);
    QVERIFY(copyPrograms(share.path() + "/programs"));
    const QString db = folder + "Data.mdb";
    {
        ProgramFixture program;
        Admin::CreateDatabase(db);
        WriteIniValue(QString::fromUtf8(kDatabaseLocationKey), db);
        addUser("甲", "Secret1", 2);
        addUser("乙", "Secret2", 2);
        addCompanies(standardCompanies());
        ReleaseCurrentDb();
    }
    QDir(folder + "Attachment").removeRecursively();
    giveTo(db, office, 0660);
    QVERIFY(writeBytes(folder + ".Data.mdb.在用", ""));
    giveTo(folder + ".Data.mdb.在用", office, 0640);
    for (const char *name : {"a.doc", "b.doc", "c.doc"}) {
        QVERIFY(writeBytes(folder + name, name));
        giveTo(folder + name, office, 0640);
    }

    {
        Workstation first, second;
        QVERIFY2(first.start(accounts.first, {db, "甲", "Secret1", folder + "a.doc"}),
                 "the first account logs in and adds an attachment");
        QVERIFY2(second.start(accounts.second, {db, "乙", "Secret2", folder + "b.doc"}),
                 "the second account logs in and adds an attachment");

        const struct stat attachments = statOf(folder + "Attachment");
        QCOMPARE(attachments.st_gid, office);
        QCOMPARE(attachments.st_mode & 07777, mode_t(02770));
        const QStringList backups = DailyBackup::backups(db);
        QCOMPARE(backups.size(), 1);
        const QString backup = DailyBackup::folderFor(db) + "/" + backups.first();
        QCOMPARE(statOf(DailyBackup::folderFor(db)).st_mode & 07777, mode_t(02770));
        QCOMPARE(statOf(backup + "/Data.mdb").st_gid, office);
        QCOMPARE(statOf(backup + "/Data.mdb").st_mode & 0777, mode_t(0660));
        QCOMPARE(statOf(backup).st_gid, office);

        // Either one's restore is refused while the other works.
        QVERIFY(second.logOut());
        Restore refused = restoreAs(accounts.second, backup, db);
        QVERIFY2(refused.status != 0 && refused.said.contains("还有工作站登录着"), qPrintable(refused.said));
        QVERIFY(second.start(accounts.second, {db, "乙", "Secret2", folder + "c.doc"}));
        QVERIFY(first.logOut());
        refused = restoreAs(accounts.first, backup, db);
        QVERIFY2(refused.status != 0 && refused.said.contains("还有工作站登录着"), qPrintable(refused.said));
        QVERIFY(second.logOut());
    }

    ProgramFixture program;
    WriteIniValue(QString::fromUtf8(kDatabaseLocationKey), db);
    RecordsetPtr rows = CurrentDb().OpenRecordset("Select * From tblAttaachment Where tblBaseID = '1'");
    QCOMPARE(rows->RecordCount(), 3);
    for (rows->MoveFirst(); !rows->Eof(); rows->MoveNext()) {
        const QString stored = folder + "Attachment/" + rows->Fields("SaveFileName").toString();
        QCOMPARE(fileBytes(stored), rows->Fields("FileName").toString().toUtf8());
        QCOMPARE(statOf(stored).st_gid, office);
    }
    rows->Close();
    ReleaseCurrentDb();

    // With everyone gone the restore goes through; the copy it keeps serves the group too.
    const QString backup = DailyBackup::folderFor(db) + "/" + DailyBackup::backups(db).first();
    const Restore restored = restoreAs(accounts.first, backup, db);
    QVERIFY2(restored.status == 0, qPrintable(restored.said));
    const QStringList kept = QDir(folder).entryList({"Data.恢复前-*"}, QDir::Files);
    QCOMPARE(kept.size(), 1);
    QCOMPARE(statOf(folder + kept.first()).st_gid, office);
}

PELLONAR_TEST(SharedFolderTest)
#include "SharedFolderTest.moc"
