/*
 * Starts the program on a folder whose Data.mdb is an Access file and follows the user through the
 * conversion, the login and the company list. The file on disk is a real sample, so that its kind
 * is recognised, but the rows come from a fake reader put in through the reader factory. The
 * reader calls back while rows are read, and that is when the test looks for the progress window.
 * The answers to the message boxes must be queued before the login window is opened, because the
 * conversion runs inside that call.
 */
#include "TestMain.h"

#include "AccessReader.h"
#include "FakeReader.h"
#include "Journey.h"
#include "ProgramStart.h"
#include "SharedState.h"
#include "engines/SqliteEngine.h"
#include "UsrText.h"
#include "frmLogin.h"
#include "mdiFrm.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QProgressDialog>
#include <QTableView>
#include <QTest>

namespace {
// The register of an earlier installation: a user with a plain password and 1 200 companies.
std::unique_ptr<AccessImport::Reader> oldRegister(const std::function<void()> &onRow)
{
    using AccessImport::ColumnType;
    auto reader = std::make_unique<FakeReader>();
    auto &users = reader->addTable(QStringLiteral("tblUser"),
                                   {{"ID", ColumnType::LongInteger, 4},
                                    {"UserName", ColumnType::Text, 50},
                                    {"Password", ColumnType::Text, 50},
                                    {"UserLevel", ColumnType::Integer, 2}});
    FakeReader::addRow(users, {qint64(1), QStringLiteral("老张"), QStringLiteral("old-secret"), qint64(1)});
    auto &companies = reader->addTable(QStringLiteral("基本情况表"),
                                       {{"ID", ColumnType::LongInteger, 4},
                                        {"申请单位名称", ColumnType::Text, 255},
                                        {"营业执照注册日期", ColumnType::DateTime, 8}});
    // The dates are Access day numbers, counted from 1899-12-30: 36001 for the first company is
    // 1998-07-25.
    for (int i = 1; i <= 1200; ++i)
        FakeReader::addRow(companies, {qint64(i), QStringLiteral("第%1号煤矿机械厂").arg(i), 36000.0 + i});
    reader->onRow = onRow;
    return reader;
}
}  // namespace

// The first start on the Access database of an earlier installation: the program offers to
// convert it, shows the progress, keeps the original, and the old user logs in with the old
// password and finds the old companies in the company list.
class AccessConversionJourney : public QObject
{
    Q_OBJECT
private slots:
    void theOldDatabaseIsConvertedAndTheOldUserLogsIn();
};

void AccessConversionJourney::theOldDatabaseIsConvertedAndTheOldUserLogsIn()
{
    Journey j(0);
    const QString data = j.program().path(QStringLiteral("Data.mdb"));
    // QFile::copy does not overwrite, so the file in its place has to go first.
    QVERIFY(QFile::remove(data));
    QVERIFY(QFile::copy(QStringLiteral(PELLONAR_TESTDATA_DIR "/access/chinese-names-jet4.mdb"), data));
    // QFile::copy takes the permissions along, and a read-only sample would give a database that
    // cannot be written.
    QFile::setPermissions(data, QFile::ReadOwner | QFile::WriteOwner);
    bool progressShown = false;
    // The factory ignores the path and the code page. Its lambdas refer to progressShown, so the
    // previous factory is put back while that variable still exists.
    const auto previous = AccessImport::SetReaderFactory([&](const QString &, const QString &) {
        return oldRegister([&] {
            // Looked for during the reading, as the window may be gone once OpenLoginWindow
            // returns.
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *d = qobject_cast<QProgressDialog *>(w); d && d->isVisible() && !d->visibleRegion().isEmpty())
                    progressShown = true;
        });
    });
    // Yes to the offer to convert, OK to the message that names the file kept.
    j.platform().messageAnswers = {Platform::Yes, Platform::OK};
    frmLogin *login = OpenLoginWindow();
    AccessImport::SetReaderFactory(previous);
    QVERIFY(QTest::qWaitForWindowActive(login, Journey::kPatience));
    Journey::settle();
    const QStringList asked = j.messagesSince(0);
    QCOMPARE(asked.size(), 2);
    QVERIFY(asked[0].contains(QStringLiteral("是否现在转换为新格式?")));
    QVERIFY(asked[1].contains(QStringLiteral("Data.access.mdb")));
    QVERIFY(progressShown);
    // The converted database takes over the old name; the original goes on under the new one.
    QCOMPARE(detectDatabaseFile(data), DatabaseFileKind::Sqlite);
    QCOMPARE(detectDatabaseFile(j.program().path(QStringLiteral("Data.access.mdb"))), DatabaseFileKind::Access);

    // The old user logs in: the name replaces the one shown, the password as it always was.
    j.click(login->findChild<UsrText *>(QStringLiteral("txtUser"))->findChild<QLineEdit *>());
    j.press(Qt::Key_A, Qt::ControlModifier);
    j.type(QStringLiteral("老张"));
    j.press(Qt::Key_Return);
    j.type(QStringLiteral("old-secret"));
    j.press(Qt::Key_Return);
    mdiFrm *frame = j.waitForFrame();
    QVERIFY(frame);
    QCOMPARE(CurrentUserName, QStringLiteral("老张"));
    QCOMPARE(CurrentUserLevel, 1);
    Journey::settle();

    // The company list shows every old company.
    j.chooseMenu({QStringLiteral("数据查找(&F)"), QStringLiteral("企业登记(&C)")});
    QVERIFY(Journey::waitUntil([&] { return j.newestChild() && j.newestChild()->findChild<QTableView *>(); }));
    auto *grid = j.newestChild()->findChild<QTableView *>();
    // The rows may arrive after the window does, so the full count is waited for.
    QVERIFY(Journey::waitUntil([&] { return grid->model() && grid->model()->rowCount() == 1200; }));
    Journey::settle();
    j.picture(QStringLiteral("company-list"));
    QCOMPARE(j.unusable(j.newestChild(), grid), QString());
    // Column 2 holds the company's name, and the first row is the company numbered 1.
    QCOMPARE(grid->model()->index(0, 2).data().toString(), QStringLiteral("第1号煤矿机械厂"));
    j.picture(QStringLiteral("company-list"));
}

PELLONAR_TEST(AccessConversionJourney)
#include "AccessConversionJourney.moc"
