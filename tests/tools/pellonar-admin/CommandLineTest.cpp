/*
 * Runs pellonar-admin with whole command lines and checks its exit status, standard output and
 * standard error, and what it leaves on disk. The data functions list the command lines with
 * placeholders such as {db}, since the folder of a test does not exist yet when they run; each
 * test function makes a DataFixture, puts the real paths in and calls runAdmin. The rows keep one
 * convention: status 0 with the result on standard output, 1 for a command that failed and 2 for a
 * command line that was not accepted, both told on standard error. Expected text is cut at each |
 * and every piece is searched for by itself.
 */
#include "TestMain.h"

#include "AdminRun.h"
#include "DataFixture.h"
#include "records/Recordset.h"
#include "engines/SqliteEngine.h"
#include "records/clsCurrentDb.h"

#include <QFile>
#include <QTest>

namespace {
// The rows of `table` in the database at `path`.
int rowCount(const QString &path, const QString &table)
{
    // Counts over a connection of its own instead of the sql command, so a fault in the program's
    // printing cannot hide one in what it wrote.
    clsCurrentDb db(std::make_unique<SqliteEngine>());
    db.Connect(path);
    return db.OpenRecordset(QStringLiteral("Select Count(*) From [%1]").arg(table))->Fields(0).toInt();
}

// The list is taken by value, so the replacement changes a copy. It works inside the strings too:
// with new.mdb as the path, {db}.old becomes new.mdb.old.
QStringList withPath(QStringList arguments, const QString &path)
{
    arguments.replaceInStrings(QStringLiteral("{db}"), path);
    return arguments;
}

// This is the sample itself, not a copy. A test that needs an altered one makes its own, as
// cutShortCopy does.
QString accessSample(const QString &name)
{
    return QStringLiteral(PELLONAR_TESTDATA_DIR "/access/") + name;
}

// A copy of an Access sample cut short, as a copy that stopped early is.
QString cutShortCopy(const QString &sample, const QString &path)
{
    // An empty result tells the caller that one of the files could not be opened. Otherwise the
    // new file is closed, and so written out, when this function returns.
    QFile whole(accessSample(sample));
    QFile part(path);
    if (!whole.open(QIODevice::ReadOnly) || !part.open(QIODevice::WriteOnly))
        return {};
    // Multiplying before dividing keeps the integer arithmetic close: 100 bytes give 700 / 8 = 87,
    // while 7 / 8 taken first would be 0.
    part.write(whole.read(whole.size() * 7 / 8));
    return path;
}
}  // namespace

// Qt Test runs each function once for every row that the slot of the same name with _data fills
// in, so each command line starts in a fresh folder.
class CommandLineTest : public QObject
{
    Q_OBJECT
private slots:
    void commandLines_data();
    void commandLines();
    void optionValueInBothForms_data();
    void optionValueInBothForms();
    void importThroughTheCommandLine_data();
    void importThroughTheCommandLine();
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

    // The blanks and line breaks in the pieces count. The usage of create is followed by two
    // blanks on the same line, that of demo by a line break.
    QTest::newRow("help lists every command")
        << QStringList{"--help"} << 0
        << "  create PATH [--admin NAME]  |  demo PATH [--companies N] [--admin NAME]\n |  sql PATH QUERY [--write]  | "
           " check PATH  |  copy FROM TO [--admin NAME]  |  upgrade PATH  |"
           "  backup PATH DEST  |  restore BACKUP PATH  |  reset-password PATH USER  |  import OLD [NEW] [--check] "
           "[--code-page CP] [--accept-damaged] [--accept-foreign] [--admin NAME]\n |退出状态";
    QTest::newRow("short help") << QStringList{"-h"} << 0 << "用法:pellonar-admin 命令";
    QTest::newRow("help of a command") << QStringList{
        "demo",
        "--help"} << 0 << "用法:pellonar-admin demo PATH [--companies N] [--admin NAME]\n|--companies N|默认 500";
    // Asking for help works on either side of the command's name and gives the command's help both
    // times, not the general one.
    QTest::newRow("help before a command")
        << QStringList{"--help", "sql"} << 0 << "用法:pellonar-admin sql PATH QUERY [--write]";
    QTest::newRow("help of sql names --write") << QStringList{"sql", "-h"} << 0 << "--write";
    QTest::newRow("help of import")
        << QStringList{"import", "--help"} << 0
        << "用法:pellonar-admin import OLD [NEW] [--check] [--code-page CP] [--accept-damaged] [--accept-foreign] "
           "[--admin NAME]\n|--code-page CP|--check|--accept-foreign";
    QTest::newRow("help of restore") << QStringList{"restore", "--help"} << 0
                                     << "用法:pellonar-admin restore BACKUP PATH\n|BACKUP|备份文件";
    // {db} does not exist here either, yet the missing argument is what gets told: the command
    // line is judged before any file is looked for.
    QTest::newRow("backup without its destination") << QStringList{"backup", "{db}"} << 2 << "缺少参数 DEST。";
    QTest::newRow("copy without its target") << QStringList{"copy", "{db}"} << 2 << "缺少参数 TO。";
    // create does take --admin, but refuses it when PATH is a file. That counts as a wrong command
    // line, hence 2 and not 1.
    QTest::newRow("a file's administrator is made at its first login")
        << QStringList{"create", "{db}", "--admin", "张三"} << 2 << "--admin 只用于数据库服务器";
    QTest::newRow("version") << QStringList{"--version"} << 0 << "pellonar-admin 1.0.0\n";

    // The same usage as --help prints, but as an error: status 2 and on standard error.
    QTest::newRow("nothing given") << QStringList{} << 2 << "用法:pellonar-admin 命令";
    QTest::newRow("unknown command") << QStringList{"frob", "{db}"} << 2
                                     << "pellonar-admin:没有“frob”这个命令。可用“pellonar-admin --help”查看用法。\n";
    // demo knows --companies, but before a command's name it is unknown. The message names the
    // option without its =5 and begins with the bare program name, since no command has been read
    // yet.
    QTest::newRow("option before the command")
        << QStringList{"--companies=5", "demo", "{db}"} << 2 << "pellonar-admin:未知的选项“--companies”。";
    QTest::newRow("unknown option") << QStringList{
        "demo", "{db}",
        "--foo"} << 2 << "pellonar-admin demo:未知的选项“--foo”。可用“pellonar-admin demo --help”查看用法。\n";
    QTest::newRow("unknown short option") << QStringList{"check", "-x", "{db}"} << 2 << "未知的选项“-x”";
    QTest::newRow("missing argument") << QStringList{"demo"} << 2 << "pellonar-admin demo:缺少参数 PATH。";
    QTest::newRow("missing second argument") << QStringList{"reset-password", "{db}"} << 2 << "缺少参数 USER。";
    QTest::newRow("missing option value")
        << QStringList{"demo", "{db}", "--companies"} << 2 << "选项“--companies”后面缺少 N。";
    QTest::newRow("option value not a number") << QStringList{"demo", "{db}", "--companies=many"} << 2
                                               << "--companies 需要 0 到 10000000 之间的整数,而不是“many”。";
    // What follows the option is taken as its value even when it starts with a dash, so -1 is told
    // as out of range and not as an unknown option.
    QTest::newRow("option value out of range") << QStringList{"demo", "{db}", "--companies", "-1"} << 2 << "而不是“-1”";
    QTest::newRow("value given to a switch")
        << QStringList{"sql", "--write=yes", "{db}", "Select 1"} << 2 << "选项“--write”不带值。";
    QTest::newRow("argument too many") << QStringList{"create", "{db}", "other.mdb"} << 2 << "多余的参数“other.mdb”。";
    // NEW is optional in the usage because --check goes without it, so leaving it out of a
    // conversion has its own message that mentions --check.
    QTest::newRow("import without NEW") << QStringList{"import", "{db}.old"} << 2
                                        << "pellonar-admin import:缺少参数 NEW(只检查时加 --check)。";
    QTest::newRow("import --check with NEW")
        << QStringList{"import", "--check", "{db}.old", "{db}"} << 2 << "--check 只检查一个文件,多余的参数";
    // --check stands last here, so the clash has to be found whatever the order of the options.
    QTest::newRow("import --check with --accept-damaged")
        << QStringList{"import", "--accept-damaged", "{db}.old", "--check"} << 2 << "不能与 --accept-damaged 同用";
    QTest::newRow("import --code-page without its value")
        << QStringList{"import", "{db}.old", "{db}", "--code-page"} << 2 << "选项“--code-page”后面缺少 CP。";
    QTest::newRow("import of three files")
        << QStringList{"import", "{db}.old", "{db}", "third.mdb"} << 2 << "多余的参数“third.mdb”。";
    // The command line itself is in order, so this gets as far as looking for OLD and fails there
    // with 1, not 2.
    QTest::newRow("import of a missing file is status 1")
        << QStringList{"import", "{db}.old", "{db}"} << 1 << "找不到 Access 文件";
    QTest::newRow("a failing command is status 1") << QStringList{"check", "{db}"} << 1 << "找不到数据库文件";
}

void CommandLineTest::commandLines()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, printed);
    DataFixture f;
    // Just a path: no file is made there, and the last check of this function relies on that.
    const QString path = f.path("new.mdb");
    const AdminRun run = runAdmin(withPath(arguments, path));
    QCOMPARE(run.status, status);
    const QString &stream = status == 0 ? run.out : run.err;
    // All pieces must occur in the stream, but in no particular order.
    for (const QString &part : printed.split(QLatin1Char('|')))
        QVERIFY2(stream.contains(part), qPrintable(QStringLiteral("“%1” not in:\n%2").arg(part, stream)));
    // The other stream has to stay empty, so results and errors are never mixed in this test's
    // rows.
    if (status == 0)
        QCOMPARE(run.err, QString());
    else
        QCOMPARE(run.out, QString());
    // A command line not understood is one line (without arguments: the usage), and does nothing.
    if (status == 2 && !arguments.isEmpty())
        QCOMPARE(run.err.count(QLatin1Char('\n')), 1);
    // This holds for the rows with status 0 too, as they ask for nothing but help or the version.
    QVERIFY(!QFile::exists(path));
}

void CommandLineTest::optionValueInBothForms_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("companies");
    QTest::newRow("separate value") << QStringList{"demo", "{db}", "--companies", "3"} << 3;
    QTest::newRow("value after =") << QStringList{"demo", "{db}", "--companies=4"} << 4;
    // The 2 belongs to --companies and must not be taken for PATH, which comes after it.
    QTest::newRow("option first") << QStringList{"demo", "--companies", "2", "{db}"} << 2;
    // The same default that the help of demo states; change both rows together.
    QTest::newRow("default") << QStringList{"demo", "{db}"} << 500;
}

void CommandLineTest::optionValueInBothForms()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, companies);
    DataFixture f;
    const QString path = f.path("demo.mdb");
    const AdminRun run = runAdmin(withPath(arguments, path));
    QCOMPARE(run.status, 0);
    // The whole output is compared, so any further line would fail. The count in the message is
    // the program's own claim; the next check reads the table to confirm it.
    QCOMPARE(run.out, QStringLiteral("已建立示例数据库 %1(%2 家申请单位)\n").arg(path).arg(companies));
    QCOMPARE(rowCount(path, "基本情况表"), companies);
}

void CommandLineTest::importThroughTheCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments");  // {old}: an Access file, {cut}: one cut short, {db}: new
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("printed");  // on standard output for status 0, else on standard error
    QTest::addColumn<bool>("written");

    // The sample files hold none of the system's tables: without --accept-foreign they are
    // refused as foreign, checked or converted.
    const QString foreign = "--accept-foreign";
    QTest::newRow("check") << QStringList{"import", "--check", "{old}", foreign} << 0 << "检查完毕,没有写入任何文件。"
                           << false;
    // Code page 936 is the Chinese GBK encoding. The sample's text has to come out readable when
    // it is read that way.
    QTest::newRow("check with a code page") << QStringList{"import", "{old}", "--code-page", "936", "--check", foreign}
                                            << 0 << "按代码页 936 读取|“GBK编码”" << false;
    QTest::newRow("convert, code page after =") << QStringList{"import", "{old}", "{db}", "--code-page=936", foreign}
                                                << 0 << "“GBK编码”|已写入新数据库" << true;
    // --accept-damaged is allowed on a file without damage and changes nothing about the success.
    QTest::newRow("convert, options first")
        << QStringList{"import", foreign, "--code-page", "936", "--accept-damaged", "{old}", "{db}"} << 0
        << "已写入新数据库" << true;
    QTest::newRow("foreign file checked")
        << QStringList{"import", "--check", "{old}"} << 1 << "没有本系统的任何一张表|--accept-foreign" << false;
    // Accepting damage does not include accepting a foreign file: each needs its own option.
    QTest::newRow("foreign file refused") << QStringList{"import", "{old}", "{db}", "--accept-damaged"} << 1
                                          << "没有本系统的任何一张表|--accept-foreign" << false;
    // An unknown code page gives 1, not 2. The row leaves out --accept-foreign, and still the code
    // page is what has to be told.
    QTest::newRow("unknown code page") << QStringList{"import", "--check", "--code-page=nope", "{old}"} << 1
                                       << "不认识的代码页“nope”" << false;
    // Damage makes even a mere check end with 1, so a script can rely on the status.
    QTest::newRow("damaged file checked")
        << QStringList{"import", "--check", "{cut}", foreign} << 1 << "处问题" << false;
    QTest::newRow("damaged file refused")
        << QStringList{"import", "{cut}", "{db}", foreign} << 1 << "请加上 --accept-damaged" << false;
    // Once accepted, the damage no longer counts as a failure: the status is 0 and the note about
    // it goes to standard output.
    QTest::newRow("damaged file accepted") << QStringList{"import", "{cut}", "{db}", "--accept-damaged", foreign} << 0
                                           << "已按 --accept-damaged 复制能读出的部分" << true;
}

void CommandLineTest::importThroughTheCommandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, printed);
    QFETCH(bool, written);
    DataFixture f;
    const QString path = f.path("new.mdb");
    // The shortened copy is made for every row, also for those that do not name {cut}.
    const QString cut = cutShortCopy("testIndexCodesV1997.mdb", f.path("cut.mdb"));
    QVERIFY(!cut.isEmpty());
    // {old} and {cut} are filled in here and {db} by withPath, so all three are paths by the time
    // the program gets them.
    arguments.replaceInStrings(QStringLiteral("{old}"), accessSample("charsetGBK.mdb"));
    arguments.replaceInStrings(QStringLiteral("{cut}"), cut);
    const AdminRun run = runAdmin(withPath(arguments, path));
    QCOMPARE(run.status, status);
    const QString &stream = status == 0 ? run.out : run.err;
    for (const QString &part : printed.split(QLatin1Char('|')))
        QVERIFY2(stream.contains(part), qPrintable(QStringLiteral("“%1” not in:\n%2").arg(part, stream)));
    // On failure only standard error is looked at here, unlike in commandLines, which also wants
    // standard output empty.
    if (status == 0)
        QCOMPARE(run.err, QString());
    // A refused import must not leave a file at NEW, not even an empty one.
    QCOMPARE(QFile::exists(path), written);
    // What was written is a sound database of the current version.
    if (written)
        QCOMPARE(runAdmin({"check", path}).status, 0);
}

void CommandLineTest::sqlRefusesWritesWithoutWrite_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("changed");  // what --write prints
    QTest::addColumn<int>("companiesAfter");
    // Of the ten demo companies three have CurrentSate 0, so 7 remain. The numbers in these rows
    // depend on createDemo spreading ten companies the same way each time.
    QTest::newRow("delete") << "Delete From [基本情况表] Where CurrentSate = 0"
                            << "已更改 3 行。\n"
                            << 7;
    QTest::newRow("update") << "Update [基本情况表] Set ErrNote = 'x'"
                            << "已更改 10 行。\n"
                            << 10;
    QTest::newRow("insert") << "Insert Into [基本情况表] ([申请单位名称]) Values ('新公司')"
                            << "已更改 1 行。\n"
                            << 11;
    // Statements that change the schema report 0 rows, and the number of companies stays at 10.
    QTest::newRow("create table") << "Create Table t (a int)"
                                  << "已更改 0 行。\n"
                                  << 10;
    QTest::newRow("create index") << "Create Index 姓名索引 On [专家表] ([姓名])"
                                  << "已更改 0 行。\n"
                                  << 10;
}

void CommandLineTest::sqlRefusesWritesWithoutWrite()
{
    QFETCH(QString, statement);
    QFETCH(QString, changed);
    QFETCH(int, companiesAfter);
    DataFixture f;
    const QString path = f.createDemo("Data.mdb", 10);
    // The day's first connection records its check of the file; from then on a read writes nothing.
    QCOMPARE(runAdmin({"sql", path, "Select 1"}).status, 0);
    // Taken after the first run above, because that run may itself write to the file.
    const QByteArray before = fileBytes(path);

    const AdminRun refused = runAdmin({"sql", path, statement});
    QCOMPARE(refused.status, 1);
    QCOMPARE(refused.out, QString());
    QVERIFY2(refused.err.contains("--write") && refused.err.contains("没有执行"), qPrintable(refused.err));
    // Comparing the bytes shows more than a row count would: an index or a table created in spite
    // of the refusal would be noticed too.
    QCOMPARE(fileBytes(path), before);

    // The same statement on the same file, now with --write. Had the refused run created the table
    // or the index, creating it again would fail here.
    const AdminRun written = runAdmin({"sql", "--write", path, statement});
    QCOMPARE(written.status, 0);
    QCOMPARE(written.out, changed);
    QCOMPARE(written.err, QString());
    QCOMPARE(rowCount(path, "基本情况表"), companiesAfter);
    // A query that reads still prints its rows when writing is allowed.
    QCOMPARE(runAdmin({"sql", path, "--write", "Select Count(*) As n From [基本情况表]"}).out,
             QStringLiteral("n\n%1\n").arg(companiesAfter));
}

// The rule behind the rows: an alias is the heading when there is one, a plain column gives its
// name, and any other expression gives its text just as typed.
void CommandLineTest::sqlHeadsExpressionsAsTheQueryNamesThem_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("header");
    QTest::newRow("count") << "Select Count(*) From [基本情况表]"
                           << "Count(*)";
    // Case and inner blanks are kept, so the heading is the query's own text and not a tidied form
    // of it.
    QTest::newRow("lower case, blanks inside") << "select count( * ) from 基本情况表"
                                               << "count( * )";
    QTest::newRow("alias") << "Select Count(*) As 总数 From [基本情况表]"
                           << "总数";
    // The brackets quote the alias and are not part of it; the blank inside stays.
    QTest::newRow("bracketed alias") << "Select Max([编号]) As [最大 编号] From [基本情况表]"
                                     << "最大 编号";
    // t.CurrentSate loses its prefix since it is a plain column, while Abs(t.StateErr) is an
    // expression and keeps it.
    QTest::newRow("columns keep their names")
        << "Select [申请单位名称], t.CurrentSate, Abs(t.StateErr) From [基本情况表] As t"
        << "申请单位名称\tCurrentSate\tAbs(t.StateErr)";
    // The & that joins text in Access queries and the word True must show as they were written,
    // not as whatever the database engine is given in their place.
    QTest::newRow("literals and concatenation") << "Select 1, 'a' & [编号], True From [基本情况表]"
                                                << "1\t'a' & [编号]\tTrue";
    QTest::newRow("filter chain")
        << "Select Count(*) From (Select * From [基本情况表]) as QryTemp1 Where CurrentSate = 0"
        << "Count(*)";
    // Count(*) appears a second time in Order By; the heading must end where the selected columns
    // do.
    QTest::newRow("grouped") << "Select CurrentSate, Count(*) From [基本情况表] Group By CurrentSate Order By Count(*)"
                             << "CurrentSate\tCount(*)";
}

void CommandLineTest::sqlHeadsExpressionsAsTheQueryNamesThem()
{
    QFETCH(QString, query);
    QFETCH(QString, header);
    DataFixture f;
    const QString path = f.createDemo("Data.mdb", 10);
    const AdminRun run = runAdmin({"sql", path, query});
    // Compared before the status so that a failing query shows its message in the test's report,
    // not just a number.
    QCOMPARE(run.err, QString());
    QCOMPARE(run.status, 0);
    // Section 0 is the text up to the first line break, that is the heading; the rows after it are
    // not compared.
    QCOMPARE(run.out.section(QLatin1Char('\n'), 0, 0), header);
}

PELLONAR_TEST(CommandLineTest)
#include "CommandLineTest.moc"
