/*
 * Checks that a file written under a temporary name beside its target either replaces the target
 * in one step or leaves no trace. Each test builds a Folders fixture, makes a StagedFile for a
 * target in it, writes through staged.path() and then calls putInPlace() or lets the object go out
 * of scope. What counts is then read from the disk: the names in the folder, the bytes of the
 * target, the permission bits. Failures are caught by failureOf(), which turns a DbError into a
 * kind and a message. The last test covers removeLeftovers(), which clears up after writers that
 * were killed.
 */
#include "TestMain.h"

#include "DataFixture.h"
#include "engines/DbError.h"
#include "upkeep/StagedFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uid_t kNobody = 65534;

// Two folders: `share`, which the writing user owns, and `locked`, where that user may not
// write. The user is this one, or nobody when the tests run as root (who may write anywhere).
struct Folders {
    DataFixture files;
    // Built from `files`, so it has to stay declared after it: members are initialised in the
    // order of their declaration.
    QString share = files.path("share");
    QString locked = files.path("locked");
    // Kept from before the constructor changes the effective user; asked again in the destructor,
    // geteuid() would give nobody and root would never be restored.
    bool asNobody = ::geteuid() == 0;

    // The folders and their rights are set up while the process still has its first user. The
    // group is changed before the user, because a process that has given up root may no longer
    // change its group.
    Folders()
    {
        QDir().mkpath(share);
        QDir().mkpath(locked);
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
        // nobody must be able to pass through the fixture's folder to reach the two inside it.
        // `locked` stays root's, so 0755 lets nobody list and enter it but not write.
        if (asNobody) {
            ::chmod(QFile::encodeName(files.folder()).constData(), 0755);
            ::chmod(QFile::encodeName(locked).constData(), 0755);
            if (::chown(QFile::encodeName(share).constData(), kNobody, kNobody) != 0 || ::setegid(kNobody) != 0
                || ::seteuid(kNobody) != 0)
                qFatal("cannot write as nobody");
        }
    }
    // Takes the steps back in reverse: user first, since only root may set the group again. The
    // write bits return before `files` is destroyed, which happens after this body.
    ~Folders()
    {
        if (asNobody && (::seteuid(0) != 0 || ::setegid(0) != 0))
            qFatal("cannot become root again");
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::setPermissions(share, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Every name in `share`, hidden ones included.
    QStringList inShare() const
    {
        // Staged names begin with a dot, so a listing without hidden files would miss the very
        // leftovers looked for. The list comes sorted by name, which lets tests compare it with a
        // literal list.
        return QDir(share).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::Dirs | QDir::NoDotAndDotDot);
    }
    QString inShare(const QString &name) const { return share + "/" + name; }
};

// Opening for writing empties an existing file but keeps its permission bits. A check that fails
// here returns from this helper only; the calling test runs on, though it is marked as failed.
void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Catches DbError alone; another exception passes through to the test. `message` is left untouched
// when the action succeeds.
DbError::Kind failureOf(const std::function<void()> &action, QString *message = nullptr)
{
    try {
        action();
    } catch (const DbError &error) {
        if (message)
            *message = error.message();
        return error.kind();
    }
    return DbError::Kind::Other;  // no failure: callers compare with another kind or check the message
}

mode_t modeOf(const QString &path)
{
    struct stat info {
    };
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 0777;
}

}  // namespace

// Files written beside their target and put in place in one step.
class StagedFileTest : public QObject
{
    Q_OBJECT
private slots:
    void refusesAFolderItCannotWrite_data();
    void refusesAFolderItCannotWrite();
    void aWriteStoppedHalfWayLeavesNoTrace_data();
    void aWriteStoppedHalfWayLeavesNoTrace();
    void theTargetStaysUntilTheRename();
    void aFileThatAppearedMeanwhileIsNotReplaced();
    void aFolderTurnedReadOnlyKeepsTheTarget();
    void thePlacedFileHasTheRightsAskedFor();
    void onlyStaleLeftoversAreRemoved();
};

void StagedFileTest::refusesAFolderItCannotWrite_data()
{
    QTest::addColumn<QString>("target");  // in the fixture's folder
    // Carried as an int, so that the enum needs no registration with Qt's meta-type system.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("told");
    QTest::newRow("folder that does not exist")
        << "share/gone/list.csv" << int(DbError::Kind::ReadOnly) << "文件夹不存在";
    QTest::newRow("folder it may not write") << "locked/list.csv" << int(DbError::Kind::ReadOnly) << "没有写入的权限";
    QTest::newRow("a folder as the target") << "share" << int(DbError::Kind::Other) << "是一个文件夹";
}

void StagedFileTest::refusesAFolderItCannotWrite()
{
    QFETCH(QString, target);
    QFETCH(int, kind);
    QFETCH(QString, told);
    Folders f;
    QString message;
    // The lambda does nothing but construct the object, so the refusal has to come from the
    // constructor, before a caller has written any data.
    QCOMPARE(int(failureOf([&] { StagedFile staged(f.files.path(target), StagedFile::Start::EmptyFile); }, &message)),
             kind);
    QVERIFY2(message.contains(told), qPrintable(message));
    QCOMPARE(QDir(f.locked).entryList(QDir::Files | QDir::Hidden), QStringList());
    QCOMPARE(f.inShare(), QStringList());
}

void StagedFileTest::aWriteStoppedHalfWayLeavesNoTrace_data()
{
    QTest::addColumn<bool>("earlier");  // whether a file of the target's name was there
    QTest::addColumn<bool>("byTool");  // written by a tool that creates the file (and a journal)
    QTest::newRow("new file") << false << false;
    QTest::newRow("replacing a file") << true << false;
    QTest::newRow("database written by its engine") << false << true;
}

// The exception destroys `staged` while the stack unwinds, so it is the destructor that must clean
// up. A check failing inside the lambda returns before the throw; the message then stays empty and
// the comparison after the lambda fails too.
void StagedFileTest::aWriteStoppedHalfWayLeavesNoTrace()
{
    QFETCH(bool, earlier);
    QFETCH(bool, byTool);
    Folders f;
    const QString target = f.inShare("Data.mdb");
    if (earlier)
        write(target, "earlier");
    QString message;
    failureOf(
        [&] {
            StagedFile staged(target, byTool ? StagedFile::Start::NameOnly : StagedFile::Start::EmptyFile);
            // With NameOnly the path is just reserved as a name, for a tool that insists on
            // creating the file itself; EmptyFile has it on disk at once.
            QCOMPARE(QFileInfo::exists(staged.path()), !byTool);
            write(staged.path(), "half of it");
            if (byTool)
                write(staged.path() + "-journal", "journal");
            QVERIFY(staged.path() != target);
            // It must be the target's own folder: a rename is a single step only within one file
            // system.
            QCOMPARE(QFileInfo(staged.path()).absolutePath(), f.share);
            QVERIFY(QFileInfo(staged.path()).fileName().startsWith(".Data.mdb."));
            throw DbError(DbError::Kind::DiskFull, QStringLiteral("磁盘已满"));
        },
        &message);
    QCOMPARE(message, QStringLiteral("磁盘已满"));
    QCOMPARE(f.inShare(), earlier ? QStringList{"Data.mdb"} : QStringList());
    if (earlier)
        QCOMPARE(fileBytes(target), QByteArray("earlier"));
}

void StagedFileTest::theTargetStaysUntilTheRename()
{
    Folders f;
    const QString target = f.inShare("list.csv");
    write(target, "earlier");
    StagedFile staged(target, StagedFile::Start::EmptyFile);
    write(staged.path(), "the new list");
    QCOMPARE(fileBytes(target), QByteArray("earlier"));
    staged.putInPlace(StagedFile::Existing::Replace);
    QCOMPARE(fileBytes(target), QByteArray("the new list"));
    // `staged` is still alive here, so its temporary name went away with the rename and not
    // through the destructor.
    QCOMPARE(f.inShare(), QStringList{"list.csv"});
}

void StagedFileTest::aFileThatAppearedMeanwhileIsNotReplaced()
{
    Folders f;
    const QString target = f.inShare("backup.mdb");
    {
        StagedFile staged(target, StagedFile::Start::EmptyFile);
        write(staged.path(), "this backup");
        write(target, "another workstation's backup");
        QString message;
        QCOMPARE(failureOf([&] { staged.putInPlace(StagedFile::Existing::Refuse); }, &message), DbError::Kind::Other);
        // Kind::Other is also what failureOf() returns when nothing was thrown, so this text is
        // the real proof of a refusal.
        QVERIFY2(message.contains("已经存在"), qPrintable(message));
        QCOMPARE(fileBytes(target), QByteArray("another workstation's backup"));
    }
    QCOMPARE(f.inShare(), QStringList{"backup.mdb"});

    // With the name free it is placed.
    QVERIFY(QFile::remove(target));
    StagedFile staged(target, StagedFile::Start::EmptyFile);
    write(staged.path(), "this backup");
    staged.putInPlace(StagedFile::Existing::Refuse);
    QCOMPARE(fileBytes(target), QByteArray("this backup"));
}

void StagedFileTest::aFolderTurnedReadOnlyKeepsTheTarget()
{
    Folders f;
    const QString target = f.inShare("UserDefault.ini");
    write(target, "earlier");
    {
        StagedFile staged(target, StagedFile::Start::EmptyFile);
        write(staged.path(), "new settings");
        // The share turns read-only (as a network folder may) before the file is put in place.
        QVERIFY(QFile::setPermissions(f.share, QFile::ReadOwner | QFile::ExeOwner));
        QString message;
        QCOMPARE(failureOf([&] { staged.putInPlace(StagedFile::Existing::Replace); }, &message),
                 DbError::Kind::ReadOnly);
        QVERIFY2(message.contains("没有写入的权限"), qPrintable(message));
        QCOMPARE(fileBytes(target), QByteArray("earlier"));
        // Has to come before the block ends: the destructor deletes the staged file, and deleting
        // a name needs write permission on the folder.
        QVERIFY(QFile::setPermissions(f.share, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    QCOMPARE(f.inShare(), QStringList{"UserDefault.ini"});
    QCOMPARE(fileBytes(target), QByteArray("earlier"));
}

void StagedFileTest::thePlacedFileHasTheRightsAskedFor()
{
    Folders f;
    // umask() can be read only by setting it, hence the second call that puts the old value back.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    const QString replaced = f.inShare("replaced");
    write(replaced, "earlier");
    QVERIFY(::chmod(QFile::encodeName(replaced).constData(), 0640) == 0);
    // The expected modes follow the process's own mask: with 022, 0666 & ~022 gives 0644 for
    // "export" and "settings". "settings" asks for the rights of a replaced file where there is
    // none, and so gets those of a new file.
    const struct {
        const char *name;
        StagedFile::Rights rights;
        mode_t mode;
    } cases[] = {
        {"replaced", StagedFile::Rights::AsReplaced, 0640},
        {"dump", StagedFile::Rights::AsWritten, 0600},  // the empty file is its owner's alone
        {"export", StagedFile::Rights::AsNewFile, mode_t(0666 & ~mask)},
        {"settings", StagedFile::Rights::AsReplaced, mode_t(0666 & ~mask)},  // nothing replaced
    };
    for (const auto &c : cases) {
        StagedFile staged(f.inShare(c.name), StagedFile::Start::EmptyFile);
        QCOMPARE(modeOf(staged.path()), mode_t(0600));  // private while it is written
        staged.setRights(c.rights);
        staged.putInPlace(StagedFile::Existing::Replace);
        QCOMPARE(modeOf(f.inShare(c.name)), c.mode);
    }
}

// One file is removable and each of the others has a single reason to stay: too recent, belonging
// to another target, or locked by a running process.
void StagedFileTest::onlyStaleLeftoversAreRemoved()
{
    Folders f;
    const QString target = f.inShare("UserDefault.ini");
    write(target, "settings");
    write(f.inShare(".UserDefault.ini.k1LLed"), "a write killed an hour ago");
    write(f.inShare(".UserDefault.ini.runNin"), "a write running now");
    write(f.inShare(".Other.ini.k1LLed"), "another file's");
    write(f.inShare(".UserDefault.ini.k1LLed-journal"), "the killed write's journal");
    write(f.inShare(".UserDefault.ini.LoCked"), "a long write, unchanged for an hour, its file locked");
    // The "runNin" file is left out on purpose and keeps its fresh time. "Other.ini" is aged as
    // well, so that only its name can save it.
    for (const QString &name :
         {QStringLiteral(".UserDefault.ini.k1LLed"), QStringLiteral(".Other.ini.k1LLed"),
          QStringLiteral(".UserDefault.ini.k1LLed-journal"), QStringLiteral(".UserDefault.ini.LoCked")}) {
        QFile file(f.inShare(name));
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    }
    // Another process holds a lock on the long write's file, as a database engine in a
    // transaction does.
    int ready[2];
    QVERIFY(::pipe(ready) == 0);
    const QByteArray locked = QFile::encodeName(f.inShare(".UserDefault.ini.LoCked"));
    // A second process is needed because fcntl locks never conflict within the process that holds
    // them.
    const pid_t writer = ::fork();
    QVERIFY(writer >= 0);
    if (writer == 0) {
        const int fd = ::open(locked.constData(), O_RDWR);
        struct flock lock {
        };
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = 1 << 30;  // where SQLite keeps its lock bytes
        // Covers bytes 1073741824 to 1073742335, far past the end of this small file; POSIX allows
        // locks there.
        lock.l_len = 512;
        const char told = fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
        (void)!::write(ready[1], &told, 1);
        ::pause();
        ::_exit(0);
    }
    char told = 0;
    // Blocks until the child has tried for its lock, so removeLeftovers() cannot run too early.
    QCOMPARE(::read(ready[0], &told, 1), ssize_t(1));
    StagedFile::removeLeftovers(target);
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    // Compared only once the child is gone, so that a lock it failed to get does not leave it
    // waiting in pause().
    QCOMPARE(told, 'y');
    QCOMPARE(
        f.inShare(),
        (QStringList{".Other.ini.k1LLed", ".UserDefault.ini.LoCked", ".UserDefault.ini.runNin", "UserDefault.ini"}));
}

PELLONAR_TEST(StagedFileTest)
#include "StagedFileTest.moc"
