/*
 * Exercises a company's attachments from import to restore, partly by calling Attachments directly
 * and partly by clicking in the registration panel. An attachment is a row of tblAttaachment
 * pairing the name the user sees with the name of a copy in AttachmentPath, so the tests compare
 * both sides after an action. Answers to dialogs are queued on the scripted platform before the
 * action that asks for them, and the recorded prompts are read afterwards. Direct imports get a
 * fixed clock, which makes stored names predictable and forces them to collide. The temporary
 * folder is tested without a window, under a changed USER.
 */
#include "TestMain.h"

#include "Attachments.h"
#include "CompanyFixture.h"
#include "Helpers.h"
#include "SharedState.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QScopeGuard>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// Month, day, minute and second are single digits, so the stamp shows where zeros are padded: the
// stored names begin with 20080305140709 and go on with a bare 39.
const QDateTime kNow(QDate(2008, 3, 5), QTime(14, 7, 9));

// Gives back the path, or an empty one when the write failed. An empty path queued by importPicked
// counts as a cancelled dialog, so a failed write shows up as a missing attachment.
QString writeFile(const QString &path, const QByteArray &content)
{
    return writeBytes(path, content) ? path : QString();
}

// Runs on the default registration window, whose database already holds the standard companies;
// the tests attach files to companies 1 and 2.
struct Fixture : RegistrationFixture {
    // The same name gives the same path again, so a second call with other content plays a new
    // version of that file, as the replace test needs.
    QString source(const QString &name, const QByteArray &content = "内容")
    {
        QDir().mkpath(program.path("picked"));
        return writeFile(program.path("picked/") + name, content);
    }
    QListWidget *list() { return panel()->findChild<QListWidget *>("lstAttachment"); }
    QStringList shown()
    {
        QStringList names;
        for (int i = 0; i < list()->count(); ++i)
            names << list()->item(i)->text();
        return names;
    }
    // The answer has to be queued before the click, because the click asks for the file while it
    // is being handled. An empty path plays the cancelled dialog.
    void importPicked(const QString &path)
    {
        program.platform().fileAnswers.push_back(path);
        QTest::mouseClick(panel()->findChild<QPushButton *>("IsBAttachment"), Qt::LeftButton);
    }
    void selectAttachment(const QString &name)
    {
        // value(0) yields null when no item matches, so an unknown name does not index into an
        // empty result.
        list()->setCurrentItem(list()->findItems(name, Qt::MatchExactly).value(0));
    }
    // The company key is bound as text, the form in which the tests also write tblBaseID. Each
    // call runs the query again, so a count taken after an action sees its effect.
    RecordsetPtr rows(qint64 company = 1)
    {
        return CurrentDb().OpenRecordset("Select * From tblAttaachment Where tblBaseID = ?",
                                         {QString::number(company)});
    }
    // Lists plain files directly in the folder, sorted by name. Copies moved to the deleted
    // subfolder are therefore not counted here.
    QStringList storedCopies() { return QDir(AttachmentPath).entryList(QDir::Files, QDir::Name); }
    // Each import given this clock happens in the same second. Imports through the panel's button
    // do not receive it, so their stored names are read from the row instead of being expected
    // literally.
    Attachments::Clock clock = [] { return kNow; };
};
}  // namespace

// Qt Test runs the private slots as tests and feeds the one with a _data partner once per data
// row.
class AttachmentsTest : public QObject
{
    Q_OBJECT
private slots:
    void importsWithTheTwoFilters();
    void storedNamesNeverCollide();
    void sameNameAsksToReplace();
    void refusingAsksForAnotherName();
    void fileWithoutExtensionAndNamesWithApostrophes();
    void failedCopyRecordsNothing();
    void opensThroughATemporaryCopy();
    void deletesAfterAskingForEachRow();
    void nameBeginningWithABlankIsDeleted();
    void companyMustBeSavedFirst();
    void storedNameNeverReachesAnotherFile_data();
    void storedNameNeverReachesAnotherFile();
    void symbolicLinksAreNeverFollowed();
    void temporaryFolderIsPrivate();
};

void AttachmentsTest::importsWithTheTwoFilters()
{
    Fixture f;
    f.importPicked(f.source("申请书.doc"));
    // The platform records dialogs of different kinds in one list, so the file dialog is the first
    // prompt as long as nothing was asked before it.
    const auto &dialog = f.program.platform().prompts.front();
    QCOMPARE(dialog.kind, QStringLiteral("file"));
    QCOMPARE(dialog.extra, QStringLiteral("(*.Doc) (*.Doc);;(*.*) (*.*)"));
    QCOMPARE(f.shown(), QStringList{"申请书.doc"});
    RecordsetPtr row = f.rows();
    QCOMPARE(row->Fields("tblBaseID").toString(), QStringLiteral("1"));
    QVERIFY(QFile::exists(AttachmentPath + row->Fields("SaveFileName").toString()));
    // The dialog cancelled: nothing happens.
    f.importPicked(QString());
    QCOMPARE(f.rows()->RecordCount(), 1);
}

// Three imports in one second want the same name. Each further one gets another 1 before the
// extension: ...39.doc, ...391.doc, ...3911.doc. The third belongs to company 2, which shows that
// the names are unique across the folder and not per company.
void AttachmentsTest::storedNamesNeverCollide()
{
    Fixture f;
    QVERIFY(Attachments::ImportAttachment(f.source("a.doc"), "1", f.clock));
    QVERIFY(Attachments::ImportAttachment(f.source("b.doc"), "1", f.clock));
    QVERIFY(Attachments::ImportAttachment(f.source("c.doc"), "2", f.clock));
    QCOMPARE(f.storedCopies(),
             (QStringList{"2008030514070939.doc", "20080305140709391.doc", "200803051407093911.doc"}));
    // With a two-digit month and second the tail is 1145, where 5 March at second 9 gave 39: these
    // parts of the tail carry no padding.
    QCOMPARE(TimeStampText(QDateTime(QDate(2008, 11, 25), QTime(9, 30, 45))), QStringLiteral("200811250930451145"));
}

void AttachmentsTest::sameNameAsksToReplace()
{
    Fixture f;
    QVERIFY(Attachments::ImportAttachment(f.source("a.doc", "旧"), "1", f.clock));
    // One Yes is enough: the first import found no namesake and asked nothing.
    f.program.platform().messageAnswers = {AnswerYes};
    QVERIFY(Attachments::ImportAttachment(f.source("a.doc", "新"), "1", f.clock));
    QCOMPARE(f.messages(), QStringList{"库里已经有同名文件 a.doc 是否覆盖原文件 ?"});
    RecordsetPtr rows = f.rows();
    QCOMPARE(rows->RecordCount(), 1);
    // The name ending in 391 shows that the new copy was stored while the old one still held
    // ...39.doc, so the old content is not given up before the new is in place.
    QCOMPARE(f.storedCopies(), QStringList{"20080305140709391.doc"});  // the old copy is gone
    QCOMPARE(fileBytes(AttachmentPath + rows->Fields("SaveFileName").toString()), QByteArray("新"));
    // Another company's a.doc is an attachment of its own.
    QVERIFY(Attachments::ImportAttachment(f.source("a.doc"), "2", f.clock));
    QCOMPARE(f.messages().size(), 1);
}

// A refused replacement leads to a name prompt, and the new name is checked from the start again.
// Here report.v1.doc is taken, b gives b.doc, which is taken too, ../x is turned down for its
// slash, and c is free and becomes c.doc.
void AttachmentsTest::refusingAsksForAnotherName()
{
    Fixture f;
    QVERIFY(Attachments::ImportAttachment(f.source("report.v1.doc"), "1", f.clock));
    QVERIFY(Attachments::ImportAttachment(f.source("b.doc"), "1", f.clock));
    ScriptedPlatform &p = f.program.platform();
    // Two answers serve three messages: the one about the forbidden characters is a notice, not a
    // question.
    p.messageAnswers = {AnswerNo, AnswerNo};
    p.inputAnswers = {QString("b"), QString("../x"), QString("c")};
    QVERIFY(Attachments::ImportAttachment(f.source("report.v1.doc"), "1", f.clock));
    QCOMPARE(p.messages(),
             (QStringList{"库里已经有同名文件 report.v1.doc 是否覆盖原文件 ?",
                          "库里已经有同名文件 b.doc 是否覆盖原文件 ?", "新名称中不能包含“/”或“\\”,请重新输入!"}));
    // Questions, notices and name prompts share one list, so the name prompts are picked out by
    // kind before the first is checked.
    std::vector<ScriptedPlatform::Prompt> inputs;
    for (const auto &prompt : p.prompts)
        if (prompt.kind == "input")
            inputs.push_back(prompt);
    QCOMPARE(inputs.front().text, QStringLiteral("请输入新名..."));
    QCOMPARE(inputs.front().title, BannerText());
    // The proposed name loses its extension at the last dot, so report.v1.doc becomes report.v1
    // and not report. The extension is put back afterwards, as b turning into b.doc shows.
    QCOMPARE(inputs.front().extra, QStringLiteral("report.v1"));
    QCOMPARE(Attachments::AttachmentNames(1), (QStringList{"report.v1.doc", "b.doc", "c.doc"}));
    // Cancelling the name prompt records nothing and leaves no copy behind.
    const int copies = f.storedCopies().size();
    p.messageAnswers = {AnswerNo};
    // An empty optional means the prompt was cancelled, which differs from an entered text.
    p.inputAnswers = {std::nullopt};
    QVERIFY(!Attachments::ImportAttachment(f.source("c.doc"), "1", f.clock));
    QCOMPARE(f.storedCopies().size(), copies);
    QCOMPARE(f.rows()->RecordCount(), 3);
}

// The apostrophe would end a quoted literal in SQL text, so this name is taken through import,
// listing, opening and deletion, each of which has to find the same row.
void AttachmentsTest::fileWithoutExtensionAndNamesWithApostrophes()
{
    Fixture f;
    QVERIFY(Attachments::ImportAttachment(f.source("README"), "1", f.clock));
    QCOMPARE(f.storedCopies(), QStringList{"2008030514070939"});  // no trailing dot
    QVERIFY(Attachments::ImportAttachment(f.source("O'Neil 的说明.txt"), "1", f.clock));
    f.panel()->LoadAttachment();
    QCOMPARE(f.shown(), (QStringList{"README", "O'Neil 的说明.txt"}));
    f.selectAttachment("O'Neil 的说明.txt");
    QTest::mouseClick(f.panel()->findChild<QPushButton *>("IsBOpen"), Qt::LeftButton);
    QCOMPARE(f.program.platform().openedDocuments, QStringList{Attachments::TemporaryFolder() + "O'Neil 的说明.txt"});
    f.program.platform().messageAnswers = {AnswerYes};
    QTest::mouseClick(f.panel()->findChild<QPushButton *>("IsBDel"), Qt::LeftButton);
    QCOMPARE(f.shown(), QStringList{"README"});
}

// The source does not exist, so the copy fails. Neither a row without a file nor a file without a
// row may remain.
void AttachmentsTest::failedCopyRecordsNothing()
{
    Fixture f;
    QVERIFY(!Attachments::ImportAttachment(f.program.path("picked/missing.doc"), "1", f.clock));
    QVERIFY(f.messages().last().contains("不存在"));
    QCOMPARE(f.rows()->RecordCount(), 0);
    QVERIFY(f.storedCopies().isEmpty());
}

void AttachmentsTest::opensThroughATemporaryCopy()
{
    Fixture f;
    QVERIFY(Attachments::ImportAttachment(f.source("营业执照.pdf", "PDF"), "1", f.clock));
    f.panel()->LoadAttachment();
    f.selectAttachment("营业执照.pdf");
    const QPoint at = f.list()->visualItemRect(f.list()->item(0)).center();
    // The single click selects the item and must not open it: after the double click exactly one
    // document has been opened.
    QTest::mouseClick(f.list()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(f.list()->viewport(), Qt::LeftButton, {}, at);
    const QString copy = Attachments::TemporaryFolder() + "营业执照.pdf";
    QCOMPARE(f.program.platform().openedDocuments, QStringList{copy});
    QCOMPARE(fileBytes(copy), QByteArray("PDF"));
    QVERIFY(Attachments::TemporaryFolder().startsWith(QDir::tempPath()));
    QVERIFY(f.messages().isEmpty());
    // No program opens the type: the user is told, in Chinese, naming the file.
    f.program.platform().openDocumentSucceeds = false;
    QTest::mouseClick(f.panel()->findChild<QPushButton *>("IsBOpen"), Qt::LeftButton);
    QCOMPARE(f.program.platform().openedDocuments.size(), 2);
    QVERIFY2(f.messages().last().contains(QStringLiteral("没有可以打开此类文件的程序: 营业执照.pdf")),
             qPrintable(f.messages().last()));
    f.program.platform().openDocumentSucceeds = true;
    // Empties the record, so that the checks below count from zero.
    f.program.platform().prompts.clear();
    f.program.platform().openedDocuments.clear();
    // The stored copy went missing: the user is told.
    QFile::remove(AttachmentPath + f.rows()->Fields("SaveFileName").toString());
    QTest::mouseClick(f.panel()->findChild<QPushButton *>("IsBOpen"), Qt::LeftButton);
    QCOMPARE(f.messages().last(), QStringLiteral("您打开的文件不存在!"));
    QVERIFY(f.program.platform().openedDocuments.isEmpty());
    // Nothing selected: nothing happens.
    f.list()->clearSelection();
    QTest::mouseClick(f.panel()->findChild<QPushButton *>("IsBOpen"), Qt::LeftButton);
    // Still the one message about the missing file: a click without a selection adds none.
    QCOMPARE(f.messages().size(), 1);
}

// Deletion by name meets both rows and asks for each. The first No ends it after one question with
// both rows kept; two Yes answers then bring the messages to three and the rows to none.
void AttachmentsTest::deletesAfterAskingForEachRow()
{
    Fixture f;
    QVERIFY(Attachments::ImportAttachment(f.source("a.doc"), "1", f.clock));
    {
        // A second row of the same name, as older databases may hold.
        RecordsetPtr rows = f.rows();
        rows->AddNew();
        rows->Collect("tblBaseID", "1");
        rows->Collect("FileName", "a.doc");
        // No such file exists, so this also shows that a row whose copy is missing can be deleted.
        rows->Collect("SaveFileName", "gone.doc");
        rows->Update();
    }
    f.panel()->LoadAttachment();
    f.selectAttachment("a.doc");
    f.program.platform().messageAnswers = {AnswerNo};
    QTest::mouseClick(f.panel()->findChild<QPushButton *>("IsBDel"), Qt::LeftButton);
    QCOMPARE(f.messages(), QStringList{"您确定要删除库里存储的  a.doc ?"});
    QCOMPARE(f.rows()->RecordCount(), 2);
    f.selectAttachment("a.doc");
    f.program.platform().messageAnswers = {AnswerYes, AnswerYes};
    QTest::mouseClick(f.panel()->findChild<QPushButton *>("IsBDel"), Qt::LeftButton);
    QCOMPARE(f.messages().size(), 3);
    QCOMPARE(f.rows()->RecordCount(), 0);
    QVERIFY(f.storedCopies().isEmpty());
    QVERIFY(f.shown().isEmpty());
    // The copy waits in the deleted folder for a restore.
    QCOMPARE(QDir(AttachmentPath + "已删除").entryList(QDir::Files), QStringList{"2008030514070939.doc"});
    // RestoreStoredCopy returns an empty text on success and otherwise a message for the user, as
    // for gone.doc, which never had a copy to bring back.
    QVERIFY(Attachments::RestoreStoredCopy("2008030514070939.doc").isEmpty());
    QCOMPARE(f.storedCopies(), QStringList{"2008030514070939.doc"});
    QVERIFY(Attachments::RestoreStoredCopy("gone.doc").contains("只恢复了它的记录"));
}

// The question shows the same two blanks before the name as it does for a.doc, so the name's own
// blank is not visible there. The row must still be found by the full stored name, blank included.
void AttachmentsTest::nameBeginningWithABlankIsDeleted()
{
    Fixture f;
    {
        RecordsetPtr rows = f.rows();
        rows->AddNew();
        rows->Collect("tblBaseID", "1");
        rows->Collect("FileName", " 营业执照.doc");
        rows->Collect("SaveFileName", "x.doc");
        rows->Update();
    }
    f.panel()->LoadAttachment();
    QCOMPARE(f.shown(), QStringList{" 营业执照.doc"});
    QTest::mouseClick(f.list()->viewport(), Qt::LeftButton, {}, f.list()->visualItemRect(f.list()->item(0)).center());
    f.program.platform().messageAnswers = {AnswerYes};
    QTest::mouseClick(f.panel()->findChild<QPushButton *>("IsBDel"), Qt::LeftButton);
    QCOMPARE(f.messages(), QStringList{"您确定要删除库里存储的  营业执照.doc ?"});
    QCOMPARE(f.rows()->RecordCount(), 0);
    QVERIFY(f.shown().isEmpty());
}

// A new company has no row yet that an attachment could refer to, so import and deletion both stop
// with a notice. Once it is saved, the same button imports under the panel's CompanyID.
void AttachmentsTest::companyMustBeSavedFirst()
{
    Fixture f;
    f.click("IsBAddNew");
    QTest::mouseClick(f.panel()->findChild<QPushButton *>("IsBAttachment"), Qt::LeftButton);
    QCOMPARE(f.messages(), QStringList{"请先保存这家申请单位,然后再导入附件。"});
    QTest::mouseClick(f.panel()->findChild<QPushButton *>("IsBDel"), Qt::LeftButton);
    QCOMPARE(f.messages().last(), QStringLiteral("请先保存这家申请单位,然后再删除附件。"));
    QVERIFY(f.program.platform().prompts.size() == 2);  // no file dialog was shown
    f.fillRequired("新公司");
    f.click("IsBSave");
    f.importPicked(f.source("a.doc"));
    QCOMPARE(Attachments::AttachmentNames(f.panel()->CompanyID), QStringList{"a.doc"});
}

namespace {
// Writes the row past ImportAttachment, which chooses stored names itself, so that a test can
// plant one it would not produce. The list is reloaded so that the row can be selected.
void addRow(Fixture &f, const QString &fileName, const QString &saveFileName)
{
    RecordsetPtr rows = f.rows();
    rows->AddNew();
    rows->Collect("tblBaseID", "1");
    rows->Collect("FileName", fileName);
    rows->Collect("SaveFileName", saveFileName);
    rows->Update();
    f.panel()->LoadAttachment();
}

// lstat describes a link itself and not its target. A path that cannot be read gives 0, which is
// neither a folder nor mode 0700, so the checks fail on it.
mode_t modeOf(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode : 0;
}
}  // namespace

void AttachmentsTest::storedNameNeverReachesAnotherFile_data()
{
    QTest::addColumn<QString>("saveFileName");
    QTest::addColumn<bool>("refused");
    // "\\" is an ordinary character of a file name: the name is that file, not victim.doc.
    QTest::newRow("backslash") << "x\\victim.doc" << false;
    QTest::newRow("parent folder") << "../victim.doc" << true;
    QTest::newRow("sub folder") << "sub/victim.doc" << true;
    // Holds no separator, so looking for slashes alone would not catch it.
    QTest::newRow("dot dot") << ".." << true;
}

// Plants files wherever the stored names could lead, then opens and deletes through the panel. A
// refused name keeps its row; the backslash name is merely a missing file, so its row goes. The
// three planted files must keep their content in both cases.
void AttachmentsTest::storedNameNeverReachesAnotherFile()
{
    QFETCH(QString, saveFileName);
    QFETCH(bool, refused);
    Fixture f;
    // Another company's attachment, and a file beside the attachment folder.
    QVERIFY(Attachments::ImportAttachment(f.source("victim.doc", "其他单位"), "2", f.clock));
    // The fixed clock makes the name of the imported copy known, so it can be renamed to the one
    // the data rows aim at.
    const QString victim = AttachmentPath + Attachments::StoredName(TimeStampText(kNow), "doc");
    QVERIFY(QFile::rename(victim, AttachmentPath + "victim.doc"));
    QVERIFY(QDir(AttachmentPath).mkdir("sub"));
    QVERIFY(writeBytes(AttachmentPath + "sub/victim.doc", "子文件夹"));
    QVERIFY(writeBytes(AttachmentPath + "../victim.doc", "上一级"));
    addRow(f, "mine.doc", saveFileName);

    f.selectAttachment("mine.doc");
    QTest::mouseClick(f.panel()->findChild<QPushButton *>("IsBOpen"), Qt::LeftButton);
    QVERIFY(f.program.platform().openedDocuments.isEmpty());
    f.selectAttachment("mine.doc");
    f.program.platform().messageAnswers = {AnswerYes};
    QTest::mouseClick(f.panel()->findChild<QPushButton *>("IsBDel"), Qt::LeftButton);
    QCOMPARE(fileBytes(AttachmentPath + "victim.doc"), QByteArray("其他单位"));
    QCOMPARE(fileBytes(AttachmentPath + "sub/victim.doc"), QByteArray("子文件夹"));
    QCOMPARE(fileBytes(AttachmentPath + "../victim.doc"), QByteArray("上一级"));
    QCOMPARE(f.rows()->RecordCount(), refused ? 1 : 0);
    if (refused)
        QVERIFY2(f.messages().last().contains("不是附件文件夹中的文件名"), qPrintable(f.messages().join('|')));
    else
        QCOMPARE(f.messages().first(), QStringLiteral("您打开的文件不存在!"));
}

// The stored copy is swapped for a link of the same name, so the row's file name looks ordinary
// and only the kind of the file gives it away. Opening must make no temporary copy, and deleting
// must leave link, target and row as they were.
void AttachmentsTest::symbolicLinksAreNeverFollowed()
{
    Fixture f;
    QVERIFY(Attachments::ImportAttachment(f.source("a.doc"), "1", f.clock));
    const QString stored = AttachmentPath + f.rows()->Fields("SaveFileName").toString();
    QVERIFY(writeBytes(f.program.path("secret.txt"), "别人的文件"));
    QVERIFY(QFile::remove(stored));
    QVERIFY(QFile::link(f.program.path("secret.txt"), stored));
    f.panel()->LoadAttachment();

    f.selectAttachment("a.doc");
    QTest::mouseClick(f.panel()->findChild<QPushButton *>("IsBOpen"), Qt::LeftButton);
    QVERIFY(f.program.platform().openedDocuments.isEmpty());
    QVERIFY2(f.messages().last().contains("符号链接"), qPrintable(f.messages().join('|')));
    QVERIFY(!QFileInfo::exists(Attachments::TemporaryFolder() + "a.doc"));

    f.selectAttachment("a.doc");
    f.program.platform().messageAnswers = {AnswerYes};
    QTest::mouseClick(f.panel()->findChild<QPushButton *>("IsBDel"), Qt::LeftButton);
    QVERIFY(f.messages().last().contains("符号链接"));
    QVERIFY(QFileInfo(stored).isSymLink());
    QCOMPARE(fileBytes(f.program.path("secret.txt")), QByteArray("别人的文件"));
    QCOMPARE(f.rows()->RecordCount(), 1);
}

void AttachmentsTest::temporaryFolderIsPrivate()
{
    ProgramFixture program;
    const QByteArray savedUser = qgetenv("USER");
    // The process id gives this run a folder name of its own, so the real user's folder and a
    // parallel run are not touched.
    qputenv("USER", QByteArray("pellonar-test-") + QByteArray::number(QCoreApplication::applicationPid()));
    const QString preferred = QDir::tempPath() + "/pellonar-" + qEnvironmentVariable("USER");
    // Never descends into a link: only the link itself is removed.
    const auto removeFolderOrLink = [](const QString &path) {
        // The link is tested first because isDir follows links and would also be true for a link
        // to a folder.
        if (QFileInfo(path).isSymLink())
            QFile::remove(path);
        else if (QFileInfo(path).isDir())
            QDir(path).removeRecursively();
    };
    // A failed check returns from the test at once, so the cleaning up hangs on the scope. It is
    // declared after program and therefore runs before program is destroyed.
    auto cleanUp = qScopeGuard([&] {
        removeFolderOrLink(preferred);
        const QFileInfo base(preferred);
        for (const QString &fresh :
             QDir(base.absolutePath()).entryList({base.fileName() + "-*"}, QDir::Dirs | QDir::NoSymLinks))
            removeFolderOrLink(base.absolutePath() + "/" + fresh);
        qputenv("USER", savedUser);
    });
    // Made here: the user's own, closed to others.
    QCOMPARE(Attachments::TemporaryFolder(), preferred + "/");
    QCOMPARE(modeOf(preferred) & 0777, mode_t(0700));
    // Opened to others meanwhile, owned by someone else, or a link: a fresh private folder.
    const auto expectFreshFolder = [&] {
        const QString fresh = Attachments::TemporaryFolder();
        QVERIFY(!fresh.isEmpty());
        QVERIFY(fresh != preferred + "/");
        QCOMPARE(modeOf(fresh) & 0777, mode_t(0700));
        QVERIFY(S_ISDIR(modeOf(fresh)));
    };
    // Results in mode 0705: the owner is still right, so the access for others is the sole reason
    // to refuse the folder.
    QVERIFY(QFile::setPermissions(preferred,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                      | QFileDevice::ReadOther | QFileDevice::ExeOther));
    expectFreshFolder();
    // Giving a folder to another user needs root, so this part is skipped for others. The mode
    // goes back to 0700 first, which leaves the owner as the one thing wrong.
    if (::geteuid() == 0) {
        QVERIFY(::chmod(QFile::encodeName(preferred).constData(), 0700) == 0);
        QVERIFY(::chown(QFile::encodeName(preferred).constData(), 65534, 65534) == 0);
        expectFreshFolder();
    }
    removeFolderOrLink(preferred);
    QVERIFY(QDir().mkpath(program.path("elsewhere")));
    // The target is private and the user's own, so a check that followed the link would accept it;
    // it must be refused for being a link.
    QVERIFY(QFile::setPermissions(program.path("elsewhere"),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    QVERIFY(QFile::link(program.path("elsewhere"), preferred));
    expectFreshFolder();
}

PELLONAR_TEST(AttachmentsTest)
#include "AttachmentsTest.moc"
