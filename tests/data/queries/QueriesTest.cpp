/*
 * Fills a fresh database through record sets, then opens the query texts of the company, register,
 * user, place and history queries on it and compares what comes back. Rows builds the data and
 * keeps the new keys by name, so the tests can bind them and expect them without assuming their
 * values. Each test makes its own Rows, so a change made in one is not seen by another. Most
 * checks go through Rows::column, which runs a query with its bound values and returns one column
 * as text.
 */
#include "TestMain.h"

#include "DataFixture.h"
#include "queries/CompanyQueries.h"
#include "queries/HistoryQueries.h"
#include "queries/PlaceQueries.h"
#include "queries/RegisterQueries.h"
#include "queries/UserQueries.h"
#include "records/History.h"
#include "records/Recordset.h"
#include "records/clsCurrentDb.h"
#include "schema/Schema.h"

#include <QHash>
#include <QTest>

#include <memory>
#include <tuple>

namespace {

// A database with a few rows of every family, written as the windows write them.
struct Rows {
    // Declared before db, so it is destroyed after it: the session is gone before the fixture that
    // made its database.
    DataFixture files;
    std::unique_ptr<clsCurrentDb> db;
    QHash<QString, qint64> company;  // name → key
    QHash<QString, qint64> user;

    // The companies go in first, because the attachments below need the key that 甲厂 was given.
    Rows()
    {
        const QString location = files.createDatabase();
        db = ConnectSession(location);
        if (db->ChecksLogins())
            db->ConnectAs(QString(), QString());
        // name, CurrentSate, StateErr
        const QList<std::tuple<QString, int, int>> companies = {{QStringLiteral("甲厂"), 0, 0},
                                                                {QStringLiteral("乙厂"), 0, 0},
                                                                {QStringLiteral("丙厂"), 1, 0},
                                                                {QStringLiteral("丁厂"), 0, 1},
                                                                {QStringLiteral("O'Brien 厂"), 3, 0}};
        // State and error put the companies into different lists: 甲厂 and 乙厂 wait at 0, 丙厂 at 1,
        // and 丁厂 has state 0 too but its StateErr of 1 takes it to rectification. No company has
        // state 2, so that list must come back empty.
        for (const auto &[name, state, error] : companies)
            company[name] = add(QStringLiteral("Select * From 基本情况表"),
                                {{QStringLiteral("申请单位名称"), name},
                                 {QStringLiteral("CurrentSate"), state},
                                 {QStringLiteral("StateErr"), error}});
        // The company's key is stored as text in tblBaseID, which is why the attachment queries
        // are given QString::number(key) and not the number itself.
        for (const QString &file : {QStringLiteral("a.pdf"), QStringLiteral("b.doc")})
            add(QStringLiteral("Select * From tblAttaachment"),
                {{QStringLiteral("tblBaseID"), QString::number(company[QStringLiteral("甲厂")])},
                 {QStringLiteral("FileName"), file}});
        // One row in each of the three registers is enough: their queries take no values, so the
        // whole result can be compared with that row.
        add(QStringLiteral("Select * From [申诉、争议表]"), {{QStringLiteral("争议单位名称"), QStringLiteral("甲厂")}});
        add(QStringLiteral("Select * From 专家表"), {{QStringLiteral("姓名"), QStringLiteral("王建国")}});
        add(QStringLiteral("Select * From 安全标志办理通知签批表"),
            {{QStringLiteral("单位名称"), QStringLiteral("乙厂")}});
        // Both users get the same UserID, so only the ID that add returns tells them apart. Admin
        // has level 1 and clerk level 3, which makes Admin the one super administrator the tests
        // expect.
        for (const auto &[name, level] : {std::pair{QStringLiteral("Admin"), 1}, {QStringLiteral("clerk"), 3}})
            user[name] = add(QStringLiteral("Select * From tblUser"),
                             {{QStringLiteral("UserName"), name},
                              {QStringLiteral("UserLevel"), level},
                              {QStringLiteral("UserID"), 1}});
    }

    // Appends one row to the table behind the query and returns its key. The ID is read after
    // Update, from the new row, which is still the current one then.
    qint64 add(const QString &table, const QList<QPair<QString, QVariant>> &values)
    {
        RecordsetPtr rs = db->OpenRecordset(table);
        rs->AddNew();
        for (const auto &[column, value] : values)
            rs->Collect(column, value);
        rs->Update();
        return rs->Fields(QStringLiteral("ID")).toLongLong();
    }

    // Walks the result from its first row and keeps the order of the query, which the history test
    // relies on. Values are turned into text, so keys are compared as QString::number(key).
    QStringList column(const QString &query, const QVariantList &values, const QString &name)
    {
        RecordsetPtr rs = db->OpenRecordset(query, values);
        QStringList texts;
        for (; !rs->Eof(); rs->MoveNext())
            texts << rs->Fields(name).toString();
        return texts;
    }
};

}  // namespace

// The queries the windows run by name, run on a database as the program makes it: each
// selects the rows its name promises, with the values bound in the order it names.
class QueriesTest : public QObject
{
    Q_OBJECT
private slots:
    void eachQuerySelectsItsRows();
    void listsOfNamesHaveTheKeyAndTheName();
    void historyComesNewestFirst();
    void namesAndNumbersCompareAsStaffReadThem();
};

void QueriesTest::eachQuerySelectsItsRows()
{
    Rows f;
    // Sorts the names, so these checks do not depend on the order a query returns. The sort goes
    // by character code, which puts 乙厂 (U+4E59) before 甲厂 (U+7532) in the expected lists.
    const auto names = [&](const QString &query, const QVariantList &values = {}) {
        QStringList found = f.column(query, values, QStringLiteral("申请单位名称"));
        found.sort();
        return found;
    };
    const qint64 jia = f.company[QStringLiteral("甲厂")];
    const qint64 yi = f.company[QStringLiteral("乙厂")];
    QCOMPARE(names(CompanyQueries::all()).size(), 5);
    QCOMPARE(names(CompanyQueries::withId(yi)), QStringList{QStringLiteral("乙厂")});
    // The apostrophe needs no doubling, since the name is bound as a value and is not part of the
    // query text.
    QCOMPARE(names(CompanyQueries::named(), {QStringLiteral("O'Brien 厂")}), QStringList{QStringLiteral("O'Brien 厂")});
    // Binds the name, then the key of the company to leave out. 甲厂 has no namesake besides itself,
    // so its own key gives nothing, while the key of 乙厂 leaves 甲厂 to be found.
    QCOMPARE(f.column(CompanyQueries::othersNamed(), {QStringLiteral("甲厂"), jia}, QStringLiteral("ID")),
             QStringList());
    QCOMPARE(f.column(CompanyQueries::othersNamed(), {QStringLiteral("甲厂"), yi}, QStringLiteral("ID")),
             QStringList{QString::number(jia)});
    // A company under rectification waits nowhere, whatever its state.
    QCOMPARE(names(CompanyQueries::waitingAt(0)), (QStringList{QStringLiteral("乙厂"), QStringLiteral("甲厂")}));
    QCOMPARE(names(CompanyQueries::waitingAt(1)), QStringList{QStringLiteral("丙厂")});
    QCOMPARE(names(CompanyQueries::waitingAt(2)), QStringList());
    QCOMPARE(names(CompanyQueries::underRectification()), QStringList{QStringLiteral("丁厂")});

    QCOMPARE(f.column(CompanyQueries::attachmentsOf(), {QString::number(jia)}, QStringLiteral("FileName")).size(), 2);
    QCOMPARE(f.column(CompanyQueries::attachmentsOf(), {QString::number(yi)}, QStringLiteral("FileName")),
             QStringList());
    // Both attachments belong to 甲厂, so the file name bound second has to pick b.doc out of the
    // two.
    QCOMPARE(f.column(CompanyQueries::attachmentNamed(), {QString::number(jia), QStringLiteral("b.doc")},
                      QStringLiteral("FileName")),
             QStringList{QStringLiteral("b.doc")});

    QCOMPARE(f.column(RegisterQueries::appeals(), {}, QStringLiteral("争议单位名称")),
             QStringList{QStringLiteral("甲厂")});
    QCOMPARE(f.column(RegisterQueries::experts(), {}, QStringLiteral("姓名")), QStringList{QStringLiteral("王建国")});
    QCOMPARE(f.column(RegisterQueries::signOffs(), {}, QStringLiteral("单位名称")),
             QStringList{QStringLiteral("乙厂")});

    const qint64 admin = f.user[QStringLiteral("Admin")];
    QCOMPARE(f.column(UserQueries::all(), {}, QStringLiteral("UserName")).size(), 2);
    // The names are bound in capitals and must still find Admin and clerk, so user names compare
    // without regard to letter case.
    QCOMPARE(f.column(UserQueries::named(), {QStringLiteral("ADMIN")}, QStringLiteral("UserName")),
             QStringList{QStringLiteral("Admin")});
    QCOMPARE(f.column(UserQueries::idNamed(), {QStringLiteral("CLERK")}, QStringLiteral("ID")),
             QStringList{QString::number(f.user[QStringLiteral("clerk")])});
    QCOMPARE(f.column(UserQueries::superAdministrators(), {}, QStringLiteral("UserName")),
             QStringList{QStringLiteral("Admin")});
    QCOMPARE(f.column(UserQueries::levelOf(), {admin}, QStringLiteral("UserLevel")), QStringList{QStringLiteral("1")});
    // The result is one row with a count in the column Others. Leaving out Admin gives 0, and
    // leaving out clerk gives 1, because Admin is still there.
    QCOMPARE(f.column(UserQueries::otherSuperAdministrators(), {admin}, QStringLiteral("Others")), QStringList{"0"});
    QCOMPARE(
        f.column(UserQueries::otherSuperAdministrators(), {f.user[QStringLiteral("clerk")]}, QStringLiteral("Others")),
        QStringList{"1"});

    // The controls show the second column of the place list.
    for (const QString &query : {PlaceQueries::forCombo(), PlaceQueries::forGrid()}) {
        // Only the number of rows and the first place are checked, so the order of the places is
        // left open.
        RecordsetPtr places = f.db->OpenRecordset(query);
        QCOMPARE(places->RecordCount(), int(CityRows().size()));
        QVERIFY(CityRows().contains(places->Fields(1).toString()));
    }
}

void QueriesTest::listsOfNamesHaveTheKeyAndTheName()
{
    Rows f;
    // The column checks need no rows. They fix the key as column 0 and the name as column 1, with
    // nothing after them.
    for (const QString &query : {CompanyQueries::namesWaitingAt(0), CompanyQueries::namesUnderRectification()}) {
        RecordsetPtr rs = f.db->OpenRecordset(query);
        QCOMPARE(rs->FieldCount(), 2);
        QCOMPARE(rs->FieldName(0), QStringLiteral("ID"));
        QCOMPARE(rs->FieldName(1), QStringLiteral("申请单位名称"));
    }
    QCOMPARE(f.column(CompanyQueries::namesWaitingAt(1), {}, QStringLiteral("申请单位名称")),
             QStringList{QStringLiteral("丙厂")});
    QCOMPARE(f.column(CompanyQueries::namesUnderRectification(), {}, QStringLiteral("申请单位名称")),
             QStringList{QStringLiteral("丁厂")});
}

void QueriesTest::namesAndNumbersCompareAsStaffReadThem()
{
    // A name is the same name whatever blanks stand at its ends (full-width and no-break ones
    // too) and whatever its letter case; so is a certificate number, blanks aside.
    Rows f;
    // The name is stored with a full-width blank in front and a no-break and a plain blank behind.
    // Saving keeps them, as the check on othersNumbered below reads the same text back.
    const qint64 wu = f.add(QStringLiteral("Select * From 基本情况表"),
                            {{QStringLiteral("申请单位名称"), QStringLiteral("\u3000Wu 厂\u00a0 ")},
                             {QStringLiteral("编号"), QStringLiteral("AQ-5")}});
    const qint64 obrien = f.company[QStringLiteral("O'Brien 厂")];
    const QString blanks = CompanyQueries::nameBlanks();
    // The first typed name trims to "wu 厂" and matches the stored "Wu 厂" apart from letter case.
    // "Wu" alone must find nothing, so a part of a name is not a match.
    const struct {
        QString typed;
        QStringList found;
    } cases[] = {
        {QStringLiteral(" wu 厂\u3000"), {QString::number(wu)}},
        {QStringLiteral("o'brien 厂"), {QString::number(obrien)}},
        {QStringLiteral("Wu"), {}},
        {QStringLiteral("Wu  厂"), {}},  // blanks inside a name count
    };
    for (const auto &c : cases) {
        const QString name = CompanyQueries::TrimmedName(c.typed);
        // The typed name is trimmed before it is bound, while the stored one still has its blanks,
        // so the query has to disregard those itself. The name is bound twice, with the blanks
        // between.
        QCOMPARE(f.column(CompanyQueries::namedWithoutEndBlanks(), {name, blanks, name}, QStringLiteral("ID")),
                 c.found);
        // The fourth value leaves out the company wu. The first case therefore finds nothing here,
        // while "o'brien 厂" still finds its company, whose key is another one.
        QCOMPARE(
            f.column(CompanyQueries::othersNamedWithoutEndBlanks(), {name, blanks, name, wu}, QStringLiteral("ID")),
            c.found.contains(QString::number(wu)) ? QStringList() : c.found);
    }
    // The number is typed in small letters and stored as AQ-5. Leaving out O'Brien 厂 finds the Wu
    // company, and leaving out the Wu company itself finds none.
    QCOMPARE(
        f.column(CompanyQueries::othersNumbered(), {QStringLiteral("aq-5"), obrien}, QStringLiteral("申请单位名称")),
        QStringList{QStringLiteral("\u3000Wu 厂\u00a0 ")});
    QCOMPARE(f.column(CompanyQueries::othersNumbered(), {QStringLiteral("AQ-5"), wu}, QStringLiteral("ID")),
             QStringList());
}

void QueriesTest::historyComesNewestFirst()
{
    Rows f;
    const qint64 yi = f.company[QStringLiteral("乙厂")];
    // Changing a company that Rows inserted gives it a second history entry, so ofCompany has two
    // rows to return for it.
    RecordsetPtr company = f.db->OpenRecordset(CompanyQueries::withId(yi));
    company->Collect(QStringLiteral("联系人"), QStringLiteral("李明"));
    company->Update();

    const QStringList all = f.column(HistoryQueries::listing(), {}, QStringLiteral("ID"));
    // Without this check the loop below would pass on an empty or one-row history. Strictly
    // falling keys also rule out an entry listed twice.
    QVERIFY(all.size() > 2);
    for (qsizetype i = 1; i < all.size(); ++i)
        QVERIFY(all[i - 1].toLongLong() > all[i].toLongLong());
    RecordsetPtr listing = f.db->OpenRecordset(HistoryQueries::listing());
    QCOMPARE(listing->FieldName(5), QStringLiteral("表"));

    // The change of 乙厂, then its insert; nothing of another company.
    QCOMPARE(f.column(HistoryQueries::ofCompany(), {yi}, QStringLiteral("单位ID")),
             (QStringList{QString::number(yi), QString::number(yi)}));
    QCOMPARE(f.column(HistoryQueries::ofCompany(), {yi}, QStringLiteral("表")),
             (QStringList{CompanyQueries::table(), CompanyQueries::table()}));
    // Rows also added attachments and an appeal, so the full listing must name their tables
    // besides the company table.
    QVERIFY(f.column(HistoryQueries::listing(), {}, QStringLiteral("表")).contains(CompanyQueries::attachmentTable()));
    QVERIFY(f.column(HistoryQueries::listing(), {}, QStringLiteral("表")).contains(RegisterQueries::appealTable()));
}

PELLONAR_TEST_ON_BOTH_ENGINES(QueriesTest)
#include "QueriesTest.moc"
