// The mapping and checking of the conversion, on Access files held in memory.

#include "TestMain.h"

#include "AccessImport.h"
#include "engines/DbError.h"
#include "FakeReader.h"
#include "ServerFixture.h"
#include "engines/PgConnection.h"
#include "settings/Passwords.h"
#include "engines/RowStore.h"
#include "engines/SchemaCheck.h"
#include "schema/Schema.h"
#include "engines/SqliteEngine.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace AccessImport;

namespace {

// Copies the cells out of the RowStore, so the result stays usable after the engine is gone. Rows
// come first, then columns: rows[1][3] is the fourth column of the second row. A query without
// rows gives an empty vector, so a caller that goes straight to [0][0] must ask for something that
// returns a row whatever the table holds, such as count(*).
std::vector<QVariantList> rowsOf(const QString &path, const QString &sql)
{
    SqliteEngine engine;
    engine.open(path);
    RowStore rows;
    engine.query(sql, {}, rows);
    std::vector<QVariantList> result;
    for (int r = 0; r < rows.rowCount(); ++r) {
        QVariantList row;
        for (int c = 0; c < rows.columnCount(); ++c)
            row << rows.value(r, c);
        result.push_back(row);
    }
    return result;
}

// Hidden files are listed too, so a working file whose name starts with a dot counts as something
// left behind. Folders are not listed.
QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

// An old register: companies with a memo, NULL beside empty text, a date, and keys with gaps;
// users with plain passwords; an attachment table with an OLE column the schema lacks.
FakeReader oldRegister()
{
    FakeReader reader;
    // Each table is filled before the next one is added, so no reference from addTable is used
    // after a later addTable call. The tests reach the tables by this order: fakeTables[0] is the
    // companies, [1] the users, and the pictures come last.
    auto &companies = reader.addTable(QStringLiteral("基本情况表"),
                                      {{"ID", ColumnType::LongInteger, 4},
                                       {"申请单位名称", ColumnType::Text, 255},
                                       {"产品名称", ColumnType::Memo, 0},
                                       {"法定代表人", ColumnType::Text, 50},
                                       {"营业执照注册日期", ColumnType::DateTime, 8},
                                       {"CurrentSate", ColumnType::Integer, 2},
                                       {"已归档", ColumnType::Boolean, 1}});
    // The values follow the order of the columns above: key 3, a memo of 300000 characters, an
    // empty text, day number 38718, state 2 and true.
    FakeReader::addRow(companies,
                       {qint64(3), QStringLiteral("太原矿机厂"), QString(300000, QChar(u'矿')), QString(""), 38718.0,
                        qint64(2), true});
    // An invalid QVariant stands for NULL. The jump from key 3 to 17 shows whether keys are kept
    // or handed out anew, and the NULL in CurrentSate is what schemaColumnsMissingGetTheirDefault
    // expects to become 0.
    FakeReader::addRow(companies,
                       {qint64(17), QStringLiteral("大同电器厂"), QVariant(), QVariant(), -1.25, QVariant(), false});
    // The table and its password column are spelled in other letter case than tblUser and
    // Password, the names the tests look for after the import, so the mapping must match names
    // regardless of case.
    auto &users = reader.addTable(QStringLiteral("TBLUSER"),
                                  {{"ID", ColumnType::LongInteger, 4},
                                   {"UserName", ColumnType::Text, 50},
                                   {"PassWord", ColumnType::Text, 50},
                                   {"UserLevel", ColumnType::Integer, 2}});
    FakeReader::addRow(users, {qint64(1), QStringLiteral("老张"), QStringLiteral("old-secret"), qint64(1)});
    FakeReader::addRow(users, {qint64(2), QStringLiteral("来宾"), QString(""), qint64(3)});
    auto &pictures = reader.addTable(
        QStringLiteral("照片"),
        {{"编号", ColumnType::LongInteger, 4}, {"图片", ColumnType::Ole, 0}, {"金额", ColumnType::Currency, 8}});
    // Seven is odd, so i * 7 cut to one byte passes through all 256 values before it repeats: byte
    // 1 is 7, byte 37 is 259 - 256 = 3. Bytes 0 and 256 are zero, and the length does not fit in
    // 16 bits.
    QByteArray picture(70000, '\0');
    for (int i = 0; i < picture.size(); ++i)
        picture[i] = char(i * 7);
    FakeReader::addRow(pictures, {qint64(1), picture, QStringLiteral("9223372036.5807")});
    FakeReader::addRow(pictures, {qint64(2), QVariant(), QVariant()});
    return reader;
}

}  // namespace

// The class has no fields, so the tests share nothing and can run one by one; each builds the
// reader and the temporary folder it needs. Qt Test calls a slot ending in _data first, to fill
// the rows for the slot of the same name.
class ImportTest : public QObject
{
    Q_OBJECT
private slots:
    void valuesArriveExactly();
    void bytesAndAmountsArriveWholeInAFileAndOnAServer();
    void linkedTablesAreListedAsNotCopied();
    void keysAreKeptAndTheCounterContinues();
    void passwordsAreStoredOnlyAsHashes();
    void usersWithoutAPasswordAreNamed();
    void unknownTablesAndColumnsAreCopiedAsTheyAre();
    void schemaColumnsMissingGetTheirDefault();
    void differencesFailTheImportAndLeaveNothing_data();
    void differencesFailTheImportAndLeaveNothing();
    void acceptDamagedCopiesWhatCouldBeRead();
    void checkWritesNothing();
    void progressCoversEveryRowAndCanStop();
    void anExistingTargetIsRefused();
    void companiesSharingACertificateNumberAreListedAndNothingImported();
    void identifiersFromTheOldFileCannotChangeTheSql();
    void datesFromTheStoredDayNumber_data();
    void datesFromTheStoredDayNumber();
};

// Imports the old register into a file, then reads it back by SQL through an engine of its own, so
// the checks see what was stored and not what the import reported.
void ImportTest::valuesArriveExactly()
{
    QTemporaryDir dir;
    FakeReader reader = oldRegister();
    const QString target = dir.filePath("new.mdb");
    const Report report = Import(reader, target);
    QVERIFY(report.written);
    // An empty text and NULL both turn into an empty QString, so typeof is asked for as well: it
    // tells "text" from "null". The order by ID puts company 3 in rows[0] and company 17 in
    // rows[1].
    const auto rows = rowsOf(target,
                             QStringLiteral("SELECT 申请单位名称, 产品名称, 法定代表人, typeof(法定代表人), "
                                            "营业执照注册日期, 已归档 FROM 基本情况表 ORDER BY ID"));
    QCOMPARE(rows.size(), size_t(2));
    QCOMPARE(rows[0][1].toString(), QString(300000, QChar(u'矿')));  // a memo of any length
    QCOMPARE(rows[0][2].toString(), QString(""));  // empty text stays empty
    QCOMPARE(rows[0][3].toString(), QString("text"));
    QCOMPARE(rows[1][3].toString(), QString("null"));  // NULL stays NULL
    // Day 0 is 1899-12-30, and 38718 days later is 2006-01-01.
    QCOMPARE(rows[0][4].toDate(), QDate(2006, 1, 1));
    QCOMPARE(rows[0][5].toBool(), true);
    QCOMPARE(rows[1][5].toBool(), false);
    const auto pictures = rowsOf(target, QStringLiteral("SELECT 图片, 金额, typeof(金额) FROM 照片 ORDER BY 编号"));
    // The same pattern as the picture in oldRegister; a change to one needs the same change in the
    // other.
    QByteArray picture(70000, '\0');
    for (int i = 0; i < picture.size(); ++i)
        picture[i] = char(i * 7);
    QCOMPARE(pictures[0][0].toByteArray(), picture);  // OLE whole
    // A currency is a number, its decimal digits exact.
    QCOMPARE(pictures[0][1].toString(), QString("9223372036.5807"));
    // The text comparison above would pass for an amount stored as text too; typeof shows that it
    // is a number.
    QCOMPARE(pictures[0][2].toString(), QString("real"));
    QVERIFY(!pictures[1][0].isValid());
}

// An OLE value with zero bytes in it (a photo) and currency amounts: in a file and on a
// server the bytes arrive whole and the amounts compare as numbers. An amount of more digits
// than a file's number holds is refused there rather than rounded; the server keeps it.
void ImportTest::bytesAndAmountsArriveWholeInAFileAndOnAServer()
{
    // Bytes 3, 8, 13 and so on are zero, and so is byte 0 because 0 * 13 is 0. Code that took the
    // photo for a zero-terminated string would keep nothing of it.
    QByteArray photo(21626, '\0');
    for (int i = 0; i < photo.size(); ++i)
        photo[i] = i % 5 == 3 ? '\0' : char(i * 13);
    // Builds the same old file for each target; only the amount of the fourth product changes, to
    // one that a file can hold or one that it can't. The photos cover four cases: many bytes,
    // NULL, a single zero byte and an empty value.
    auto oldFile = [&](const QString &largeAmount) {
        FakeReader reader;
        auto &companies = reader.addTable(QStringLiteral("基本情况表"), {{"ID", ColumnType::LongInteger, 4}});
        FakeReader::addRow(companies, {qint64(1)});
        auto &products = reader.addTable(QStringLiteral("Products"),
                                         {{"ProductID", ColumnType::LongInteger, 4},
                                          {"Photo", ColumnType::Ole, 0},
                                          {"UnitPrice", ColumnType::Currency, 8}});
        FakeReader::addRow(products, {qint64(1), photo, QStringLiteral("12.5000")});
        FakeReader::addRow(products, {qint64(2), QVariant(), QStringLiteral("150.2500")});
        // The length is given because a QByteArray made from the literal alone would end at the
        // zero byte and be empty.
        FakeReader::addRow(products, {qint64(3), QByteArray("\0", 1), QStringLiteral("-3.0000")});
        FakeReader::addRow(products, {qint64(4), QByteArray(""), largeAmount});
        return reader;
    };

    QTemporaryDir dir;
    const QString file = dir.filePath("new.mdb");
    FakeReader forFile = oldFile(QStringLiteral("99.9900"));
    QVERIFY(Import(forFile, file).written);
    QCOMPARE(rowsOf(file, "SELECT Photo FROM Products WHERE ProductID = 1")[0][0].toByteArray(), photo);
    // SQLite's length counts the bytes of a blob but stops at the first zero character of a text,
    // so 1 also shows that the value was stored as a blob.
    QCOMPARE(rowsOf(file, "SELECT length(Photo) FROM Products WHERE ProductID = 3")[0][0].toInt(), 1);
    // Only 150.25 is above 100. Compared as text, 12.5 and 99.99 would count as greater as well.
    QCOMPARE(rowsOf(file, "SELECT count(*) FROM Products WHERE UnitPrice > 100")[0][0].toInt(), 1);
    // 12.5 + 150.25 - 3 + 99.99 = 259.74.
    QCOMPARE(rowsOf(file, "SELECT sum(UnitPrice) FROM Products")[0][0].toDouble(), 259.74);

    // This amount has 19 digits, while a double keeps only about 15 to 17. The import must throw
    // and take its unfinished file with it, so the folder still holds just the file of the first
    // import.
    FakeReader tooLong = oldFile(QStringLiteral("922337203685477.5807"));
    QVERIFY_THROWS_EXCEPTION(DbError, Import(tooLong, dir.filePath("long.mdb")));
    QCOMPARE(filesIn(dir.path()), QStringList({"new.mdb"}));

    PELLONAR_REQUIRE_SERVER();
    ServerDatabase server;
    server.admin().close();
    FakeReader forServer = oldFile(QStringLiteral("922337203685477.5807"));
    // Import takes a server's URI in the place of a file path.
    QVERIFY(Import(forServer, server.uri()).written);
    PgConnection db;
    db.open(server.uri());
    const PgResult photos = db.exec(QStringLiteral("SELECT \"Photo\" FROM \"Products\" ORDER BY \"ProductID\""));
    QCOMPARE(photos.value(0, 0).toByteArray(), photo);
    QCOMPARE(photos.value(2, 0).toByteArray(), QByteArray("\0", 1));
    QCOMPARE(photos.value(3, 0).toByteArray(), QByteArray());
    // A NULL read as bytes would also compare equal to an empty QByteArray, so the line above
    // can't tell the two apart; this one can.
    QVERIFY(!photos.value(3, 0).isNull());
    // Two this time, because the large amount of product 4 is above 100 as well as 150.25.
    QCOMPARE(db.exec(QStringLiteral("SELECT count(*) FROM \"Products\" WHERE \"UnitPrice\" > 100")).value(0, 0).toInt(),
             2);
    // The server turns the amount into text itself, so its digits can't be rounded by passing
    // through a double on the way here.
    QCOMPARE(db.exec(QStringLiteral("SELECT \"UnitPrice\"::text FROM \"Products\" WHERE \"ProductID\" = 4"))
                 .value(0, 0)
                 .toString(),
             QString("922337203685477.5807"));
}

// The reader overrides only linkedTables; the linked table is not among the tables it offers for
// reading. The import must still succeed, and the report must name the table and where its data
// lies.
void ImportTest::linkedTablesAreListedAsNotCopied()
{
    struct LinkingReader : FakeReader {
        std::vector<LinkedTable> linkedTables() override
        {
            return {{QStringLiteral("客户"), QStringLiteral("D:\\共享\\客户.mdb 中的表 客户")}};
        }
    };
    LinkingReader reader;
    auto &companies = reader.addTable(QStringLiteral("基本情况表"), {{"ID", ColumnType::LongInteger, 4}});
    FakeReader::addRow(companies, {qint64(1)});
    QTemporaryDir dir;
    const Report report = Import(reader, dir.filePath("new.mdb"));
    QVERIFY(report.written);
    const QString text = FormatReport(report);
    QVERIFY2(text.contains(QStringLiteral("表 客户(链接表,没有复制:它的数据在 D:\\共享\\客户.mdb 中的表 客户)")),
             qPrintable(text));
}

void ImportTest::keysAreKeptAndTheCounterContinues()
{
    QTemporaryDir dir;
    FakeReader reader = oldRegister();
    const QString target = dir.filePath("new.mdb");
    Import(reader, target);
    // The insert goes through a newly opened engine, so the next key can come only from what the
    // import left in the file. The highest old key is 17, so the new company must get 18, while
    // the old rows keep 3 and 17.
    SqliteEngine engine;
    engine.open(target);
    QCOMPARE(InsertReturningKey(engine, QStringLiteral("基本情况表"), {QStringLiteral("申请单位名称")},
                                {QStringLiteral("新公司")}, QStringLiteral("ID")),
             qint64(18));
    RowStore ids;
    engine.query(QStringLiteral("SELECT ID FROM 基本情况表 ORDER BY ID"), {}, ids);
    QCOMPARE(ids.value(0, 0).toLongLong(), qint64(3));
    QCOMPARE(ids.value(1, 0).toLongLong(), qint64(17));
}

// Checks the password column by SQL, then searches the raw bytes of the file, because plain text
// could remain in a part of the file that no query shows.
void ImportTest::passwordsAreStoredOnlyAsHashes()
{
    QTemporaryDir dir;
    FakeReader reader = oldRegister();
    const QString target = dir.filePath("new.mdb");
    Import(reader, target);
    const auto users = rowsOf(target, QStringLiteral("SELECT UserName, Password, UserLevel FROM tblUser ORDER BY ID"));
    QCOMPARE(users.size(), size_t(2));
    QCOMPARE(users[0][0].toString(), QStringLiteral("老张"));
    QVERIFY(Passwords::IsHash(users[0][1].toString()));
    QVERIFY(Passwords::Matches(QStringLiteral("old-secret"), users[0][1].toString()));
    // An empty password is no secret and stays one nobody can log in with.
    QCOMPARE(users[1][1].toString(), QString(""));
    QVERIFY(!Passwords::IsUsable(users[1][1]));
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains("old-secret"));
}

namespace {
// Looks for the table by its target name, since the source may be spelled otherwise, as TBLUSER is
// in oldRegister. Without such a table the list is empty, and the size checks of the callers fail
// before they index it.
QStringList userNotes(const Report &report)
{
    for (const TableReport &t : report.tables)
        if (t.target == QLatin1String("tblUser"))
            return t.notes;
    return {};
}
}  // namespace

// Users whose old password is empty cannot log in: the report names them, and says when no
// super administrator is left who can.
void ImportTest::usersWithoutAPasswordAreNamed()
{
    // 老张 has level 1 and a password, so an administrator who can log in remains and the only note
    // is the one naming 来宾.
    FakeReader withAdministrator = oldRegister();
    const QStringList told = userNotes(Check(withAdministrator));
    QCOMPARE(told.size(), 1);
    QVERIFY2(told[0].contains(QStringLiteral("用户 “来宾” 在旧数据库中没有密码"))
                 && told[0].contains(QStringLiteral("系统用户管理")),
             qPrintable(told[0]));

    FakeReader lockedOut;
    auto &users = lockedOut.addTable(QStringLiteral("tblUser"),
                                     {{"UserName", ColumnType::Text, 50},
                                      {"Password", ColumnType::Text, 50},
                                      {"UserLevel", ColumnType::Integer, 2}});
    // 来宾 has a password but level 3, so this user does not count as a super administrator. Both
    // users of level 1 lack a password, one by NULL and one by empty text, and the two cases must
    // be treated alike.
    FakeReader::addRow(users, {QStringLiteral("来宾"), QStringLiteral("guest"), qint64(3)});
    FakeReader::addRow(users, {QStringLiteral("老张"), QVariant(), qint64(1)});
    FakeReader::addRow(users, {QStringLiteral("老李"), QString(""), qint64(1)});
    QTemporaryDir dir;
    const Report report = Import(lockedOut, dir.filePath("new.mdb"));
    QVERIFY(report.written);
    // Missing passwords are told as notes, not as problems, so they don't stop the import.
    QVERIFY(!report.damaged());
    QCOMPARE(userNotes(report).size(), 2);
    QVERIFY(userNotes(report)[0].contains(QStringLiteral("用户 “老张”、“老李” 在旧数据库中没有密码")));
    // The first note names both users in the order of their rows; this second one names 老张, the
    // first of the two.
    QVERIFY2(userNotes(report)[1].contains(QStringLiteral("会要求为超级管理员“老张”设置密码")),
             qPrintable(userNotes(report)[1]));
    QVERIFY(FormatReport(report).contains(QStringLiteral("注意:没有一位有密码的超级管理员")));
}

void ImportTest::unknownTablesAndColumnsAreCopiedAsTheyAre()
{
    QTemporaryDir dir;
    FakeReader reader = oldRegister();
    const QString target = dir.filePath("new.mdb");
    const Report report = Import(reader, target);
    const auto archived = rowsOf(target, QStringLiteral("SELECT count(*) FROM 基本情况表 WHERE 已归档 = 1"));
    QCOMPARE(archived[0][0].toLongLong(), qint64(1));
    // oldRegister adds the pictures last, so this relies on the report keeping the reader's order
    // of tables.
    const TableReport &pictures = report.tables.back();
    QCOMPARE(pictures.target, QStringLiteral("照片"));
    QVERIFY(!pictures.known);
    QCOMPARE(pictures.copied, QStringList({"编号", "图片", "金额"}));
    // The program's schema check accepts the extra table and column.
    SqliteEngine engine;
    engine.open(target);
    QVERIFY(MissingSchemaParts(engine).isEmpty());
    QVERIFY(engine.integrityProblems().isEmpty());
}

void ImportTest::schemaColumnsMissingGetTheirDefault()
{
    QTemporaryDir dir;
    FakeReader reader = oldRegister();
    const QString target = dir.filePath("new.mdb");
    const Report report = Import(reader, target);
    const auto rows =
        rowsOf(target, QStringLiteral("SELECT CurrentSate, StateErr, ErrNote FROM 基本情况表 ORDER BY ID"));
    // Company 3 had state 2 and keeps it. StateErr and ErrNote are not in the old file: the first
    // gets its default 0, the second stays NULL.
    QCOMPARE(rows[0][0].toLongLong(), qint64(2));
    QCOMPARE(rows[0][1].toLongLong(), qint64(0));
    QVERIFY(!rows[0][2].isValid());
    QVERIFY(report.tables[0].added.contains(QStringLiteral("StateErr")));
    // The program's own day of the stage is not one of the user's columns to tell of.
    QVERIFY(!report.tables[0].added.contains(QStringLiteral("StateSince")));
    // A NULL state the new schema cannot hold becomes its default, and the report says so.
    QCOMPARE(rows[1][0].toLongLong(), qint64(0));
    QVERIFY2(FormatReport(report).contains(QStringLiteral("列 CurrentSate 有 1 行为空")),
             qPrintable(FormatReport(report)));
    // The old file has this column and only one value in it was NULL, so it must not be listed as
    // added.
    QVERIFY(!report.tables[0].added.contains(QStringLiteral("CurrentSate")));
    // Tables the old file lacks keep what a new database starts with: the place list.
    QCOMPARE(rowsOf(target, QStringLiteral("SELECT count(*) FROM tblCity"))[0][0].toLongLong(),
             qint64(CityRows().size()));
}

// The number picks the branch that damages the reader and also the entry of the expected texts in
// the test below, so a new fault needs its row, its branch and its text under the same number.
void ImportTest::differencesFailTheImportAndLeaveNothing_data()
{
    QTest::addColumn<int>("fault");
    QTest::newRow("fewer rows than the table definition") << 0;
    QTest::newRow("an error the library printed") << 1;
    QTest::newRow("user names differing only in letter case") << 2;
}

void ImportTest::differencesFailTheImportAndLeaveNothing()
{
    QFETCH(int, fault);
    QTemporaryDir dir;
    FakeReader reader = oldRegister();
    // Fault 0 claims 5 rows where the table has 2, fault 1 gives the users' table a library error,
    // and fault 2 adds a third user with the name of the first.
    if (fault == 0)
        reader.fakeTables[0].table.definitionRowCount = 5;
    else if (fault == 1)
        reader.fakeTables[1].problems << QStringLiteral("error: reading page 12 failed.");
    else
        FakeReader::addRow(reader.fakeTables[1], {qint64(3), QStringLiteral("老张"), QStringLiteral("x"), qint64(3)});
    // Damage comes back in the report and is not thrown, unlike a target that exists already or a
    // stop by the user, which end in a DbError.
    const Report report = Import(reader, dir.filePath("new.mdb"));
    QVERIFY(!report.written);
    QVERIFY(report.damaged());
    QCOMPARE(report.tables[0].rowsWritten, qint64(0));
    QCOMPARE(filesIn(dir.path()), QStringList());
    const QString text = FormatReport(report);
    const QString expected[] = {QStringLiteral("定义记有 5 行,读出 2 行"), QStringLiteral("reading page 12 failed"),
                                QStringLiteral("第 3 行的用户名“老张”与第 1 行的重复")};
    QVERIFY2(text.contains(expected[fault]), qPrintable(text));
}

// The same fault as number 0 of the test above, now with acceptDamaged set: the file is written
// with the 2 rows that could be read, and the problem still stands in the report.
void ImportTest::acceptDamagedCopiesWhatCouldBeRead()
{
    QTemporaryDir dir;
    FakeReader reader = oldRegister();
    reader.fakeTables[0].table.definitionRowCount = 5;
    const QString target = dir.filePath("new.mdb");
    Options options;
    options.acceptDamaged = true;
    const Report report = Import(reader, target, options);
    QVERIFY(report.written);
    QCOMPARE(report.allProblems().size(), 1);
    QCOMPARE(rowsOf(target, QStringLiteral("SELECT count(*) FROM 基本情况表"))[0][0].toLongLong(), qint64(2));
    QCOMPARE(filesIn(dir.path()), QStringList({"new.mdb"}));
}

void ImportTest::checkWritesNothing()
{
    QTemporaryDir dir;
    FakeReader reader = oldRegister();
    const Report report = Check(reader);
    QVERIFY(!report.written);
    QCOMPARE(report.tables[0].rowsRead, qint64(2));
    QCOMPARE(report.tables[0].rowsWritten, qint64(0));
    QCOMPARE(filesIn(dir.path()), QStringList());
}

void ImportTest::progressCoversEveryRowAndCanStop()
{
    QTemporaryDir dir;
    FakeReader reader = oldRegister();
    std::vector<ProgressStep> steps;
    // The callback's result decides whether the reading goes on: true continues, false stops it.
    Check(reader, [&](const ProgressStep &step) {
        steps.push_back(step);
        return true;
    });
    QVERIFY(!steps.empty());
    // Two companies, two users and two pictures make 6 rows, and the last step must have reached
    // them all. The first step seen comes when both companies are done.
    QCOMPARE(steps.back().allDone, qint64(6));
    QCOMPARE(steps.back().allTotal, qint64(6));
    QCOMPARE(steps.front().table, QStringLiteral("基本情况表"));
    QCOMPARE(steps.front().tableDone, qint64(2));
    // The user stops the conversion: nothing is left behind.
    FakeReader again = oldRegister();
    QVERIFY_THROWS_EXCEPTION(DbError,
                             Import(again, dir.filePath("new.mdb"), {}, [](const ProgressStep &) { return false; }));
    QCOMPARE(filesIn(dir.path()), QStringList());
}

void ImportTest::anExistingTargetIsRefused()
{
    QTemporaryDir dir;
    const QString target = dir.filePath("new.mdb");
    QFile file(target);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("keep me");
    // Closing writes the content out before the import looks at the target, and lets the same
    // object be opened again for reading below.
    file.close();
    FakeReader reader = oldRegister();
    QVERIFY_THROWS_EXCEPTION(DbError, Import(reader, target));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("keep me"));
    QCOMPARE(filesIn(dir.path()), QStringList({"new.mdb"}));
}

// The numbers AQ-1 and aq-1 differ only in letter case and must count as the same. The two
// companies without a number must not be taken for a pair, nor be named in the message.
void ImportTest::companiesSharingACertificateNumberAreListedAndNothingImported()
{
    QTemporaryDir dir;
    FakeReader reader;
    auto &companies = reader.addTable(
        QStringLiteral("基本情况表"),
        {{"ID", ColumnType::LongInteger, 4}, {"申请单位名称", ColumnType::Text, 255}, {"编号", ColumnType::Text, 50}});
    FakeReader::addRow(companies, {qint64(3), QStringLiteral("太原矿机厂"), QStringLiteral("AQ-1")});
    FakeReader::addRow(companies, {qint64(5), QStringLiteral("没有编号的厂"), QString()});
    FakeReader::addRow(companies, {qint64(6), QStringLiteral("也没有编号的厂"), QString()});
    FakeReader::addRow(companies, {qint64(17), QStringLiteral("大同电器厂"), QStringLiteral("aq-1")});
    const QString target = dir.filePath("new.mdb");
    // The exception is caught by hand because its kind and message are checked too. If Import
    // returns, QFAIL ends the test here.
    try {
        Import(reader, target);
        QFAIL("two companies with one number were imported");
    } catch (const DbError &error) {
        QCOMPARE(error.kind(), DbError::Kind::Refused);
        QVERIFY2(error.message().contains("太原矿机厂") && error.message().contains("大同电器厂")
                     && !error.message().contains("没有编号"),
                 qPrintable(error.message()));
    }
    QCOMPARE(filesIn(dir.path()), QStringList());
}

void ImportTest::identifiersFromTheOldFileCannotChangeTheSql()
{
    QTemporaryDir dir;
    FakeReader reader;
    // Put into a statement without doubling its quotes, this name would end early and the rest
    // would run as SQL of its own. The column name does the same for both ways of quoting, with "
    // and with ], and the value below tries it with a single quote.
    const QString evilTable = QStringLiteral("x\" (a); DROP TABLE \"tblUser\"; --");
    const QString evilColumn = QStringLiteral("c\"] , \"d");
    auto &t = reader.addTable(evilTable, {{evilColumn, ColumnType::Text, 50}});
    FakeReader::addRow(t, {QStringLiteral("v'); DELETE FROM tblCity; --")});
    // SQLite keeps names that begin with sqlite_ for itself, so the table can't be created under
    // its own name; it is expected as _sqlite_master.
    auto &s = reader.addTable(QStringLiteral("sqlite_master"), {{"x", ColumnType::Text, 10}});
    FakeReader::addRow(s, {QStringLiteral("y")});
    const QString target = dir.filePath("new.mdb");
    Options foreignFile;
    foreignFile.acceptForeign = true;
    const Report report = Import(reader, target, foreignFile);
    QVERIFY(report.written);
    SqliteEngine engine;
    engine.open(target);
    QVERIFY(engine.tableNames().contains(evilTable));
    QVERIFY(engine.tableNames().contains(QStringLiteral("_sqlite_master")));
    // One column with exactly the old name: the quote and comma in it have not split it into two.
    QCOMPARE(engine.columnNames(evilTable), QStringList({evilColumn}));
    // Had the DROP in the table name run, tblUser would be missing here; had the DELETE in the
    // value run, the count of tblCity below would fall short.
    QVERIFY(MissingSchemaParts(engine).isEmpty());
    QCOMPARE(rowsOf(target, QStringLiteral("SELECT count(*) FROM tblCity"))[0][0].toLongLong(),
             qint64(CityRows().size()));
}

// Day 0 is 1899-12-30. The whole part counts days in either direction, but the fraction always
// runs forward from midnight: -1.25 is one day back, 1899-12-29, and then a quarter of a day on,
// 06:00. At midnight exactly the text has no time.
void ImportTest::datesFromTheStoredDayNumber_data()
{
    QTest::addColumn<double>("days");
    QTest::addColumn<QString>("text");
    QTest::newRow("the first day") << 0.0 << "1899-12-30";
    QTest::newRow("a plain date") << 38718.0 << "2006-01-01";
    QTest::newRow("with a time of day") << 38718.75 << "2006-01-01 18:00:00";
    QTest::newRow("the day before, at six") << -1.25 << "1899-12-29 06:00:00";
    QTest::newRow("long before") << -36522.0 << "1800-01-01";
    // The value lies 0.4 seconds before day 1. Rounded to whole seconds it becomes midnight, so
    // the date must move on to 1899-12-31 and no time may be shown.
    QTest::newRow("a second short of midnight rounds up") << 1.0 - 0.4 / 86400 << "1899-12-31";
    QTest::newRow("far ahead") << 2958465.0 << "9999-12-31";
}

void ImportTest::datesFromTheStoredDayNumber()
{
    QFETCH(double, days);
    QFETCH(QString, text);
    QCOMPARE(DateText(days), text);
}

PELLONAR_TEST(ImportTest)
#include "ImportTest.moc"
