/*
 * Runs the program's attachment functions against PostgreSQL databases made for the test and
 * compares the bytes that come out with those that went in. A Workstation stands for one machine:
 * it points the location setting at the server, connects the program's session, logs in, and
 * releases the session when it goes out of scope, so no two of them overlap. The admin copy
 * command carries the attachments to a file and back to a second server database. The last test
 * goes past the program and asks the server itself which user levels may store content.
 */
#include "TestMain.h"

#include "AdminCommands.h"
#include "Attachments.h"
#include "Fixtures.h"
#include "ServerFixture.h"
#include "engines/DbError.h"
#include "engines/PgConnection.h"
#include "Helpers.h"
#include "engines/ServerAttachments.h"
#include "engines/ServerRoles.h"
#include "records/Recordset.h"
#include "records/clsCurrentDb.h"
#include "settings/Settings.h"
#include "upkeep/AttachmentTransfer.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <random>

// On a database server the attachments are kept in its database: every workstation opens
// the same bytes, and they travel with copy and backup.
class ServerAttachmentsTest : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls init() before each test function, and a test that is skipped or fails here
    // isn't run.
    void init() { PELLONAR_REQUIRE_SERVER(); }
    void sameOnEveryWorkstationAndThroughCopies();
    void deletedCopyIsSetAsideAndRestored();
    void levelsHaveTheRightsOfTheRowsThatNameThem();
};

namespace {

// Includes zero, line ends and the values above 127, which a path that treated the content as text
// would cut short or convert.
QByteArray everyByteValue()
{
    QByteArray bytes;
    for (int value = 0; value < 256; ++value)
        bytes.append(char(value));
    return bytes;
}

// More than two parts, the last one short.
QByteArray manyParts()
{
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(21);
    // Two full parts and 12345 bytes over. The memory may start uninitialized because the loop
    // writes each byte.
    QByteArray bytes(int(2 * ServerAttachments::kPartBytes + 12345), Qt::Uninitialized);
    for (char &c : bytes)
        c = char(random());
    return bytes;
}

// The empty document is the edge case: it has no bytes to fill even one part, yet it must still
// open and survive the copies.
const QList<QPair<QString, QByteArray>> &documents()
{
    static const QList<QPair<QString, QByteArray>> all = {
        {QStringLiteral("空白.doc"), QByteArray("")},
        {QStringLiteral("字节.bin"), everyByteValue()},
        {QStringLiteral("扫描件.pdf"), manyParts()},
    };
    return all;
}

// One workstation: a program folder of its own, its session connected to the server's
// database.
struct Workstation {
    ProgramFixture program;
    explicit Workstation(const QString &uri)
    {
        // Written before ConnectAs, which is given no path: the session finds its database through
        // this setting. The member program already exists here, so the value goes to this
        // workstation's own folder.
        WriteIniValue(QString::fromUtf8(kDatabaseLocationKey), uri);
        CurrentDb().ConnectAs(QString(), QString());
        program.logInAs(QStringLiteral("张三"), 1);
    }
    // A destructor's body runs before its members are destroyed, so the session is released while
    // the fixture still stands.
    ~Workstation() { ReleaseCurrentDb(); }

    QString picked(const QString &name, const QByteArray &bytes)
    {
        QDir().mkpath(program.path("picked"));
        const QString path = program.path("picked/") + name;
        // A failed write gives an empty path instead of the name of a file that isn't whole.
        return writeBytes(path, bytes) ? path : QString();
    }
    // 打开附件: the bytes of the copy handed to the desktop.
    QByteArray opened(const QString &name)
    {
        // Without the count, last() could hand back a document opened earlier. Exactly one more
        // must have been opened; otherwise the marker text is returned, which equals none of the
        // documents.
        const qsizetype before = program.platform().openedDocuments.size();
        Attachments::OpenAttachment(1, name);
        if (program.platform().openedDocuments.size() != before + 1)
            return "(not opened)";
        return fileBytes(program.platform().openedDocuments.last());
    }
};

}  // namespace

void ServerAttachmentsTest::sameOnEveryWorkstationAndThroughCopies()
{
    ServerDatabase office;
    office.admin().close();
    Admin::CreateDatabase(office.uri());
    {
        Workstation first(office.uri());
        for (const auto &document : documents())
            QVERIFY(Attachments::ImportAttachment(first.picked(document.first, document.second), "1"));
        QVERIFY(first.program.platform().messages().isEmpty());
    }
    {
        // The first workstation is gone and this one has a new folder, so the bytes it opens must
        // come from the database.
        Workstation second(office.uri());
        QCOMPARE(Attachments::AttachmentNames(1).size(), documents().size());
        for (const auto &document : documents())
            QCOMPARE(second.opened(document.first), document.second);
    }

    // To a file, with the stored copies in the folder beside it, and back to a new server.
    QTemporaryDir folder;
    const QString file = folder.filePath("Data.mdb");
    QString out, err;
    QTextStream outStream(&out), errStream(&err);
    QCOMPARE(Admin::CopyDatabase(office.uri(), file, outStream, errStream), 0);
    QVERIFY2(out.contains("附件的文件:3 个"), qPrintable(out));
    QCOMPARE(QDir(AttachmentTransfer::FolderBeside(file)).entryList(QDir::Files).size(), documents().size());
    ServerDatabase again;
    again.admin().close();
    // The way back reads the file and the folder beside it, so a document lost or altered in
    // either direction shows up at the third workstation.
    QCOMPARE(Admin::CopyDatabase(file, again.uri(), outStream, errStream), 0);
    Workstation third(again.uri());
    for (const auto &document : documents())
        QCOMPARE(third.opened(document.first), document.second);
}

void ServerAttachmentsTest::deletedCopyIsSetAsideAndRestored()
{
    ServerDatabase office;
    office.admin().close();
    Admin::CreateDatabase(office.uri());
    Workstation workstation(office.uri());
    QVERIFY(Attachments::ImportAttachment(workstation.picked("合同.doc", everyByteValue()), "1"));
    RecordsetPtr row = CurrentDb().OpenRecordset("Select * From tblAttaachment Where FileName = '合同.doc'");
    // Read while the row still exists; after the delete this name is the one handle to the stored
    // copy.
    const QString stored = row->Fields("SaveFileName").toString();
    row->Close();
    // A connection apart from the program's session sees what was committed, not what that session
    // still has in hand.
    PgConnection connection;
    connection.open(office.uri());
    workstation.program.platform().messageAnswers.push_back(AnswerYes);
    Attachments::DeleteAttachment(1, "合同.doc");
    QVERIFY(Attachments::AttachmentNames(1).isEmpty());
    QCOMPARE(ServerAttachments::StateOf(connection, stored), ServerAttachments::State::SetAside);
    // RestoreStoredCopy returns the text of an error, so an empty string means that it worked.
    QCOMPARE(Attachments::RestoreStoredCopy(stored), QString());
    QCOMPARE(ServerAttachments::StateOf(connection, stored), ServerAttachments::State::Present);
}

void ServerAttachmentsTest::levelsHaveTheRightsOfTheRowsThatNameThem()
{
    ServerDatabase office;
    office.createSchema();
    struct Level {
        int level;
        bool mayWrite;
    };
    for (const Level &level : {Level{1, true}, Level{2, true}, Level{3, false}}) {
        // In PostgreSQL, roles belong to the whole server and not to one database, so the name is
        // made from the database's address as well.
        const QString user = testUserName(QStringLiteral("用户%1").arg(level.level), office.uri());
        ServerRoles::createUser(office.admin(), user, level.level, QStringLiteral("pw-%1").arg(level.level));
        PgConnection asUser;
        asUser.open(office.uri(), {office.role(user), QStringLiteral("pw-%1").arg(level.level)});
        // Each level must be able to read, and the count shows what the levels before it left:
        // level 1 finds 0 rows, level 2 finds the 1 stored by level 1, level 3 finds 2.
        QCOMPARE(asUser.exec("SELECT count(*) FROM \"tblAttachmentContent\"").value(0, 0).toInt(), level.level - 1);
        const QString name = QStringLiteral("%1.bin").arg(level.level);
        bool written = true;
        try {
            asUser.execBinary(
                "INSERT INTO \"tblAttachmentContent\" (\"SaveFileName\", \"Part\", \"Data\") VALUES ($1, 0, $2)",
                {name, everyByteValue()});
        } catch (const DbError &) {
            // A refusal by the server arrives as an exception and is the expected result for level
            // 3, so it is noted and compared, not passed on.
            written = false;
        }
        QCOMPARE(written, level.mayWrite);
    }
}

PELLONAR_TEST(ServerAttachmentsTest)
#include "ServerAttachmentsTest.moc"
