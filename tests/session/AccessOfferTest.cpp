// The program's offer to convert an Access database found where its database should be.

#include "TestMain.h"

#include "AccessReader.h"
#include "FakeReader.h"
#include "Fixtures.h"
#include "Login.h"
#include "engines/RowStore.h"
#include "SharedState.h"
#include "engines/SqliteEngine.h"
#include "UsrText.h"
#include "records/clsCurrentDb.h"
#include "frmLogin.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>

namespace {

QString sample(const QString &name)
{
    // The directory macro is a string literal, joined to "/access/" at compile time.
    return QStringLiteral(PELLONAR_TESTDATA_DIR "/access/") + name;
}

// A register of an earlier installation with a user whose password is stored plain.
std::unique_ptr<FakeReader> oldRegister(bool *progressSeen, const QVariant &password)
{
    // Stands in for reading the file, so a test can choose the password and watch the conversion
    // while it runs.
    auto reader = std::make_unique<FakeReader>();
    auto &users = reader->addTable(QStringLiteral("tblUser"),
                                   {{"ID", AccessImport::ColumnType::LongInteger, 4},
                                    {"UserName", AccessImport::ColumnType::Text, 50},
                                    {"Password", AccessImport::ColumnType::Text, 50},
                                    {"UserLevel", AccessImport::ColumnType::Integer, 2}});
    // Level 1 makes 老张 a super administrator; aSuperAdministratorWithoutPasswordGetsOne depends on
    // it.
    FakeReader::addRow(users, {qint64(1), QStringLiteral("老张"), password, qint64(1)});
    auto &companies = reader->addTable(
        QStringLiteral("基本情况表"),
        {{"ID", AccessImport::ColumnType::LongInteger, 4}, {"申请单位名称", AccessImport::ColumnType::Text, 255}});
    // The login test counts these 1200 rows again after the conversion.
    for (int i = 1; i <= 1200; ++i)
        FakeReader::addRow(companies, {qint64(i), QStringLiteral("第%1号煤矿机械厂").arg(i)});
    // The conversion runs inside Fixture::open(), so the test cannot look for the progress dialog
    // itself. This callback looks from within and sets the flag, which has to outlive the reader.
    reader->onRow = [progressSeen] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QProgressDialog *>(w);
                d && d->isVisible() && d->labelText().contains(QStringLiteral("正在转换")))
                *progressSeen = true;
    };
    return reader;
}

struct Fixture {
    ProgramFixture program;
    QByteArray original;
    std::unique_ptr<frmLogin> login;
    bool frameOpened = false;
    bool progressSeen = false;
    AccessImport::ReaderFactory previous;
    bool fakeReader;
    // Read when the reader is created, so a test may change it after constructing the fixture but
    // before open().
    QVariant oldPassword = QStringLiteral("old-secret");  // of the old register's super administrator

    // Puts a real Access file where the program expects its database, even with the fake reader:
    // only the reading is replaced, while the file on disk is still there to be recognised and
    // kept.
    explicit Fixture(bool fake, const QString &file = QStringLiteral("chinese-names-jet4.mdb")) : fakeReader(fake)
    {
        QVERIFY(QFile::copy(sample(file), program.path("Data.mdb")));
        // QFile::copy carries the permissions over, so a write-protected sample would otherwise
        // give a write-protected copy.
        QFile::setPermissions(program.path("Data.mdb"), QFile::ReadOwner | QFile::WriteOwner);
        original = fileBytes(program.path("Data.mdb"));
        // The factory is shared by the whole process, so the former one is kept here and put back
        // by the destructor.
        if (fake)
            previous = AccessImport::SetReaderFactory([this](const QString &, const QString &) {
                return std::unique_ptr<AccessImport::Reader>(oldRegister(&progressSeen, oldPassword));
            });
    }
    ~Fixture()
    {
        if (fakeReader)
            AccessImport::SetReaderFactory(previous);
    }
    // The offer, the conversion and the report all happen during this call, so scripted answers
    // have to be queued before it.
    void open()
    {
        login = std::make_unique<frmLogin>();
        // Connected before show(), so that a login during the start is not missed.
        QObject::connect(login.get(), &frmLogin::loggedIn, [this] { frameOpened = true; });
        login->show();
    }
    QStringList files() const
    {
        // Hidden files are listed too, so that a leftover working file would make the comparison
        // fail.
        return QDir(program.folder()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};

}  // namespace

class AccessOfferTest : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this after each test function, so a logged-in user does not carry over into
    // the next one.
    void cleanup() { EndSession(); }
    void yesConvertsAndLogsInWithACarriedOverUser();
    void yesConvertsTheSampleFile();
    void aSuperAdministratorWithoutPasswordGetsOne();
    void aJet3FileAsksWhichReadingIsRight();
    void noEndsTheProgram();
    void aReadOnlyFolderIsTold();
    void aDamagedFileIsToldAndLeftAsItWas();
};

void AccessOfferTest::yesConvertsAndLogsInWithACarriedOverUser()
{
    Fixture f(true);
    // Yes accepts the offer, OK closes the report.
    f.program.platform().messageAnswers = {Platform::Yes, Platform::OK};
    f.open();
    const QStringList messages = f.program.platform().messages();
    QCOMPARE(messages.size(), 2);
    QVERIFY(messages[0].contains(QStringLiteral("是否现在转换为新格式?")));
    QVERIFY2(messages[1].contains(QStringLiteral("原文件已保留为“Data.access.mdb”")), qPrintable(messages[1]));
    QVERIFY(f.progressSeen);
    QVERIFY(!f.program.platform().endRequested);
    // The converted database takes over the old name, and the Access file lives on under the name
    // given in the report, byte for byte.
    QCOMPARE(detectDatabaseFile(f.program.path("Data.mdb")), DatabaseFileKind::Sqlite);
    QCOMPARE(fileBytes(f.program.path("Data.access.mdb")), f.original);
    QCOMPARE(f.files(), QStringList({"Data.access.mdb", "Data.mdb"}));
    // The carried-over user logs in with the old password.
    QApplication::setActiveWindow(f.login.get());
    // UsrText wraps a line edit, and the key presses have to reach that inner widget.
    auto *name = f.login->findChild<UsrText *>("txtUser")->findChild<QLineEdit *>();
    QTest::mouseClick(name, Qt::LeftButton);
    // Selects the present text, so that the typed name replaces it.
    QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
    // Chinese is typed through the input method, which commits the characters.
    QInputMethodEvent typed;
    typed.setCommitString(QStringLiteral("老张"));
    QApplication::sendEvent(name, &typed);
    auto *password = f.login->findChild<UsrText *>("txtPws")->findChild<QLineEdit *>();
    QTest::mouseClick(password, Qt::LeftButton);
    QTest::keyClicks(password, QStringLiteral("old-secret"));
    QTest::mouseClick(f.login->findChild<QPushButton *>("IsBOK"), Qt::LeftButton);
    QVERIFY(f.frameOpened);
    QCOMPARE(CurrentDb().OpenRecordset(QStringLiteral("Select * From 基本情况表"))->RecordCount(), 1200);
}

void AccessOfferTest::yesConvertsTheSampleFile()
{
    Fixture f(false);
    // Yes, the report; then the new database has no users: the first administrator is asked
    // for, and cancelling that ends the program as on any new database.
    // A copy kept by an earlier conversion is never overwritten.
    QVERIFY(writeBytes(f.program.path("Data.access.mdb"), "kept before"));
    f.program.platform().messageAnswers = {Platform::Yes, Platform::OK};
    // nullopt is a cancelled input box.
    f.program.platform().inputAnswers = {std::nullopt};
    f.open();
    QCOMPARE(detectDatabaseFile(f.program.path("Data.mdb")), DatabaseFileKind::Sqlite);
    QCOMPARE(fileBytes(f.program.path("Data.access.mdb")), QByteArray("kept before"));
    // The plain name is already taken by the earlier copy, so the number 2 is added.
    QCOMPARE(fileBytes(f.program.path("Data.access-2.mdb")), f.original);
    QVERIFY(f.program.platform().messages()[1].contains(QStringLiteral("“Data.access-2.mdb”")));
    // Nobody has logged in here, so the result is opened directly as a SQLite file.
    SqliteEngine engine;
    engine.open(f.program.path("Data.mdb"));
    QCOMPARE(engine.columnNames(QStringLiteral("基本情况表")).first(), QStringLiteral("ID"));
    RowStore rows;
    engine.query(QStringLiteral("SELECT 营业执照注册号 FROM 基本情况表 WHERE ID = 5"), {}, rows);
    QCOMPARE(rows.value(0, 0).toString(), QStringLiteral("漢字仮名交じり文"));
}

// The old super administrator had an empty password, which the login refuses: the report
// at the end of the conversion says so, and the start asks for a new password for them.
void AccessOfferTest::aSuperAdministratorWithoutPasswordGetsOne()
{
    Fixture f(true);
    f.oldPassword = QString("");
    ScriptedPlatform &p = f.program.platform();
    // One answer each for the offer, the report and the confirmation of the new password.
    p.messageAnswers = {Platform::Yes, Platform::OK, Platform::OK};
    // The new password is asked for twice.
    p.passwordAnswers = {QString("New-pw1"), QString("New-pw1")};
    f.open();
    const QStringList messages = p.messages();
    QCOMPARE(messages.size(), 3);
    QVERIFY2(messages[1].contains(QStringLiteral("用户 “老张” 在旧数据库中没有密码"))
                 && messages[1].contains(QStringLiteral("会要求为超级管理员“老张”设置密码")),
             qPrintable(messages[1]));
    QCOMPARE(messages[2], QStringLiteral("已为超级管理员“老张”设置密码,请用它登录。"));
    QVERIFY(!p.endRequested);
    QApplication::setActiveWindow(f.login.get());
    // Only the password is typed: the name box already holds 老张, as the check of CurrentUserName
    // confirms.
    auto *password = f.login->findChild<UsrText *>("txtPws")->findChild<QLineEdit *>();
    QTest::mouseClick(password, Qt::LeftButton);
    QTest::keyClicks(password, QStringLiteral("New-pw1"));
    QTest::keyClick(password, Qt::Key_Return);
    QTRY_VERIFY(f.frameOpened);
    QCOMPARE(CurrentUserName, QStringLiteral("老张"));
}

void AccessOfferTest::aJet3FileAsksWhichReadingIsRight()
{
    Fixture f(false, QStringLiteral("chinese-names-jet3-gbk.mdb"));
    // The second Yes answers the question about the reading and chooses Simplified Chinese.
    f.program.platform().messageAnswers = {Platform::Yes, Platform::Yes, Platform::OK};
    f.program.platform().inputAnswers = {std::nullopt};
    f.open();
    const QStringList messages = f.program.platform().messages();
    QVERIFY(messages.size() >= 2);
    // Both lines show the same bytes of one table name: BB F9 B1 BE B1 ED is »ù±¾±í in code page
    // 1252 and 基本表 in GBK.
    QVERIFY2(messages[1].contains(QStringLiteral("按代码页 1252:»ù±¾±í"))
                 && messages[1].contains(QStringLiteral("按简体中文:基本表")),
             qPrintable(messages[1]));
    SqliteEngine engine;
    engine.open(f.program.path("Data.mdb"));
    RowStore rows;
    // Succeeds only if the chosen reading was applied to table and column names as well as to the
    // values.
    engine.query(QStringLiteral("SELECT 申请单 FROM 基本表"), {}, rows);
    QCOMPARE(rows.value(0, 0).toString(), QStringLiteral("GBK编码"));
}

void AccessOfferTest::noEndsTheProgram()
{
    Fixture f(true);
    f.program.platform().messageAnswers = {Platform::No};
    f.open();
    QCOMPARE(f.program.platform().messages().size(), 1);
    QVERIFY(f.program.platform().endRequested);
    // The flag is set while rows are read, so after No the reading has not begun.
    QVERIFY(!f.progressSeen);
    QCOMPARE(f.files(), QStringList({"Data.mdb"}));
    QCOMPARE(fileBytes(f.program.path("Data.mdb")), f.original);
}

void AccessOfferTest::aReadOnlyFolderIsTold()
{
    Fixture f(true);
    const auto saved = QFile::permissions(f.program.folder());
    // Without write permission the folder can still be listed and its files read, but nothing in
    // it can be created or renamed.
    QVERIFY(QFile::setPermissions(f.program.folder(), QFile::ReadOwner | QFile::ExeOwner));
    f.program.platform().messageAnswers = {Platform::Yes, Platform::OK};
    f.open();
    // Restored before the checks, because a failing QCOMPARE leaves the function at once and the
    // folder would stay locked.
    QFile::setPermissions(f.program.folder(), saved);
    const QStringList messages = f.program.platform().messages();
    QCOMPARE(messages.size(), 2);
    QVERIFY2(messages[1].contains(QStringLiteral("不允许写入"))
                 && messages[1].contains(QStringLiteral("原文件没有改动")),
             qPrintable(messages[1]));
    QVERIFY(f.program.platform().endRequested);
    QCOMPARE(f.files(), QStringList({"Data.mdb"}));
    QCOMPARE(fileBytes(f.program.path("Data.mdb")), f.original);
}

void AccessOfferTest::aDamagedFileIsToldAndLeftAsItWas()
{
    Fixture f(false);
    QFile file(f.program.path("Data.mdb"));
    // Keeps the first three quarters, so 400 bytes would become 300. The start of the file is
    // intact, so it is still taken for an Access database and the offer appears.
    QVERIFY(file.resize(f.original.size() * 3 / 4));
    // Taken after the cut: the file has to match this state, not f.original.
    const QByteArray cut = fileBytes(f.program.path("Data.mdb"));
    f.program.platform().messageAnswers = {Platform::Yes, Platform::OK};
    f.open();
    const QStringList messages = f.program.platform().messages();
    QCOMPARE(messages.size(), 2);
    QVERIFY2(messages[1].contains(QStringLiteral("转换失败")), qPrintable(messages[1]));
    QVERIFY(f.program.platform().endRequested);
    // A failed conversion leaves neither a half-written database nor a renamed copy behind.
    QCOMPARE(f.files(), QStringList({"Data.mdb"}));
    QCOMPARE(fileBytes(f.program.path("Data.mdb")), cut);
}

PELLONAR_TEST(AccessOfferTest)
#include "AccessOfferTest.moc"
