/*
 * Drives a client-side recordset through a database session: reading, moving, finding, sorting,
 * filtering, loading in slices, writing and conflicts. CompanyFixture supplies five known
 * companies in a fixed order, so tests can name a row by its bookmark, which counts from 1. The
 * recordset holds its rows in memory and could show a value that was never stored, so writes are
 * also checked with a fresh query. Conflicts are staged with a second recordset, opened from the
 * same session or from another one. The later tests put RecordsetModel on top and check that the
 * grid and the recordset agree on rows and current row. Expected failures are told apart by
 * DbError::Kind.
 */
#include "TestMain.h"

#include "engines/DbError.h"
#include "Fixtures.h"
#include "engines/PgConnection.h"
#include "records/Recordset.h"
#include "RecordsetModel.h"
#include "engines/DbTransaction.h"
#include "engines/SqliteEngine.h"
#include "records/clsCurrentDb.h"

#include <sqlite3.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

namespace {
// A small register of companies with known values, opened through the session.
struct CompanyFixture {
    // Members are destroyed in reverse order, so the session in db goes before the program fixture
    // that created its database. Some tests reset db early to see what a recordset does without
    // its session.
    ProgramFixture program;
    QString path;
    std::unique_ptr<clsCurrentDb> db;

    CompanyFixture()
    {
        path = program.createDatabase();
        db = std::make_unique<clsCurrentDb>(testEngine(path));
        db->Connect(path);
        // The order matters, because tests rely on these being bookmarks and IDs 1 to 5. The rows
        // also carry the awkward cases: a missing date (3), an apostrophe in the name (4), a
        // semicolon in the name (5), and one date shared by rows 1 and 5.
        const QList<QStringList> companies = {
            {"太原煤矿机械厂", "山西省太原市", "2006-01-17"}, {"北京安泰电器有限公司", "北京市", "2005-03-01"},
            {"大同煤矿安全仪表厂", "山西省大同市", ""},       {"O'Neil 矿灯厂", "上海市", "2004-12-31"},
            {"阳泉;分号公司", "山西省阳泉市", "2006-01-17"},
        };
        RecordsetPtr rs = db->OpenRecordset("Select * From 基本情况表");
        for (const QStringList &c : companies) {
            rs->AddNew();
            rs->Collect("申请单位名称", c[0]);
            rs->Collect("注册地址", c[1]);
            // An empty text becomes a null value, not an invalid date, so row 3 has no date at
            // all. The sort and the search for non-null values depend on that.
            rs->Collect("营业执照注册日期",
                        c[2].isEmpty() ? QVariant() : QVariant(QDate::fromString(c[2], Qt::ISODate)));
            rs->Update();
        }
    }

    RecordsetPtr open(const QString &sql = "Select * From 基本情况表") { return db->OpenRecordset(sql); }
};

// Lists the company names in the order the recordset shows them, so sort and filter count. It
// reads by row index and leaves the current row where it is.
QStringList names(const RecordsetPtr &rs)
{
    QStringList result;
    for (int i = 0; i < rs->RecordCount(); ++i)
        result << rs->ValueAt(i, rs->FieldIndex("申请单位名称")).toString();
    return result;
}

// Runs the action and turns a DbError into its kind, so that a failure can be compared in one
// line. An exception of another type passes through and fails the test.
template <typename F> DbError::Kind failureKind(F &&action)
{
    try {
        action();
    } catch (const DbError &error) {
        return error.kind();
    }
    return DbError::Kind::Other;  // no failure: callers compare against a real kind
}
}  // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills a table, and the slot of
// the same name without the ending runs once for each of its rows. No state is kept in the class:
// tests build their own databases, so their order does not matter. As the class is declared in a
// .cpp file, its moc file has to be included at the end.
class RecordsetTest : public QObject
{
    Q_OBJECT
private slots:
    void awkwardTextsComeBackExactly_data();
    void awkwardTextsComeBackExactly();
    void emptyResultStandsBeforeAndAfter();
    void blanksAndSemicolonsAreRemoved();
    void fieldsByNameAndPosition();
    void addNewTakesTheDatabaseDefaults();
    void movesAndBookmarks();
    void findBothFormsAndDirections();
    void findRefusesMalformedCriteria();
    void findMatchesAsTheTextComparison_data();
    void findMatchesAsTheTextComparison();
    void sortOrdersOnTheClient();
    void slicedLoadEndsAsTheWholeLoad();
    void operationsMidLoadSeeEveryRow_data();
    void operationsMidLoadSeeEveryRow();
    void closingMidLoadStopsTheLoad();
    void filterCountsOnlyItsRowsAndCloneSharesThem();
    void updateAndCancelUpdate();
    void deleteRemovesTheRowAtOnce();
    void conflictingUpdateIsReportedAndKeepsPendingValues();
    void changeByThisProgramIsNotBlamedOnAnotherWorkstation();
    void conflictingDeleteIsRefused();
    void queryWithoutKeyIsReadOnly();
    void recordsetOutlivingTheSessionFailsCleanly();
    void lostServerConnectionKeepsThePendingValues();
    void modelFollowsTheCurrentRowBothWays();
    void modelWritesEditedCellsThroughTheRecordset();
};

void RecordsetTest::emptyResultStandsBeforeAndAfter()
{
    CompanyFixture f;
    // No company has a negative ID, so the result has columns but no rows.
    const RecordsetPtr rs = f.open("Select * From 基本情况表 Where ID = -1");
    QCOMPARE(rs->RecordCount(), 0);
    QVERIFY(rs->Eof());
    QVERIFY(rs->Bof());
    // With no rows there is nothing to read or to search from, so even a well-formed criterion
    // fails with NoCurrentRecord and not BadQuery. The moves below, in contrast, are accepted and
    // change nothing.
    QCOMPARE(failureKind([&] { rs->Fields("ID"); }), DbError::Kind::NoCurrentRecord);
    QCOMPARE(failureKind([&] { rs->Find("申请单位名称 like '%x%'"); }), DbError::Kind::NoCurrentRecord);
    rs->MoveFirst();
    rs->MoveNext();
    QVERIFY(rs->Eof() && rs->Bof());
    // The column names come with the result itself and are known without a row.
    QCOMPARE(rs->FieldName(0), QStringLiteral("ID"));
}

void RecordsetTest::blanksAndSemicolonsAreRemoved()
{
    CompanyFixture f;
    // Blanks around the text are trimmed and the semicolon is dropped, while the single blanks
    // between the words stay.
    QCOMPARE(CleanQueryText("  Select * From 基本情况表;  "), QStringLiteral("Select * From 基本情况表"));
    // The ";" inside the literal goes too: the search looks for the name without it.
    const RecordsetPtr rs = f.open("  Select * From 基本情况表 Where 申请单位名称 = '阳泉;分号公司';  ");
    // The search is for 阳泉分号公司, and the stored name still has its semicolon, so no row is equal to
    // it. The like search below has no semicolon to lose and finds the row.
    QCOMPARE(rs->RecordCount(), 0);
    QCOMPARE(f.open("Select * From 基本情况表 Where 申请单位名称 like '%阳泉%'")->Fields("申请单位名称").toString(),
             QStringLiteral("阳泉;分号公司"));
}

void RecordsetTest::fieldsByNameAndPosition()
{
    CompanyFixture f;
    const RecordsetPtr rs =
        f.open("Select ID, [申请单位名称], 营业执照注册日期, CurrentSate, ErrNote From [基本情况表]");
    // The names come back without the brackets used in the query and in the order of the select
    // list, which is also the order of the positions given to Fields.
    QCOMPARE(rs->FieldNames(), (QStringList{"ID", "申请单位名称", "营业执照注册日期", "CurrentSate", "ErrNote"}));
    QCOMPARE(rs->Fields(1).toString(), QStringLiteral("太原煤矿机械厂"));
    QCOMPARE(rs->Fields("申请单位名称"), rs->Fields(1));
    QCOMPARE(rs->Fields("currentsate").typeId(), QMetaType::LongLong);  // names ignore letter case
    QCOMPARE(rs->Fields("营业执照注册日期").toDate(), QDate(2006, 1, 17));
    QVERIFY(rs->Fields("ErrNote").isNull());
    QCOMPARE(failureKind([&] { rs->Fields("没有这个字段"); }), DbError::Kind::BadQuery);
    // Five columns were selected, so valid positions are 0 to 4. A bad position is reported in the
    // same way as an unknown name.
    QCOMPARE(failureKind([&] { rs->Fields(9); }), DbError::Kind::BadQuery);
}

void RecordsetTest::addNewTakesTheDatabaseDefaults()
{
    CompanyFixture f;
    RecordsetPtr rs = f.open();
    rs->AddNew();
    QVERIFY(rs->IsNewRow());
    // The database assigns the ID when the row is written, so until Update it reads as null.
    QVERIFY(rs->Fields("ID").isNull());
    rs->Collect("申请单位名称", "");
    rs->Update();
    QVERIFY(!rs->IsNewRow());
    // Five rows were there before, so the new one gets 6. The recordset shows this ID and the
    // defaults below without being opened again, so Update has to bring the stored row back.
    QCOMPARE(rs->Fields("ID").toLongLong(), 6);
    QCOMPARE(rs->Fields("CurrentSate").toInt(), 0);
    QCOMPARE(rs->Fields("StateErr").toInt(), 0);
    QCOMPARE(rs->Fields("申请单位名称").toString(), QString(""));  // empty text, not null
    QVERIFY(!rs->Fields("申请单位名称").isNull());
    // All six rows match, because neither the fixture nor this test set the two columns: the zeros
    // come from the database and can be queried there.
    QCOMPARE(f.open("Select * From 基本情况表 Where CurrentSate =0 And StateErr =0")->RecordCount(), 6);
}

void RecordsetTest::movesAndBookmarks()
{
    CompanyFixture f;
    RecordsetPtr rs = f.open();
    QCOMPARE(rs->RecordCount(), 5);
    QCOMPARE(rs->Bookmark(), 1);
    rs->MoveNext();
    QCOMPARE(rs->Bookmark(), 2);
    rs->MoveLast();
    QCOMPARE(rs->Bookmark(), 5);
    // One step past the last row is a position of its own: Eof holds, Bof does not, and there is
    // no row to give a bookmark for. Both flags hold together only when the result is empty.
    rs->MoveNext();
    QVERIFY(rs->Eof() && !rs->Bof());
    QCOMPARE(failureKind([&] { rs->Bookmark(); }), DbError::Kind::NoCurrentRecord);
    rs->MoveFirst();
    rs->MovePrevious();
    QVERIFY(rs->Bof() && !rs->Eof());
    // A bookmark can be set while standing before the first row, so the recordset needs no valid
    // current row to jump from. Bookmark 6 is refused because there are five rows.
    rs->SetBookmark(3);
    QCOMPARE(rs->Fields("申请单位名称").toString(), QStringLiteral("大同煤矿安全仪表厂"));
    QCOMPARE(failureKind([&] { rs->SetBookmark(6); }), DbError::Kind::BadQuery);
}

// Find takes the criterion, the number of rows to skip, the direction (1 or -1) and the bookmark
// to start at. The start row is itself tested, so a search for the next match has to start one row
// further on. A failed search ends past the last row going forward and before the first going
// backward.
void RecordsetTest::findBothFormsAndDirections()
{
    CompanyFixture f;
    RecordsetPtr rs = f.open();
    const QString nameLike = "申请单位名称 like '%煤矿%'";

    rs->Find(nameLike);  // the current row matches
    QCOMPARE(rs->Bookmark(), 1);
    // Names with 煤矿 are in rows 1 and 3. Starting at 2 finds 3, and starting at 4 finds nothing
    // and leaves the recordset at Eof.
    rs->Find(nameLike, 0, 1, rs->Bookmark() + 1);
    QCOMPARE(rs->Bookmark(), 3);
    rs->Find(nameLike, 0, 1, rs->Bookmark() + 1);
    QVERIFY(rs->Eof());

    rs->MoveLast();
    rs->Find(nameLike, 0, -1, rs->Bookmark() - 1);
    QCOMPARE(rs->Bookmark(), 3);
    // Without a start bookmark the search begins at the current row, 3. Skipping one row backward
    // begins at 2, which does not match, and then reaches 1.
    rs->Find(nameLike, 1, -1);  // skipping the current row
    QCOMPARE(rs->Bookmark(), 1);
    // The current row is 1, so the start is 0, before the first row. That counts as not found and
    // is no error.
    rs->Find(nameLike, 0, -1, rs->Bookmark() - 1);
    QVERIFY(rs->Bof());

    rs->MoveFirst();
    // The doubled apostrophe stands for one inside the quoted text, and the lower-case o still
    // finds O'Neil in row 4.
    rs->Find("[申请单位名称] = 'o''neil 矿灯厂'");  // letter case ignored
    QCOMPARE(rs->Bookmark(), 4);
    rs->MoveFirst();
    // Dates are compared as dates: the text lacks the leading zero of the month and still matches.
    // Rows 1 and 5 both have this date, and starting at 2 leaves row 5.
    rs->Find("营业执照注册日期 = '2006-1-17'", 0, 1, 2);
    QCOMPARE(rs->Bookmark(), 5);
    rs->MoveFirst();
    rs->Find("ID = 4");
    QCOMPARE(rs->Bookmark(), 4);
    // An empty text finds the next row whose value is not null.
    rs->MoveFirst();
    // The search starts at row 3, whose date is null, and so passes on to row 4.
    rs->Find("营业执照注册日期 like '%%'", 0, 1, 3);
    QCOMPARE(rs->Bookmark(), 4);
    // A start beyond the last row finds nothing.
    rs->MoveLast();
    rs->Find(nameLike, 0, 1, rs->Bookmark() + 1);
    QVERIFY(rs->Eof());
}

void RecordsetTest::findRefusesMalformedCriteria()
{
    CompanyFixture f;
    RecordsetPtr rs = f.open();
    // Standing on row 2 makes a stray move visible: a Find that went back to the first row before
    // failing would leave bookmark 1.
    rs->MoveNext();
    // A find text with an unpaired apostrophe, used as typed, fails and moves nothing.
    for (const QString &criterion : {QString("申请单位名称 like '%O'Neil%'"), QString("申请单位名称 like 煤矿"),
                                     QString("申请单位名称"), QString("没有这个字段 like '%a%'")}) {
        QCOMPARE(failureKind([&] { rs->Find(criterion); }), DbError::Kind::BadQuery);
        QCOMPARE(rs->Bookmark(), 2);
    }
}

namespace {
// How a like pattern matches the text a value shows, ignoring letter case as the text
// comparison does: the meaning Find and Filter keep however they compare.
bool shownTextMatches(const QString &value, const QString &pattern)
{
    // The pattern is cut at each wildcard. "%煤%厂" gives "", "煤" and "厂": the first piece has to
    // begin the value, the last has to end it, and those between have to follow in order. An empty
    // first or last piece leaves that end open. Characters such as _ and [ are ordinary text here.
    QStringList pieces;
    QString piece;
    for (QChar c : pattern) {
        if (c == u'%' || c == u'*') {
            pieces << piece;
            piece.clear();
        } else {
            piece += c;
        }
    }
    pieces << piece;
    // One piece means there was no wildcard, so the whole value has to be equal. An empty pattern
    // therefore matches only an empty text, while "%" gives two empty pieces and matches any text.
    if (pieces.size() == 1)
        return value.compare(pattern, Qt::CaseInsensitive) == 0;
    if (!value.startsWith(pieces.first(), Qt::CaseInsensitive))
        return false;
    qsizetype from = pieces.first().size();
    // Taking the earliest place for each middle piece leaves the most room for those after it, so
    // no other choice has to be tried. With "%煤%厂" and 太原煤矿机械厂, 煤 is found at 2 and the rest
    // starts at 3.
    for (qsizetype i = 1; i + 1 < pieces.size(); ++i) {
        const qsizetype at = value.indexOf(pieces[i], from, Qt::CaseInsensitive);
        if (at < 0)
            return false;
        from = at + pieces[i].size();
    }
    // The length is checked first so that the last piece cannot reuse characters already matched.
    // For "a%a" and the value "a", from is 1 and no characters are left, so it does not match
    // although the value both starts and ends with "a".
    return value.size() - from >= pieces.last().size() && value.endsWith(pieces.last(), Qt::CaseInsensitive);
}

// Values of every kind a like search meets: ASCII of both cases, CJK, full-width and
// accented letters, letters whose folding is shared (Kelvin sign, long s, final sigma,
// capital sharp s), wildcard and bracket characters as data, malformed UTF-8, a leading
// U+FEFF, numbers, dates and null.
const char *const kAwkwardTable = R"(
CREATE TABLE "样本" ("ID" INTEGER PRIMARY KEY, "名称" TEXT, "日期" DATE, "数量" INTEGER);
INSERT INTO "样本" VALUES (1, '太原煤矿机械厂', '2006-01-17', 5);
INSERT INTO "样本" VALUES (2, 'Taiyuan Coal Machinery', '2006-01-17 08:30:00', 15);
INSERT INTO "样本" VALUES (3, 'TAIYUAN coal MACHINERY', '2006-1-17', 150);
INSERT INTO "样本" VALUES (4, '北京ＡＢＣ电器', 'abc', NULL);
INSERT INTO "样本" VALUES (5, '北京ａｂｃ电器', NULL, -5);
INSERT INTO "样本" VALUES (6, 'Café ÉCOLE école', NULL, 0);
INSERT INTO "样本" VALUES (7, '0 K (' || char(8490) || ') ſtraße STRASSE ẞ', NULL, NULL);
INSERT INTO "样本" VALUES (8, 'ΣΊΣΥΦΟΣ σίσυφος σίσυφοσ', NULL, NULL);
INSERT INTO "样本" VALUES (9, '100% 纯_棉 [A-Z] 50%', NULL, NULL);
INSERT INTO "样本" VALUES (10, CAST(X'E5A4AA' || X'FF' || X'E58E9F' AS TEXT), NULL, NULL);
INSERT INTO "样本" VALUES (11, '', NULL, NULL);
INSERT INTO "样本" VALUES (12, NULL, NULL, NULL);
INSERT INTO "样本" VALUES (13, 'kelvin k ' || char(8490), NULL, NULL);
INSERT INTO "样本" VALUES (14, '煤矿', NULL, NULL);
INSERT INTO "样本" VALUES (15, '😀 煤矿 😀', NULL, NULL);
INSERT INTO "样本" VALUES (16, char(65279) || 'BOM开头', NULL, NULL);
)";
}  // namespace

void RecordsetTest::findMatchesAsTheTextComparison_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("pattern");
    // Each pair is a column and a pattern. Several patterns come in two cases or two forms of a
    // letter, so that a faster comparison which folds only ASCII letters would give other rows
    // than the reference and be noticed.
    const QList<std::pair<const char *, const char *>> cases = {
        {"名称", "%煤矿%"},
        {"名称", "煤矿"},
        {"名称", "煤矿%"},
        {"名称", "%煤矿"},
        {"名称", "%煤%厂"},
        {"名称", "%coal%"},
        {"名称", "%COAL%"},
        {"名称", "taiyuan%machinery"},
        {"名称", "%a%a%a%"},
        {"名称", "%ａｂｃ%"},
        {"名称", "%ＡＢＣ%"},
        {"名称", "%abc%"},
        {"名称", "%ÉCOLE%"},
        {"名称", "%école%"},
        {"名称", "%cafÉ%"},
        {"名称", "%k%"},
        {"名称", "%K%"},
        {"名称", "%K%"},
        {"名称", "%STRASSE%"},
        {"名称", "%ß%"},
        {"名称", "%s%"},
        {"名称", "%σίσυφοσ%"},
        {"名称", "%ΣΊΣΥΦΟς%"},
        {"名称", "%100\%%"},
        {"名称", "%_%"},
        {"名称", "%纯_棉%"},
        {"名称", "%[A-Z]%"},
        {"名称", "%[a-z]%"},
        {"名称", "100*50*"},
        {"名称", "%�%"},
        {"名称", "%太%"},
        {"名称", "%原%"},
        {"名称", "%"},
        {"名称", ""},
        {"名称", "%%"},
        {"名称", "%😀%"},
        {"名称", "😀%😀"},
        {"名称", "BOM%"},
        {"名称", "%BOM开头"},
        {"名称", "\uFEFFbom开头"},
        {"日期", "%2006-01-17%"},
        {"日期", "%08:30%"},
        {"日期", "%ABC%"},
        {"日期", "2006-1-17"},
        {"数量", "%5%"},
        {"数量", "-5"},
        {"数量", "%0"},
    };
    for (const auto &[column, pattern] : cases)
        QTest::addRow("%s like %s", column, pattern) << QString::fromUtf8(column) << QString::fromUtf8(pattern);
}

void RecordsetTest::findMatchesAsTheTextComparison()
{
    QFETCH(QString, column);
    QFETCH(QString, pattern);
    // The table needs a column that takes values of any kind: 日期 is declared as DATE and still
    // holds 'abc'. The cast to SqliteEngine below is also valid only after this line.
    PELLONAR_SQLITE_ONLY("a table of values of every storage class in one column");
    CompanyFixture f;
    // sqlite3_exec runs all the statements of the script in one call, straight on the session's
    // own connection, so the recordset opened next sees the table.
    QCOMPARE(
        sqlite3_exec(static_cast<SqliteEngine &>(f.db->Engine()).handle(), kAwkwardTable, nullptr, nullptr, nullptr),
        SQLITE_OK);
    RecordsetPtr rs = f.open("Select * From 样本");
    const int at = rs->FieldIndex(column);
    QList<int> expected;
    // The expected bookmarks are worked out from the text each value shows, not its stored form,
    // which is what makes numbers and dates comparable with a pattern. Null matches no pattern,
    // not even "%", so it is left out first.
    for (int i = 0; i < rs->RecordCount(); ++i)
        if (!rs->ValueAt(i, at).isNull() && shownTextMatches(rs->DisplayTextAt(i, at), pattern))
            expected << i + 1;

    QString literal = pattern;
    // An apostrophe in a pattern would end the quoted text early, so it is doubled.
    literal.replace(u'\'', QStringLiteral("''"));
    const QString criterion = QStringLiteral("[%1] like '%2'").arg(column, literal);
    QList<int> forward, backward, notLike;
    // Each round starts one row past the last match, or it would find the same row for ever. After
    // a match in the last row the start is past the end, which gives Eof and ends the loop.
    for (rs->Find(criterion, 0, 1, 1); !rs->Eof(); rs->Find(criterion, 0, 1, rs->Bookmark() + 1))
        forward << rs->Bookmark();
    // The same walk from the last row upwards. Matches arrive in falling order and are put in
    // front, so that the list can be compared with the ascending expected one.
    for (rs->Find(criterion, 0, -1, rs->RecordCount()); !rs->Bof(); rs->Find(criterion, 0, -1, rs->Bookmark() - 1))
        backward.prepend(rs->Bookmark());
    QCOMPARE(forward, expected);
    QCOMPARE(backward, expected);

    rs->SetFilter(criterion);
    QCOMPARE(rs->RecordCount(), expected.size());
    // The filter replaces the one before, so not like is applied to the whole table and not to the
    // rows that matched.
    rs->SetFilter(QStringLiteral("[%1] not like '%2'").arg(column, literal));
    // Under a filter the bookmarks no longer give the original rows, so the ID in column 0 is
    // taken. It can be compared with the expected bookmarks because the table numbers its rows
    // from 1 without gaps.
    for (int i = 0; i < rs->RecordCount(); ++i)
        notLike << int(rs->ValueAt(i, 0).toLongLong());
    for (int id : std::as_const(notLike))
        QVERIFY2(!expected.contains(id), qPrintable(QString::number(id)));
    // Like and not like have to share out the non-null rows exactly, with null in neither. For 数量
    // and "%5%", the values 5, 15, 150 and -5 match and 0 does not, which makes 4 + 1 = 5 non-null
    // values.
    int nonNull = 0;
    rs->SetFilter(QString());
    for (int i = 0; i < rs->RecordCount(); ++i)
        nonNull += rs->ValueAt(i, at).isNull() ? 0 : 1;
    QCOMPARE(notLike.size() + expected.size(), nonNull);
}

namespace {
// A thousand more companies, enough for a list to be read in many slices.
void addThousandCompanies(CompanyFixture &f)
{
    // The rows are written through the engine in one transaction, which avoids a commit for each
    // row. If an insert throws, commit is not reached.
    DbEngine &engine = f.db->Engine();
    const QString insert =
        engine.sql().insertRow("基本情况表", {"申请单位名称", "注册地址", "营业执照注册日期", "CurrentSate"});
    DbTransaction transaction(engine);
    // 7919 and 1000 share no factor, so the remainders run through 0 to 999 once each in mixed
    // order: the names are distinct and do not arrive sorted. The first is 公司919, the last 公司0.
    // Every seventh row is in 北京市, 142 of the thousand.
    for (int i = 1; i <= 1000; ++i)
        engine.execute(insert,
                       {QStringLiteral("公司%1").arg((i * 7919) % 1000),
                        i % 7 == 0 ? QStringLiteral("北京市") : QStringLiteral("山西省"), QDate(2006, 1, 1).addDays(i),
                        i % 4});
    transaction.commit();
}

// Every value of every row, as a grid shows them.
QStringList shownRows(const RecordsetPtr &rs)
{
    QStringList rows;
    // AvailableCount gives the rows read so far. RecordCount would first read all the rest, which
    // would hide a load that had stopped early.
    for (int i = 0; i < rs->AvailableCount(); ++i) {
        QStringList cells;
        for (int c = 0; c < rs->FieldCount(); ++c)
            cells << rs->DisplayTextAt(i, c);
        rows << cells.join(u'|');
    }
    return rows;
}

const QString kThousand = QStringLiteral("Select * From 基本情况表");
}  // namespace

void RecordsetTest::slicedLoadEndsAsTheWholeLoad()
{
    CompanyFixture f;
    addThousandCompanies(f);
    const RecordsetPtr whole = f.open(kThousand);
    QCOMPARE(whole->RecordCount(), 1005);

    RecordsetModel model;
    // The tester follows the model's signals and aborts when they disagree with the rows, so each
    // slice has to be announced as a proper insertion.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const RecordsetPtr sliced = f.db->OpenRecordsetInSlices(kThousand, 7);
    model.setRecordset(sliced);
    QVERIFY(sliced->IsLoading());
    QCOMPARE(model.rowCount(), 7);
    QCOMPARE(sliced->Bookmark(), 1);
    QCOMPARE(sliced->Fields("申请单位名称"), whole->Fields("申请单位名称"));
    int slices = 0;
    // LoadMore returns true while rows are still to come. After the first 7, nine calls bring 907
    // rows. The tenth reads the last 98 and returns false, so it is not counted and slices ends at
    // 9.
    while (sliced->LoadMore(100)) {
        ++slices;
        QCOMPARE(model.rowCount(), 7 + 100 * slices);
        QCOMPARE(sliced->Bookmark(), 1);  // the current row stays where it was
    }
    QVERIFY(!sliced->IsLoading());
    QCOMPARE(slices, 9);
    QCOMPARE(model.rowCount(), 1005);
    QCOMPARE(sliced->RecordCount(), whole->RecordCount());
    QCOMPARE(shownRows(sliced), shownRows(whole));
    // Bookmarks 1 and 2 lie in the first slice, 500 in a later one, and 1005 is the last row, so
    // rows from different slices are seen to be numbered without gap or overlap.
    for (int bookmark : {1, 2, 500, 1005}) {
        sliced->SetBookmark(bookmark);
        whole->SetBookmark(bookmark);
        QCOMPARE(sliced->Fields("ID"), whole->Fields("ID"));
    }

    // From the event loop: the same rows, the count label's signals on the way.
    const RecordsetPtr background = f.db->OpenRecordsetInSlices(kThousand, 7);
    model.setRecordset(background);
    // The spy has to exist before the load starts, or the signal could be missed. The load runs
    // only when the event loop does, so it is still under way in the check below, and QTRY_COMPARE
    // then runs the loop until it ends.
    QSignalSpy finished(background.get(), &Recordset::loadFinished);
    background->LoadRestInBackground();
    QVERIFY(background->IsLoading());
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(model.rowCount(), 1005);
    QCOMPARE(shownRows(background), shownRows(whole));
    QCOMPARE(background->Bookmark(), 1);

    // A result that fits the first slice is whole at once.
    const RecordsetPtr small = f.db->OpenRecordsetInSlices("Select * From 基本情况表 Where ID <= 5", 7);
    QVERIFY(!small->IsLoading());
    QCOMPARE(small->AvailableCount(), 5);
}

void RecordsetTest::operationsMidLoadSeeEveryRow_data()
{
    QTest::addColumn<QString>("operation");
    for (const char *op : {"find forward", "find backward", "filter", "sort", "count", "move last", "bookmark",
                           "move next at the end of the rows read", "eof", "clone", "update", "add new"})
        QTest::newRow(op) << QString::fromUtf8(op);
}

void RecordsetTest::operationsMidLoadSeeEveryRow()
{
    QFETCH(QString, operation);
    CompanyFixture f;
    addThousandCompanies(f);
    RecordsetModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const RecordsetPtr whole = f.open(kThousand);
    const RecordsetPtr sliced = f.db->OpenRecordsetInSlices(kThousand, 7);
    model.setRecordset(sliced);
    // Some rows are read and many are not, so an operation that looked only at the rows in memory
    // would give a different answer from the whole recordset.
    QVERIFY(sliced->LoadMore(20));  // 27 rows read, 978 to come

    // The same step on both; what it leaves must be the same.
    auto apply = [&](const RecordsetPtr &rs) -> QString {
        if (operation == "find forward") {
            // 公司999 comes from i = 321, as 321 * 7919 = 2541999, and stands in row 326 after the
            // five fixture rows. It is far beyond the 27 rows read.
            rs->Find("申请单位名称 like '%公司999%'", 0, 1, 1);
        } else if (operation == "find backward") {
            // Row 1 is not in 北京市, so this search goes before the first row. The second one starts
            // from the true last row and stops at row 999, made from i = 994, the last multiple of
            // 7.
            rs->Find("注册地址 = '北京市'", 0, -1, rs->Bookmark());
            rs->MoveLast();
            rs->Find("注册地址 = '北京市'", 0, -1, rs->Bookmark());
        } else if (operation == "filter") {
            rs->SetFilter("注册地址 like '%北京%'");
        } else if (operation == "sort") {
            rs->SetSort("[申请单位名称] DESC");
        } else if (operation == "count") {
            return QString::number(rs->RecordCount());
        } else if (operation == "move last") {
            rs->MoveLast();
        } else if (operation == "bookmark") {
            rs->SetBookmark(900);
        } else if (operation == "move next at the end of the rows read") {
            // From row 1 this reaches row 27, the last one read. The next step has to fetch more
            // rows; taking the end of the rows in memory for the end of the result would give Eof.
            rs->Move(26);
            rs->MoveNext();
            rs->MoveNext();
        } else if (operation == "eof") {
            rs->Move(26);
            rs->MoveNext();
            return rs->Eof() ? "eof" : "row";
        } else if (operation == "clone") {
            return QString::number(rs->Clone()->RecordCount());
        } else if (operation == "update") {
            rs->Collect("注册地址", "已改");
            rs->Update();
        } else if (operation == "add new") {
            rs->AddNew();
            rs->Collect("申请单位名称", "新公司");
            rs->Update();
        }
        return QStringLiteral("%1 of %2: %3")
            .arg(rs->Bookmark())
            .arg(rs->RecordCount())
            .arg(rs->Fields("申请单位名称").toString());
    };
    const QString fromSliced = apply(sliced);
    // Whichever operation was applied, the load has to be complete afterwards, and the model has
    // to show the rows the recordset counts, with a filter taken into account.
    QVERIFY(!sliced->IsLoading());
    QCOMPARE(model.rowCount(), sliced->RecordCount());
    // The writing steps are not repeated on the other recordset, as that would change the database
    // a second time. The result is compared with fixed counts instead: 1005 rows after an update,
    // 1006 after an added row.
    if (operation == "update" || operation == "add new") {
        // Written once: the whole load opened before sees the file as it is now.
        QCOMPARE(fromSliced,
                 QStringLiteral("%1 of %2: %3")
                     .arg(sliced->Bookmark())
                     .arg(operation == "add new" ? 1006 : 1005)
                     .arg(operation == "add new" ? "新公司" : sliced->Fields("申请单位名称").toString()));
        QCOMPARE(f.open(kThousand)->RecordCount(), operation == "add new" ? 1006 : 1005);
        return;
    }
    QCOMPARE(fromSliced, apply(whole));
    QCOMPARE(shownRows(sliced), shownRows(whole));
}

void RecordsetTest::closingMidLoadStopsTheLoad()
{
    CompanyFixture f;
    addThousandCompanies(f);
    {
        RecordsetModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        RecordsetPtr rs = f.db->OpenRecordsetInSlices(kThousand, 7);
        model.setRecordset(rs);
        rs->LoadRestInBackground();
        // Close has to cancel the load already queued and empty the model with it. Running the
        // event loop for a moment then shows that no late slice brings rows back.
        rs->Close();
        QVERIFY(!rs->IsLoading());
        QCOMPARE(model.rowCount(), 0);
        QTest::qWait(20);
        QCOMPARE(rs->AvailableCount(), 0);
    }
    {
        // The last holder lets go while the load runs from the event loop.
        RecordsetPtr rs = f.db->OpenRecordsetInSlices(kThousand, 7);
        rs->LoadRestInBackground();
        // The queued load must not keep using the recordset once its last holder is gone. Nothing
        // is left to compare, so the test is that the event loop runs on without a crash.
        rs.reset();
        QTest::qWait(20);
    }
    // The connection closes under a load: the load fails, it does not end as if complete.
    RecordsetPtr rs = f.db->OpenRecordsetInSlices(kThousand, 7);
    QSignalSpy failed(rs.get(), &Recordset::loadFailed);
    QSignalSpy finished(rs.get(), &Recordset::loadFinished);
    rs->LoadRestInBackground();
    // The recordset outlives the session here. Exactly one failure signal is expected, with a
    // message saying that reading was not finished, and no finished signal. The 7 rows already
    // read stay available.
    f.db.reset();
    QTRY_COMPARE(failed.count(), 1);
    QVERIFY2(failed.first().first().toString().contains("没有读完"), qPrintable(failed.first().first().toString()));
    QCOMPARE(finished.count(), 0);
    QVERIFY(!rs->IsLoading());
    QCOMPARE(rs->AvailableCount(), 7);
}

void RecordsetTest::sortOrdersOnTheClient()
{
    CompanyFixture f;
    RecordsetPtr rs = f.open();
    // A null date sorts before every real one, so row 3 comes first. Rows 1 and 5 have equal dates
    // and keep their earlier order.
    rs->SetSort("[营业执照注册日期] ASC");
    QCOMPARE(names(rs),
             (QStringList{"大同煤矿安全仪表厂", "O'Neil 矿灯厂", "北京安泰电器有限公司", "太原煤矿机械厂",
                          "阳泉;分号公司"}));
    rs->SetSort("[ID] DESC");
    QCOMPARE(rs->ValueAt(0, 0).toInt(), 5);
    QCOMPARE(rs->Fields("ID").toInt(), 1);  // the current row stays current, now the last
    QCOMPARE(rs->Bookmark(), 5);
    // Chinese text sorts by pinyin: 北京 (b) before 大同 (d) before 太原 (t) before 阳泉 (y).
    rs->SetSort("[申请单位名称] ASC");
    QCOMPARE(names(rs),
             (QStringList{"北京安泰电器有限公司", "大同煤矿安全仪表厂", "太原煤矿机械厂", "阳泉;分号公司",
                          "O'Neil 矿灯厂"}));
    // A sort on an unknown column is refused before anything changes, so the earlier sort stays in
    // force.
    QCOMPARE(failureKind([&] { rs->SetSort("[没有这个字段] ASC"); }), DbError::Kind::BadQuery);
    QCOMPARE(rs->Sort(), QStringLiteral("[申请单位名称] ASC"));
    // An empty sort brings back the order in which the rows were read.
    rs->SetSort("");
    QCOMPARE(rs->ValueAt(0, 0).toInt(), 1);
}

void RecordsetTest::filterCountsOnlyItsRowsAndCloneSharesThem()
{
    CompanyFixture f;
    RecordsetPtr rs = f.open();
    rs->SetFilter("注册地址 = '山西省太原市'");
    QCOMPARE(rs->RecordCount(), 1);
    // The new filter replaces the old one, and rows 1, 3 and 5 match. Bookmarks now count within
    // the filtered rows, so the current row has bookmark 1.
    rs->SetFilter("注册地址 like '山西%'");
    QCOMPARE(rs->RecordCount(), 3);
    QCOMPARE(rs->Bookmark(), 1);

    RecordsetPtr clone = rs->Clone();
    QCOMPARE(clone->RecordCount(), 5);  // without the filter
    QCOMPARE(clone->Bookmark(), 1);
    // A change through the clone is seen by the original, and the filter follows it.
    clone->Find("申请单位名称 = '北京安泰电器有限公司'");
    // Row 2 moves to 山西 through the clone. The original did not match it before and now counts it,
    // 4 rows in place of 3, without setting its filter again.
    clone->Collect("注册地址", "山西省朔州市");
    clone->Update();
    QCOMPARE(rs->RecordCount(), 4);
    // A row deleted through the original leaves the clone.
    rs->MoveFirst();
    rs->Delete();
    QCOMPARE(clone->RecordCount(), 4);
    QCOMPARE(rs->RecordCount(), 3);
    // A malformed filter is refused and the old one stays, so the count is still 3. Clearing the
    // filter then shows the four rows left after the deletion.
    QCOMPARE(failureKind([&] { rs->SetFilter("注册地址 like 山西"); }), DbError::Kind::BadQuery);
    QCOMPARE(rs->RecordCount(), 3);
    rs->SetFilter("");
    QCOMPARE(rs->RecordCount(), 4);
}

void RecordsetTest::updateAndCancelUpdate()
{
    CompanyFixture f;
    RecordsetPtr rs = f.open();
    // Collect changes only the pending values: the recordset already shows the new text, and
    // CancelUpdate brings back the null that was stored.
    rs->Collect("ErrNote", "待复查");
    QVERIFY(rs->EditPending());
    QCOMPARE(rs->Fields("ErrNote").toString(), QStringLiteral("待复查"));
    rs->CancelUpdate();
    QVERIFY(rs->Fields("ErrNote").isNull());

    rs->Collect("ErrNote", "待复查");
    rs->MoveNext();  // moving off an edited row writes it
    QCOMPARE(f.open("Select * From 基本情况表 Where ID = 1")->Fields("ErrNote").toString(), QStringLiteral("待复查"));

    rs->AddNew();
    rs->Collect("申请单位名称", "撤销的新公司");
    rs->CancelUpdate();
    QCOMPARE(rs->RecordCount(), 5);
    QCOMPARE(rs->Bookmark(), 2);  // back on the row that was current before
    QCOMPARE(f.open()->RecordCount(), 5);
}

void RecordsetTest::deleteRemovesTheRowAtOnce()
{
    CompanyFixture f;
    RecordsetPtr rs = f.open();
    rs->SetBookmark(2);
    rs->Delete();
    QCOMPARE(rs->RecordCount(), 4);
    // A deleted row leaves no current row, though the position is remembered: MoveNext goes to ID
    // 3, which followed it, and does not skip to 4.
    QCOMPARE(failureKind([&] { rs->Fields("ID"); }), DbError::Kind::NoCurrentRecord);
    rs->MoveNext();
    QCOMPARE(rs->Fields("ID").toInt(), 3);
    QCOMPARE(f.open("Select * From 基本情况表 Where ID = 2")->RecordCount(), 0);
    rs->MoveLast();
    rs->Delete();
    rs->MoveNext();
    QVERIFY(rs->Eof());
}

void RecordsetTest::conflictingUpdateIsReportedAndKeepsPendingValues()
{
    CompanyFixture f;
    // A second session on the same database plays the part of another workstation. Both recordsets
    // read row 1 before either of them writes.
    clsCurrentDb other(testEngine(f.path));
    other.Connect(f.path);

    RecordsetPtr mine = f.open("Select * From 基本情况表 Where ID = 1");
    RecordsetPtr theirs = other.OpenRecordset("Select * From 基本情况表 Where ID = 1");
    theirs->Collect("法定代表人", "张三");
    theirs->Collect("联系人", "王五");
    theirs->Update();

    // Another column changed elsewhere is no conflict; the row is read again after the write.
    mine->Collect("职务", "厂长");
    mine->Collect("申请单位名称", mine->Fields("申请单位名称"));  // unchanged: neither written nor compared
    mine->Update();
    QCOMPARE(mine->Fields("法定代表人").toString(), QStringLiteral("张三"));
    QCOMPARE(f.open("Select * From 基本情况表 Where ID = 1")->Fields("职务").toString(), QStringLiteral("厂长"));

    // The same column changed elsewhere is.
    theirs->Collect("联系人", "赵六");
    theirs->Update();
    mine->Collect("联系人", "李四");
    mine->Collect("职务", "总工程师");
    try {
        mine->Update();
        // QFAIL leaves the test at once, so a write that wrongly succeeds is not followed by
        // checks of an error that never came.
        QFAIL("a conflicting update was written");
    } catch (const DbError &error) {
        QCOMPARE(error.kind(), DbError::Kind::Conflict);
        QVERIFY(error.message().contains("其他工作站修改"));
        QVERIFY(error.message().contains("联系人"));
    }
    QCOMPARE(mine->Conflicts().size(), 1);
    QCOMPARE(mine->Conflicts().first().name, QStringLiteral("联系人"));
    QCOMPARE(mine->Conflicts().first().mine.toString(), QStringLiteral("李四"));
    QCOMPARE(mine->Conflicts().first().stored.toString(), QStringLiteral("赵六"));
    QVERIFY(!mine->ConflictFromThisProgram());
    QCOMPARE(mine->Fields("联系人").toString(), QStringLiteral("李四"));
    // The update is written whole or not at all: 职务 was not in conflict, yet it keeps its old
    // stored value because 联系人 was refused.
    QCOMPARE(f.open("Select * From 基本情况表 Where ID = 1")->Fields("职务").toString(), QStringLiteral("厂长"));

    // Taking the stored value keeps the rest of the change.
    mine->TakeStoredValues();
    mine->Update();
    RecordsetPtr stored = f.open("Select * From 基本情况表 Where ID = 1");
    QCOMPARE(stored->Fields("联系人").toString(), QStringLiteral("赵六"));
    QCOMPARE(stored->Fields("职务").toString(), QStringLiteral("总工程师"));

    // After reading the row again the user's values can be written knowingly.
    theirs->Resync();
    theirs->Collect("联系人", "钱七");
    theirs->Update();
    mine->Collect("联系人", "李四");
    QCOMPARE(failureKind([&] { mine->Update(); }), DbError::Kind::Conflict);
    // Resync reads the stored row again as the new basis for comparison and keeps the pending
    // value. The next Update therefore compares against 钱七, finds no change since, and writes 李四
    // over it.
    mine->Resync();
    QCOMPARE(mine->Fields("联系人").toString(), QStringLiteral("李四"));
    mine->Update();
    QCOMPARE(f.open("Select * From 基本情况表 Where ID = 1")->Fields("联系人").toString(), QStringLiteral("李四"));

    RecordsetPtr reread = f.open("Select * From 基本情况表 Where ID = 1");
    other.OpenRecordset("Select * From 基本情况表 Where ID = 1")->Delete();
    reread->Collect("ErrNote", "x");
    try {
        reread->Update();
        QFAIL("an update of a deleted row was reported as saved");
    } catch (const DbError &error) {
        QCOMPARE(error.kind(), DbError::Kind::Conflict);
        QVERIFY(error.message().contains("其他工作站删除"));
        // With the row gone there are no stored values to set beside the pending ones, so the list
        // stays empty although the kind is Conflict. Code that shows conflicts cannot rely on
        // finding an entry.
        QVERIFY(reread->Conflicts().isEmpty());
    }
}

void RecordsetTest::changeByThisProgramIsNotBlamedOnAnotherWorkstation()
{
    CompanyFixture f;
    RecordsetPtr first = f.open("Select * From 基本情况表 Where ID = 2");
    // Both recordsets belong to the same session, so the conflict comes from inside this program.
    // The message and ConflictFromThisProgram have to say so.
    RecordsetPtr second = f.open("Select * From 基本情况表 Where ID = 2");
    first->Collect("联系电话", "0351-1");
    first->Update();
    second->Collect("联系电话", "0351-2");
    try {
        second->Update();
        QFAIL("a conflicting update was written");
    } catch (const DbError &error) {
        QVERIFY(error.message().contains("本程序的另一个窗口"));
        QVERIFY(!error.message().contains("工作站"));
    }
    QVERIFY(second->ConflictFromThisProgram());
    // A row this program deleted is not blamed on another workstation either.
    first->Delete();
    // Reading a deleted row again does not throw; the conflict is reported by the Update that
    // follows.
    second->Resync();
    QCOMPARE(failureKind([&] { second->Update(); }), DbError::Kind::Conflict);
    // The write is tried again to get at the message, as failureKind hands back only the kind.
    try {
        second->Update();
    } catch (const DbError &error) {
        QVERIFY(error.message().contains("本程序的另一个窗口中被删除"));
    }
}

void RecordsetTest::conflictingDeleteIsRefused()
{
    CompanyFixture f;
    clsCurrentDb other(testEngine(f.path));
    other.Connect(f.path);
    RecordsetPtr mine = f.open("Select * From 基本情况表 Where ID = 2");
    RecordsetPtr theirs = other.OpenRecordset("Select * From 基本情况表 Where ID = 2");
    theirs->Collect("ErrNote", "刚改过");
    theirs->Update();
    // The delete is refused because of a column that mine never touched. An update compares only
    // the columns it writes, but a delete would also remove the other user's change.
    QCOMPARE(failureKind([&] { mine->Delete(); }), DbError::Kind::Conflict);
    QCOMPARE(mine->RecordCount(), 1);
    QCOMPARE(f.open("Select * From 基本情况表 Where ID = 2")->RecordCount(), 1);
    // The refused delete shows the row as stored now; deleting that is deleting knowingly.
    QCOMPARE(mine->Fields("ErrNote").toString(), QStringLiteral("刚改过"));
    mine->Delete();
    QCOMPARE(f.open("Select * From 基本情况表 Where ID = 2")->RecordCount(), 0);
}

void RecordsetTest::queryWithoutKeyIsReadOnly()
{
    CompanyFixture f;
    // The query leaves out ID, so a row could not be found again for writing. It is refused as
    // early as Collect, before anything is pending; the count below is refused at AddNew.
    RecordsetPtr rs = f.open("Select [申请单位名称] From 基本情况表");
    QCOMPARE(failureKind([&] { rs->Collect("申请单位名称", "x"); }), DbError::Kind::NotUpdatable);
    RecordsetPtr counted = f.open("Select count(*) as n From 基本情况表");
    QCOMPARE(counted->Fields("n").toInt(), 5);
    QCOMPARE(failureKind([&] { counted->AddNew(); }), DbError::Kind::NotUpdatable);
}

void RecordsetTest::recordsetOutlivingTheSessionFailsCleanly()
{
    CompanyFixture f;
    RecordsetPtr rs = f.open();
    f.db.reset();
    QCOMPARE(rs->Fields("ID").toInt(), 1);  // the rows are held on the client
    // Reading still works without a session, but a write needs one and has to end in a DbError,
    // not a crash.
    QCOMPARE(failureKind([&] {
                 rs->Collect("ErrNote", "x");
                 rs->Update();
             }),
             DbError::Kind::NotConnected);
    rs->Close();
    QCOMPARE(rs->State(), 0);
    QCOMPARE(rs->RecordCount(), 0);
}

// The server ends the session's connection (a restart, a network fault): the write is told
// as a lost connection, its values stay pending, and the next try connects again.
void RecordsetTest::lostServerConnectionKeepsThePendingValues()
{
    if (!DataFixture::serverEngine())
        QSKIP("a database server's connection only: a file has none to lose");
    CompanyFixture f;
    RecordsetPtr rs = f.open("Select * From 基本情况表 Where ID = 2");
    // The process number has to be asked for through the session that rs uses, as that is the
    // connection to be ended. A second connection then ends it, and the session learns of the loss
    // only at its next statement.
    const QVariant backend = f.open("Select pg_backend_pid() as pid")->Fields("pid");
    PgConnection other;
    other.open(f.path);
    other.exec(QStringLiteral("SELECT pg_terminate_backend($1)"), {backend});

    rs->Collect("联系人", "王工");
    QString message;
    try {
        rs->Update();
        QFAIL("a write on a lost connection was reported as done");
    } catch (const DbError &error) {
        QCOMPARE(error.kind(), DbError::Kind::NotConnected);
        message = error.message();
    }
    QVERIFY2(message.contains(QStringLiteral("连接断开")), qPrintable(message));
    QCOMPARE(rs->Fields("联系人").toString(), QStringLiteral("王工"));
    // Nothing has to be entered again: the values kept from the failed write are sent once more
    // over a new connection.
    rs->Update();
    QCOMPARE(f.open("Select * From 基本情况表 Where ID = 2")->Fields("联系人").toString(), QStringLiteral("王工"));
}

void RecordsetTest::modelFollowsTheCurrentRowBothWays()
{
    CompanyFixture f;
    RecordsetModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QTableView view;
    model.attachView(&view);
    RecordsetPtr rs = f.open();
    model.setRecordset(rs);
    QCOMPARE(model.rowCount(), 5);
    QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("申请单位名称"));
    QCOMPARE(model.data(model.index(0, 8)).toString(), QStringLiteral("2006-01-17"));

    // Bookmarks count from 1 and grid rows from 0, so bookmark 4 is grid row 3, and choosing grid
    // row 1 gives bookmark 2.
    rs->SetBookmark(4);
    QCOMPARE(view.currentIndex().row(), 3);
    view.setCurrentIndex(model.index(1, 2));
    QCOMPARE(rs->Bookmark(), 2);

    rs->SetSort("[ID] DESC");
    QCOMPARE(model.data(model.index(0, 0)).toString(), QStringLiteral("5"));
    // The sort moved the current row, and the grid's selection has to follow it to its new place.
    // AbsolutePosition counts from 0, as the grid does.
    QCOMPARE(view.currentIndex().row(), rs->AbsolutePosition());
    rs->SetFilter("注册地址 like '山西%'");
    QCOMPARE(model.rowCount(), 3);
}

void RecordsetTest::modelWritesEditedCellsThroughTheRecordset()
{
    CompanyFixture f;
    RecordsetModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QTableView view;
    model.setEditableColumns({"ErrNote"});
    model.setMaskedColumn("联系人", "******");
    model.attachView(&view);
    RecordsetPtr rs = f.open();
    model.setRecordset(rs);
    const int note = rs->FieldIndex("ErrNote");
    QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsEditable));
    QVERIFY(model.flags(model.index(0, note)) & Qt::ItemIsEditable);
    // Only ErrNote was made editable. The flag alone does not stop code from calling setData, so
    // the model itself has to refuse the ID column too.
    QVERIFY(!model.setData(model.index(0, 0), 99));

    // Editing a cell first makes its row current, here grid row 2 and so bookmark 3. The value is
    // pending in the recordset until the grid moves to another row.
    QVERIFY(model.setData(model.index(2, note), "网格中修改"));
    QCOMPARE(rs->Bookmark(), 3);
    view.setCurrentIndex(model.index(0, 0));  // leaving the row writes it
    QCOMPARE(f.open("Select * From 基本情况表 Where ID = 3")->Fields("ErrNote").toString(),
             QStringLiteral("网格中修改"));
    // The mask stands in the cell although the fixture never filled this column.
    QCOMPARE(model.data(model.index(2, rs->FieldIndex("联系人"))).toString(), QStringLiteral("******"));
}

void RecordsetTest::awkwardTextsComeBackExactly_data()
{
    QTest::addColumn<QByteArray>("stored");  // the bytes another tool wrote
    QTest::addColumn<QString>("read");
    // The three leading bytes are U+FEFF in UTF-8. They have to come back as a character of the
    // text and not be dropped as a byte order mark.
    QTest::newRow("leading U+FEFF") << QByteArray("\xEF\xBB\xBF"
                                                  "太原")
                                    << QString(QChar(0xFEFF)) + QStringLiteral("太原");
    // The literal is split because a hex escape takes all the hex digits that follow it, and the
    // "a" would become part of the last byte.
    QTest::newRow("two U+FEFF") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF"
                                              "a")
                                << QString(2, QChar(0xFEFF)) + QStringLiteral("a");
    QTest::newRow("lone combining mark") << QByteArray("\xCC\x81") << QString::fromUtf16(u"\u0301");
    // The length is given because a plain C string would end at the zero byte. The reading side
    // has to keep the text after it as well.
    QTest::newRow("U+0000 inside") << QByteArray("a\0b", 3) << QString::fromUtf16(u"a\0b", 3);
    QTest::newRow("4-byte characters") << QByteArray("\xF0\xA0\x80\x80\xF0\x9F\x98\x80")
                                       << QString::fromUtf16(u"\U00020000\U0001F600");
    // The bytes of a lone surrogate are kept as that code unit, whereas the FF in the next row
    // belongs to no character and is read as U+FFFD.
    QTest::newRow("lone surrogate") << QByteArray("x\xED\xA0\x80y") << (QString("x") + QChar(0xD800) + QString("y"));
    QTest::newRow("byte that is no character") << QByteArray("x\xFFy") << QString::fromUtf16(u"x\uFFFDy");
}

void RecordsetTest::awkwardTextsComeBackExactly()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, read);
    PELLONAR_SQLITE_ONLY("the server refuses text that is not UTF-8 and text holding U+0000");
    ProgramFixture program;
    const QString location = program.createDatabase();
    clsCurrentDb db(testEngine(location));
    db.Connect(location);
    QVERIFY(db.IsConnected());
    // Two equal rows are needed, one to update and one to delete. The bytes are bound as they are,
    // and the cast stores them as text, so the column holds what another tool would have left
    // there.
    for (int i = 0; i < 2; ++i)
        db.Engine().execute("INSERT INTO \"专家表\" (\"姓名\", \"备注\") VALUES (CAST(? AS TEXT), CAST(? AS TEXT))",
                            {stored, stored});
    RecordsetPtr rs = db.OpenRecordset("Select * From 专家表");
    QCOMPARE(rs->RecordCount(), 2);
    QCOMPARE(rs->Fields("姓名").toString(), read);
    // The row can be written, changing the awkward column itself, and deleted.
    rs->Collect("姓名", "张三");
    rs->Update();
    QCOMPARE(rs->Fields("姓名").toString(), QStringLiteral("张三"));
    QCOMPARE(rs->Fields("备注").toString(), read);
    rs->MoveNext();
    rs->Delete();
    RecordsetPtr after = db.OpenRecordset("Select * From 专家表");
    QCOMPARE(after->RecordCount(), 1);
    // What was not changed is still the bytes another tool wrote.
    RecordsetPtr bytes = db.OpenRecordset("Select CAST(备注 AS BLOB) From 专家表");
    QCOMPARE(bytes->Fields(0).toByteArray(), stored);
}

PELLONAR_TEST_ON_BOTH_ENGINES(RecordsetTest)
#include "RecordsetTest.moc"
