/*
 * Checks the query text that GridQuery builds for a list, and the rows that come back, without any
 * widget. Fixture makes a program with a database, a login and the standard companies, loads the
 * source once and gives GridQuery a clock the test can set, so that time-stamped aliases can be
 * compared as plain text. Filters nest: the query of one filter becomes the inner query of the
 * next, until Return or OptionClicked starts again from the source. Finding and sorting work on
 * the recordset already loaded. Refusals are read back as messages from the test platform.
 */
#include "TestMain.h"

#include "Companies.h"
#include "Fixtures.h"
#include "GridQuery.h"
#include "SharedState.h"
#include "records/clsCurrentDb.h"

#include <QTest>

namespace {
// The two clock values lie one minute apart, so two chained filters get different aliases and the
// nested queries can be told apart.
const QDateTime kFirst(QDate(2008, 3, 5), QTime(14, 7, 9));
const QDateTime kSecond(QDate(2008, 3, 5), QTime(14, 8, 9));

// The clock lambda holds this and reads now at the moment of the call, so a test changes the next
// alias by assigning f.now. For the same reason a Fixture must stay where it was built: the query
// of a copy would still read the clock of the first. program is declared first and so is destroyed
// last, after the query.
struct Fixture {
    ProgramFixture program;
    QDateTime now = kFirst;
    GridQuery query{[this] { return now; }};
    Fixture()
    {
        // ReloadGrid loads nothing without a login, so the database, the login and the companies
        // have to be there before it runs.
        program.createDatabase();
        program.logInAs("admin", 1);
        addCompanies(standardCompanies());
        query.setDataSource("Select * From 基本情况表");
        query.setIsDate("营业执照注册日期");
        query.ReloadGrid();
    }
    // platform() is called on a non-const program, hence the cast in this const method.
    QStringList messages() const { return const_cast<ProgramFixture &>(program).platform().messages(); }
    // Gives the names in the order of the recordset, so a comparison checks the order as well as
    // the content. ValueAt counts rows from 0, while Bookmark in the tests below counts from 1.
    QStringList names() const
    {
        QStringList result;
        const RecordsetPtr rs = query.rsGrid();
        for (int i = 0; i < rs->RecordCount(); ++i)
            result << rs->ValueAt(i, rs->FieldIndex("申请单位名称")).toString();
        return result;
    }
};

// The first member switches the range on or off. With false the two dates leave no trace in the
// query.
const GridQuery::DateRange kAll{false, QDate(2006, 1, 17), QDate(2006, 1, 17)};
}  // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data is not a test itself:
// it supplies the rows for the slot of the same name, which runs once per row and reads them with
// QFETCH.
class GridQueryTest : public QObject
{
    Q_OBJECT
private slots:
    void wrapsWithATimeStampedAlias();
    void filtersChainAsInTheExample();
    void dateRangeStaysOnceAtTheOutside();
    void returnAndOptionStartAgainFromTheSource();
    void literalsByColumnKind_data();
    void literalsByColumnKind();
    void refusesWhatCannotBeAValue_data();
    void refusesWhatCannotBeAValue();
    void withoutDateColumnNothingIsUpperCased();
    void secondFilterKeepsWhatTheLiteralsMatch_data();
    void secondFilterKeepsWhatTheLiteralsMatch();
    void findsForwardAndBackward();
    void findTextWithApostropheIsFound();
    void searchOnAnEmptyListMovesNowhere();
    void sortThenFilterShowsTheQueryOrder();
    void remembersEntries();
    void loadsNothingWhileNobodyIsLoggedIn();
};

void GridQueryTest::wrapsWithATimeStampedAlias()
{
    // The first fourteen digits are the date and time padded with zeros. What follows has no fixed
    // length, 39 here and 110 in the next case, so the stamp has no fixed width either.
    QCOMPARE(GridQuery::TimeStamp(kFirst), QStringLiteral("2008030514070939"));
    QCOMPARE(GridQuery::TimeStamp(QDateTime(QDate(2006, 11, 7), QTime(9, 5, 0))), QStringLiteral("20061107090500110"));
    // The semicolon that ends the source is dropped, because the source moves inside parentheses
    // where it would end the statement too early.
    QCOMPARE(GridQuery::WrapQuery("Select * From t;", "[a] = 1", kFirst),
             QStringLiteral("Select * From (Select * From t) as QryTemp2008030514070939 Where [a] = 1"));
    // Month and day are written without leading zeros.
    QCOMPARE(GridQuery::DateText(QDate(2006, 1, 17)), QStringLiteral("2006-1-17"));
}

// The second filter wraps the whole text of the first, which by then is upper case outside its
// literals. Only the newest layer keeps mixed case, and its alias has the later minute. The first
// filter leaves three companies and the second, which excludes, takes out the one in 北京.
void GridQueryTest::filtersChainAsInTheExample()
{
    Fixture f;
    f.query.rsGrid()->MoveFirst();
    QVERIFY(f.query.ApplyFilter(false, "申请单位名称", "煤矿", kAll));
    QCOMPARE(f.query.FilterSql(),
             QStringLiteral("Select * From (SELECT * FROM 基本情况表) as QryTemp2008030514070939 "
                            "Where [申请单位名称] like '%煤矿%'"));
    QCOMPARE(f.names(), (QStringList{"太原煤矿机械厂", "大同煤矿安全仪表厂", "阳泉煤矿电缆厂"}));
    f.now = kSecond;
    QVERIFY(f.query.ApplyFilter(true, "注册地址", "北京", kAll));
    QCOMPARE(f.query.FilterSql(),
             QStringLiteral(
                 "Select * From (SELECT * FROM (SELECT * FROM 基本情况表) AS QRYTEMP2008030514070939 "
                 "WHERE [申请单位名称] LIKE '%煤矿%') as QryTemp2008030514080939 Where [注册地址] not like '%北京%'"));
    QCOMPARE(f.names(), (QStringList{"太原煤矿机械厂", "大同煤矿安全仪表厂"}));
    QCOMPARE(f.query.CountCaption(), QStringLiteral("当前显示的记录数为:2"));
}

// The date clause is not nested with the rest: it is taken off before the next wrap and put on
// again at the end with the range then chosen. Otherwise two ranges would apply together and a new
// range could only narrow the old one.
void GridQueryTest::dateRangeStaysOnceAtTheOutside()
{
    Fixture f;
    const GridQuery::DateRange range{true, QDate(2006, 1, 1), QDate(2006, 12, 31)};
    QVERIFY(f.query.ApplyFilter(false, "申请单位名称", "厂", range));
    const QString dateWhere = "Where  营业执照注册日期 Between #2006-1-1# And #2006-12-31#";
    QCOMPARE(f.query.DateWhere(), dateWhere);
    QVERIFY(f.query.FilterSql().endsWith(" " + dateWhere));
    // Three names contain 厂, but the company in the third row has no date, and a null never lies
    // between two dates.
    QCOMPARE(f.names(), (QStringList{"太原煤矿机械厂", "阳泉煤矿电缆厂"}));
    f.now = kSecond;
    // Both ends belong to the range, so a range of a single day still finds the company of that
    // day.
    const GridQuery::DateRange later{true, QDate(2006, 1, 17), QDate(2006, 1, 17)};
    QVERIFY(f.query.ApplyFilter(false, "注册地址", "山西", later));
    const QString sql = f.query.FilterSql();
    QCOMPARE(sql.count("BETWEEN", Qt::CaseInsensitive), 1);
    QVERIFY(sql.endsWith("Where  营业执照注册日期 Between #2006-1-17# And #2006-1-17#"));
    // Everything but the pieces this filter added is upper case.
    QVERIFY(sql.contains(
        "SELECT * FROM (SELECT * FROM 基本情况表) AS QRYTEMP2008030514070939 WHERE [申请单位名称] LIKE '%厂%'"));
    QCOMPARE(f.names(), QStringList{"太原煤矿机械厂"});
}

// OptionClicked forgets the filter text but leaves the shown rows alone, whereas Return also loads
// the source again and drops the sort order.
void GridQueryTest::returnAndOptionStartAgainFromTheSource()
{
    Fixture f;
    QVERIFY(f.query.ApplyFilter(false, "注册地址", "北京", kAll));
    QCOMPARE(f.query.rsGrid()->RecordCount(), 2);
    f.query.OptionClicked();
    QVERIFY(f.query.FilterSql().isEmpty());
    QCOMPARE(f.query.rsGrid()->RecordCount(), 2);  // the list shown does not change
    QVERIFY(f.query.ApplyFilter(false, "申请单位名称", "煤矿", kAll));
    // Three names show that the filter started from the source. Chained to the 北京 filter it would
    // have left only 阳泉煤矿电缆厂.
    QCOMPARE(f.names(), (QStringList{"太原煤矿机械厂", "大同煤矿安全仪表厂", "阳泉煤矿电缆厂"}));
    f.query.Sort("申请单位名称", GridQuery::SortOrder::Descending);
    f.query.Return();
    QVERIFY(f.query.FilterSql().isEmpty());
    QCOMPARE(f.query.rsGrid()->RecordCount(), 5);
    QCOMPARE(f.query.rsGrid()->Sort(), QString());
}

// The same typed text becomes a different literal depending on the column: quoted with like for
// text, between # signs for a date and bare for a number. The last field is how many of the five
// standard companies remain.
void GridQueryTest::literalsByColumnKind_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("condition");
    QTest::addColumn<int>("rows");
    QTest::newRow("apostrophe doubled") << "申请单位名称"
                                        << "O'Neil"
                                        << "[申请单位名称] like '%O''Neil%'" << 1;
    // '%%' matches any text but not null, and all five companies have a name.
    QTest::newRow("empty text keeps non-null") << "申请单位名称"
                                               << ""
                                               << "[申请单位名称] like '%%'" << 5;
    QTest::newRow("date") << "营业执照注册日期"
                          << "2006-1-17"
                          << "[营业执照注册日期] = #2006-1-17#" << 2;
    QTest::newRow("number") << "CurrentSate"
                            << "1"
                            << "[CurrentSate] = 1" << 2;
    // Blanks around the column name and its letter case are forgiven; the query gets the name as
    // the table spells it.
    QTest::newRow("column as stored") << " currentsate "
                                      << "3"
                                      << "[CurrentSate] = 3" << 1;
    // The semicolon stays because it is inside the literal. Only one that ends the source query is
    // dropped.
    QTest::newRow("brackets and hash stay values") << "申请单位名称"
                                                   << "[x]#%;"
                                                   << "[申请单位名称] like '%[x]#%;%'" << 0;
}

void GridQueryTest::literalsByColumnKind()
{
    QFETCH(QString, column);
    QFETCH(QString, text);
    QFETCH(QString, condition);
    QFETCH(int, rows);
    Fixture f;
    QVERIFY(f.query.ApplyFilter(false, column, text, kAll));
    // The condition can be the end of the query only because kAll adds no date clause after it.
    QVERIFY2(f.query.FilterSql().endsWith(" Where " + condition), qPrintable(f.query.FilterSql()));
    QCOMPARE(f.query.rsGrid()->RecordCount(), rows);
    QVERIFY(f.messages().isEmpty());
}

// The row field is how far to move from the first record before filtering, and message is a part
// of the expected text, not always the whole.
void GridQueryTest::refusesWhatCannotBeAValue_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("message");
    QTest::newRow("no column") << ""
                               << "x" << 0 << "没有指定筛选的字段,无法继续!";
    QTest::newRow("unknown column") << "没有这个字段"
                                    << "x" << 0 << "没有名为“没有这个字段”的字段";
    // Put between brackets unchanged, this text would read [申请单位名称] = 1 Or [ID], which is a
    // condition of its own. The name has to be that of a column in the list, so it is refused.
    QTest::newRow("free text as column") << "申请单位名称] = 1 Or [ID"
                                         << "x" << 0 << "没有名为";
    QTest::newRow("half a date") << "营业执照注册日期"
                                 << "2006-1" << 0 << "不是有效的日期";
    QTest::newRow("date with a quote") << "营业执照注册日期"
                                       << "2006-1-17' Or '1'='1" << 0 << "不是有效的日期";
    QTest::newRow("not a number") << "CurrentSate"
                                  << "1 Or 1=1" << 0 << "不是有效的数字";
    QTest::newRow("infinity is no number") << "CurrentSate"
                                           << "inf" << 0 << "不是有效的数字";
    // The typed date is valid here. The refusal comes from the current record: two rows on from
    // the first is the company without a date.
    QTest::newRow("null in the current row") << "营业执照注册日期"
                                             << "2006-1-17" << 2 << "没有值";
}

void GridQueryTest::refusesWhatCannotBeAValue()
{
    QFETCH(QString, column);
    QFETCH(QString, text);
    QFETCH(int, row);
    QFETCH(QString, message);
    Fixture f;
    f.query.rsGrid()->Move(row);
    // Holding the old recordset keeps it alive, so a new one could not take its address and pass
    // the comparison below for the same object.
    const RecordsetPtr before = f.query.rsGrid();
    QVERIFY(!f.query.ApplyFilter(false, column, text, kAll));
    QCOMPARE(f.messages().size(), 1);
    QVERIFY2(f.messages().first().contains(message), qPrintable(f.messages().first()));
    QCOMPARE(f.program.platform().prompts.back().extra, QStringLiteral("64"));
    QCOMPARE(f.query.rsGrid(), before);  // no query ran
    QVERIFY(f.query.FilterSql().isEmpty());
}

// In these pairs the upper-case form is a different text to the database. For ß it even has
// another length, as it becomes SS.
void GridQueryTest::secondFilterKeepsWhatTheLiteralsMatch_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("upperCased");
    QTest::newRow("full-width letters") << "ａｂｃ"
                                        << "ＡＢＣ";
    QTest::newRow("sharp s") << "Straße"
                             << "STRASSE";
    QTest::newRow("apostrophe and accent") << "l'été"
                                           << "L'ÉTÉ";
}

// Adds one company with the typed text and one with its upper-case form. If the second filter
// changed the literal inside the first, the list would switch from one company to the other.
void GridQueryTest::secondFilterKeepsWhatTheLiteralsMatch()
{
    QFETCH(QString, typed);
    QFETCH(QString, upperCased);
    Fixture f;
    addCompanies({{typed + "厂", "北京市", QDate(2006, 1, 17)}, {upperCased + "厂", "北京市", QDate(2006, 1, 17)}});
    // The companies were added after the Fixture had loaded its list, so it has to be read again.
    f.query.ReloadGrid();
    QVERIFY(f.query.ApplyFilter(false, "申请单位名称", typed, kAll));
    QCOMPARE(f.names(), QStringList{typed + "厂"});
    f.now = kSecond;
    // No address contains 火星, so excluding it removes nothing. The result then depends only on the
    // literal in the inner query.
    QVERIFY(f.query.ApplyFilter(true, "注册地址", "火星", kAll));
    QCOMPARE(f.names(), QStringList{typed + "厂"});
    QVERIFY2(f.query.FilterSql().contains("LIKE '%" + QString(typed).replace("'", "''") + "%'"),
             qPrintable(f.query.FilterSql()));
    // A doubled apostrophe does not end a literal, bracketed names keep their spelling, and a
    // literal that is never closed runs to the end of the text.
    QCOMPARE(GridQuery::UpperCaseOutsideLiterals("select * from [größe] where a = 'it''s ß' and b like 'x"),
             QStringLiteral("SELECT * FROM [größe] WHERE A = 'it''s ß' AND B LIKE 'x"));
}

// Without a date column the range is ignored even when switched on: a company dated 2006-1-17
// stays in the list although the range ends on 2006-1-2. The source also keeps its letter case
// inside the wrap.
void GridQueryTest::withoutDateColumnNothingIsUpperCased()
{
    Fixture f;
    f.query.setIsDate("");
    QVERIFY(f.query.ApplyFilter(false, "注册地址", "北京", {true, QDate(2006, 1, 1), QDate(2006, 1, 2)}));
    QCOMPARE(f.query.FilterSql(),
             QStringLiteral(
                 "Select * From (Select * From 基本情况表) as QryTemp2008030514070939 Where [注册地址] like '%北京%'"));
    QCOMPARE(f.query.rsGrid()->RecordCount(), 2);
}

// A search starts beside the current row, not on it: the first company contains 煤矿 too, yet the
// first hit is row 3. A search that fails leaves the current row where it was, so the user can
// turn round from there.
void GridQueryTest::findsForwardAndBackward()
{
    Fixture f;
    RecordsetPtr rs = f.query.rsGrid();
    QCOMPARE(f.query.FindNext("申请单位名称", "煤矿"), GridQuery::FindResult::Found);
    QCOMPARE(rs->Bookmark(), 3);
    QCOMPARE(f.query.FindNext("申请单位名称", "煤矿"), GridQuery::FindResult::Found);
    QCOMPARE(rs->Bookmark(), 5);
    QCOMPARE(f.query.FindNext("申请单位名称", "煤矿"), GridQuery::FindResult::NotFound);
    QCOMPARE(f.messages(), QStringList{"查找到最后了,没有匹配记录"});
    QCOMPARE(f.program.platform().prompts.back().title, QStringLiteral("Pellonar"));
    QCOMPARE(f.program.platform().prompts.back().extra, QStringLiteral("0"));
    QCOMPARE(rs->Bookmark(), 5);  // the last row stays current
    QCOMPARE(f.query.FindPrevious("申请单位名称", "煤矿"), GridQuery::FindResult::Found);
    QCOMPARE(rs->Bookmark(), 3);
    QCOMPARE(f.query.FindPrevious("申请单位名称", "煤矿"), GridQuery::FindResult::Found);
    QCOMPARE(rs->Bookmark(), 1);
    QCOMPARE(f.query.FindPrevious("申请单位名称", "煤矿"), GridQuery::FindResult::NotFound);
    QCOMPARE(f.messages().last(), QStringLiteral("查找到最前了,没有匹配记录"));
    QCOMPARE(rs->Bookmark(), 1);
    // An empty text finds the next row whose value is not null.
    QCOMPARE(f.query.FindNext("营业执照注册日期", ""), GridQuery::FindResult::Found);
    QCOMPARE(rs->Bookmark(), 2);
    // Row 3 is passed over because its date is null.
    QCOMPARE(f.query.FindNext("营业执照注册日期", ""), GridQuery::FindResult::Found);
    QCOMPARE(rs->Bookmark(), 4);
    // Refused is kept apart from NotFound: the search never ran because the column does not exist.
    QCOMPARE(f.query.FindNext("没有这个字段", "x"), GridQuery::FindResult::Refused);
    QVERIFY(f.messages().last().contains("没有名为“没有这个字段”的字段"));
}

void GridQueryTest::findTextWithApostropheIsFound()
{
    Fixture f;
    QCOMPARE(f.query.FindNext("申请单位名称", "O'Neil"), GridQuery::FindResult::Found);
    QCOMPARE(f.query.rsGrid()->Bookmark(), 4);
    // Signs with a meaning in SQL or in patterns are ordinary search text, so the answer is
    // NotFound and not Refused.
    QCOMPARE(f.query.FindNext("申请单位名称", "%;[#"), GridQuery::FindResult::NotFound);
}

// On an empty list a search reports the end it was heading for, as on a full one. A filter is
// refused instead, since there is no current record for it to go by.
void GridQueryTest::searchOnAnEmptyListMovesNowhere()
{
    Fixture f;
    f.query.setDataSource("Select * From 基本情况表 Where ID = -1");
    QVERIFY(f.query.ReloadGrid());
    QCOMPARE(f.query.FindNext("申请单位名称", "煤矿"), GridQuery::FindResult::NotFound);
    QCOMPARE(f.query.FindPrevious("申请单位名称", "煤矿"), GridQuery::FindResult::NotFound);
    QCOMPARE(f.messages(), (QStringList{"查找到最后了,没有匹配记录", "查找到最前了,没有匹配记录"}));
    QVERIFY(!f.query.ApplyFilter(false, "申请单位名称", "煤矿", kAll));
    QVERIFY(f.messages().last().contains("没有记录"));
}

// Sort orders the recordset on show and is not part of the query, so the rows a filter brings in
// come in the order of the query again: ID 5 is first after sorting, ID 1 after filtering.
void GridQueryTest::sortThenFilterShowsTheQueryOrder()
{
    Fixture f;
    QVERIFY(f.query.Sort("ID", GridQuery::SortOrder::Descending));
    QCOMPARE(f.names().first(), QStringLiteral("阳泉煤矿电缆厂"));
    QVERIFY(f.query.ApplyFilter(false, "申请单位名称", "厂", kAll));
    QCOMPARE(f.names().first(), QStringLiteral("太原煤矿机械厂"));
    QVERIFY(!f.query.Sort("", GridQuery::SortOrder::Ascending));
    QCOMPARE(f.messages(), QStringList{"没有指定筛选的字段,无法继续!"});
}

// RememberEntry returns true only when it has added the text at the end of the list. Empty text
// and repeats are turned down.
void GridQueryTest::remembersEntries()
{
    QStringList entries{"煤矿"};
    QVERIFY(!GridQuery::RememberEntry(entries, "煤矿"));
    QVERIFY(!GridQuery::RememberEntry(entries, ""));
    QVERIFY(GridQuery::RememberEntry(entries, "abc"));
    QVERIFY(GridQuery::RememberEntry(entries, "ABC"));  // letter case counts
    QCOMPARE(entries, (QStringList{"煤矿", "abc", "ABC"}));
}

// The database exists here, so only the missing login can stop the load. The attempt must not
// leave a current database behind either.
void GridQueryTest::loadsNothingWhileNobodyIsLoggedIn()
{
    ProgramFixture program;
    program.createDatabase();
    GridQuery query;
    query.setDataSource("Select * From 基本情况表");
    QVERIFY(!query.ReloadGrid());
    QVERIFY(!query.rsGrid());
    QVERIFY(!CurrentDbExists());
}

// The Q_OBJECT class is declared in a .cpp file, so its moc output has to be included after it, as
// on the next line.
PELLONAR_TEST(GridQueryTest)
#include "GridQueryTest.moc"
