/*
 * Checks the command line of pellonar-admin: which arguments it accepts, what it prints on which
 * stream, and the status it ends with. The tests feed argument lists to runAdmin, with the text
 * {db} replaced by a path in the fixture's folder, and compare status, out and err. Status 0
 * stands for success, 1 for a command that failed, and 2 for a command line that wasn't
 * understood. Where a command changes a database, rowCount opens the file afterwards and counts
 * for itself.
 */
#include "TestMain.h"

#include "AdminRun.h"
#include "Fixtures.h"
#include "Recordset.h"
#include "SqliteEngine.h"
#include "clsCurrentDb.h"

#include <QFile>
#include <QTest>

namespace {
// The rows of `table` in the database at `path`.
int rowCount(const QString &path, const QString &table)
{
    clsCurrentDb db(std::make_unique<SqliteEngine>());
    db.Connect(path);
    // A Count(*) without grouping yields exactly one row, so its field can be read without moving
    // to a record first. The brackets allow table names with characters that bare SQL names may
    // not have.
    return db.OpenRecordset(QStringLiteral("Select Count(*) From [%1]").arg(table))->Fields(0).toInt();
}

QStringList withPath(QStringList arguments, const QString &path)
{
    // The list is passed by value, so the caller's copy keeps its placeholder. Lists without {db}
    // come back unchanged.
    arguments.replaceInStrings(QStringLiteral("{db}"), path);
    return arguments;
}
}  // namespace

class CommandLineTest : public QObject
{
    Q_OBJECT
private slots:
    void commandLines_data();
    void commandLines();
    void optionValueInBothForms_data();
    void optionValueInBothForms();
    void sqlRefusesWritesWithoutWrite_data();
    void sqlRefusesWritesWithoutWrite();
    void sqlHeadsExpressionsAsTheQueryNamesThem_data();
    void sqlHeadsExpressionsAsTheQueryNamesThem();
};

void CommandLineTest::commandLines_data()
{
    QTest::addColumn<QStringList>("arguments");  // {db}: a database file that does not exist yet
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("printed");  // on standard output for status 0, else on standard error

    // The bars separate parts that are looked for one by one, so their order in the output isn't
    // checked. The blanks around a part belong to it: a command has to be indented by two.
    QTest::newRow("help lists every command") << QStringList{"--help"} << 0
        << "  create PATH  |  demo PATH [--companies N]  |  sql PATH QUERY [--write]  |  check PATH  |  upgrade PATH  |"
           "  reset-password PATH USER  |退出状态";
    QTest::newRow("short help") << QStringList{"-h"} << 0 << "用法:pellonar-admin 命令";
    // The line break inside the first part makes sure that nothing follows the option on the usage
    // line.
    QTest::newRow("help of a command") << QStringList{"demo", "--help"} << 0
        << "用法:pellonar-admin demo PATH [--companies N]\n|--companies N|默认 500";
    QTest::newRow("help before a command") << QStringList{"--help", "sql"} << 0 << "用法:pellonar-admin sql PATH QUERY [--write]";
    QTest::newRow("help of sql names --write") << QStringList{"sql", "-h"} << 0 << "--write";
    QTest::newRow("version") << QStringList{"--version"} << 0 << "pellonar-admin 1.0.0\n";

    QTest::newRow("nothing given") << QStringList{} << 2 << "用法:pellonar-admin 命令";
    QTest::newRow("unknown command") << QStringList{"frob", "{db}"} << 2
        << "pellonar-admin:没有“frob”这个命令。可用“pellonar-admin --help”查看用法。\n";
    // The message names the option without its value, "--companies" and not "--companies=5". The
    // option exists, but it belongs to demo and is unknown before a command is given.
    QTest::newRow("option before the command") << QStringList{"--companies=5", "demo", "{db}"} << 2
        << "pellonar-admin:未知的选项“--companies”。";
    QTest::newRow("unknown option") << QStringList{"demo", "{db}", "--foo"} << 2
        << "pellonar-admin demo:未知的选项“--foo”。可用“pellonar-admin demo --help”查看用法。\n";
    QTest::newRow("unknown short option") << QStringList{"check", "-x", "{db}"} << 2 << "未知的选项“-x”";
    QTest::newRow("missing argument") << QStringList{"demo"} << 2 << "pellonar-admin demo:缺少参数 PATH。";
    QTest::newRow("missing second argument") << QStringList{"reset-password", "{db}"} << 2 << "缺少参数 USER。";
    QTest::newRow("missing option value") << QStringList{"demo", "{db}", "--companies"} << 2
        << "选项“--companies”后面缺少 N。";
    QTest::newRow("option value not a number") << QStringList{"demo", "{db}", "--companies=many"} << 2
        << "--companies 需要 0 到 10000000 之间的整数,而不是“many”。";
    // The -1 begins with a dash but follows an option that needs a value, so it has to be read as
    // that value and rejected for its range, not reported as an unknown option.
    QTest::newRow("option value out of range") << QStringList{"demo", "{db}", "--companies", "-1"} << 2
        << "而不是“-1”";
    QTest::newRow("value given to a switch") << QStringList{"sql", "--write=yes", "{db}", "Select 1"} << 2
        << "选项“--write”不带值。";
    QTest::newRow("argument too many") << QStringList{"create", "{db}", "other.mdb"} << 2 << "多余的参数“other.mdb”。";
    // This command line is well formed, so the missing file counts as a failure of the command:
    // status 1, not 2.
    QTest::newRow("a failing command is status 1") << QStringList{"check", "{db}"} << 1 << "找不到数据库文件";
}

void CommandLineTest::commandLines()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, printed);
    ProgramFixture f;
    const QString path = f.path("new.mdb");
    const AdminRun run = runAdmin(withPath(arguments, path));
    QCOMPARE(run.status, status);
    // Help and version go to standard output, complaints to standard error. The other stream has
    // to stay empty, so that a script can use the output as it is.
    const QString &stream = status == 0 ? run.out : run.err;
    for (const QString &part : printed.split(QLatin1Char('|')))
        QVERIFY2(stream.contains(part), qPrintable(QStringLiteral("“%1” not in:\n%2").arg(part, stream)));
    if (status == 0)
        QCOMPARE(run.err, QString());
    else
        QCOMPARE(run.out, QString());
    // A command line not understood is one line (without arguments: the usage), and does nothing.
    if (status == 2 && !arguments.isEmpty())
        QCOMPARE(run.err.count(QLatin1Char('\n')), 1);
    // Holds for all rows, including the well-formed check, which must not create the file it fails
    // to find.
    QVERIFY(!QFile::exists(path));
}

void CommandLineTest::optionValueInBothForms_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("companies");
    QTest::newRow("separate value") << QStringList{"demo", "{db}", "--companies", "3"} << 3;
    QTest::newRow("value after =") << QStringList{"demo", "{db}", "--companies=4"} << 4;
    // Options may also stand between the command and its path; the 2 must be taken as the option's
    // value and not as PATH.
    QTest::newRow("option first") << QStringList{"demo", "--companies", "2", "{db}"} << 2;
    // The same 500 is promised by the help text that the first table checks, so both have to
    // change together.
    QTest::newRow("default") << QStringList{"demo", "{db}"} << 500;
}

void CommandLineTest::optionValueInBothForms()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, companies);
    ProgramFixture f;
    const QString path = f.path("demo.mdb");
    const AdminRun run = runAdmin(withPath(arguments, path));
    QCOMPARE(run.status, 0);
    QCOMPARE(run.out, QStringLiteral("已建立示例数据库 %1(%2 家申请单位)\n").arg(path).arg(companies));
    // Counts the rows in the file, because the printed number could simply repeat the argument.
    QCOMPARE(rowCount(path, "基本情况表"), companies);
}

void CommandLineTest::sqlRefusesWritesWithoutWrite_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("changed");  // what --write prints
    QTest::addColumn<int>("companiesAfter");
    // The demo database is made with 10 companies. Three of them have CurrentSate 0, so 7 remain
    // after the delete, while the update touches all 10 and removes none.
    QTest::newRow("delete") << "Delete From [基本情况表] Where CurrentSate = 0" << "已更改 3 行。\n" << 7;
    QTest::newRow("update") << "Update [基本情况表] Set ErrNote = 'x'" << "已更改 10 行。\n" << 10;
    QTest::newRow("insert") << "Insert Into [基本情况表] ([申请单位名称]) Values ('新公司')" << "已更改 1 行。\n" << 11;
    // Statements that change the structure report 0 rows, yet they write to the file and so need
    // --write as well.
    QTest::newRow("create table") << "Create Table t (a int)" << "已更改 0 行。\n" << 10;
    QTest::newRow("create index") << "Create Index 姓名索引 On [专家表] ([姓名])" << "已更改 0 行。\n" << 10;
}

void CommandLineTest::sqlRefusesWritesWithoutWrite()
{
    QFETCH(QString, statement);
    QFETCH(QString, changed);
    QFETCH(int, companiesAfter);
    ProgramFixture f;
    const QString path = f.createDemo("Data.mdb", 10);
    // The day's first connection records its check of the file; from then on a read writes nothing.
    QCOMPARE(runAdmin({"sql", path, "Select 1"}).status, 0);
    // The bytes of the whole file are kept because a row count would miss an update or a new
    // index.
    const QByteArray before = fileBytes(path);

    const AdminRun refused = runAdmin({"sql", path, statement});
    // Status 1, as the arguments were understood and only the statement was turned down. The
    // message has to name the option that would allow it.
    QCOMPARE(refused.status, 1);
    QCOMPARE(refused.out, QString());
    QVERIFY2(refused.err.contains("--write") && refused.err.contains("没有执行"), qPrintable(refused.err));
    QCOMPARE(fileBytes(path), before);

    // Here --write stands before the path and in the last call after it; both places must work.
    const AdminRun written = runAdmin({"sql", "--write", path, statement});
    QCOMPARE(written.status, 0);
    QCOMPARE(written.out, changed);
    QCOMPARE(written.err, QString());
    QCOMPARE(rowCount(path, "基本情况表"), companiesAfter);
    // A query that reads still prints its rows when writing is allowed.
    QCOMPARE(runAdmin({"sql", path, "--write", "Select Count(*) As n From [基本情况表]"}).out,
             QStringLiteral("n\n%1\n").arg(companiesAfter));
}

void CommandLineTest::sqlHeadsExpressionsAsTheQueryNamesThem_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("header");
    QTest::newRow("count") << "Select Count(*) From [基本情况表]" << "Count(*)";
    // The heading is the expression exactly as typed, so letter case and inner blanks stay.
    QTest::newRow("lower case, blanks inside") << "select count( * ) from 基本情况表" << "count( * )";
    QTest::newRow("alias") << "Select Count(*) As 总数 From [基本情况表]" << "总数";
    QTest::newRow("bracketed alias") << "Select Max([编号]) As [最大 编号] From [基本情况表]" << "最大 编号";
    // A plain column loses its table prefix, so t.CurrentSate becomes CurrentSate, while an
    // expression keeps its text whole, with the prefix inside it. Tabs separate the headings.
    QTest::newRow("columns keep their names") << "Select [申请单位名称], t.CurrentSate, Abs(t.StateErr) From [基本情况表] As t"
                                              << "申请单位名称\tCurrentSate\tAbs(t.StateErr)";
    // Literals are headed by their own text: True must not turn into a number, nor the & into
    // another operator.
    QTest::newRow("literals and concatenation") << "Select 1, 'a' & [编号], True From [基本情况表]"
                                                << "1\t'a' & [编号]\tTrue";
    // The heading comes from the outer Select, not from the one in parentheses.
    QTest::newRow("filter chain") << "Select Count(*) From (Select * From [基本情况表]) as QryTemp1 Where CurrentSate = 0"
                                  << "Count(*)";
    QTest::newRow("grouped") << "Select CurrentSate, Count(*) From [基本情况表] Group By CurrentSate Order By Count(*)"
                             << "CurrentSate\tCount(*)";
}

void CommandLineTest::sqlHeadsExpressionsAsTheQueryNamesThem()
{
    QFETCH(QString, query);
    QFETCH(QString, header);
    ProgramFixture f;
    const QString path = f.createDemo("Data.mdb", 10);
    const AdminRun run = runAdmin({"sql", path, query});
    // Compared before the status, so that a failing query shows its message in the test's report
    // and not just a number.
    QCOMPARE(run.err, QString());
    QCOMPARE(run.status, 0);
    // Takes the text up to the first line break, which is the heading line; the rows below it
    // aren't compared.
    QCOMPARE(run.out.section(QLatin1Char('\n'), 0, 0), header);
}

PELLONAR_TEST(CommandLineTest)
#include "CommandLineTest.moc"
