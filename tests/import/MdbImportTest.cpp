// The conversion of the sample Access files through libmdb, compared with what Debian's
// mdb-export prints for them, and the import command's failures.

#include "TestMain.h"

#include "AccessImport.h"
#include "AdminCommands.h"
#include "engines/RowStore.h"
#include "engines/SqliteEngine.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace AccessImport;

namespace {

// Path of one of the sample Access files. PELLONAR_TESTDATA_DIR is joined to the literal beside it
// at compile time, so it has to expand to a string literal.
QString sample(const QString &name)
{
    return QStringLiteral(PELLONAR_TESTDATA_DIR "/access/") + name;
}

// A CSV field of mdb-export: an unquoted empty field is NULL, "" is an empty text.
std::vector<std::vector<QVariant>> parseCsv(const QString &text)
{
    // Both keep their state across passes: row collects fields until a newline or the end of the
    // text moves it into rows.
    std::vector<std::vector<QVariant>> rows;
    std::vector<QVariant> row;
    qsizetype i = 0;
    while (i < text.size()) {
        // Stays invalid unless a branch below assigns it; sameValue takes an invalid QVariant for
        // NULL.
        QVariant field;
        if (text[i] == QLatin1Char('"')) {
            // A QVariant that holds an empty QString is still valid, which is what keeps "" apart
            // from NULL.
            QString value;
            ++i;
            for (;;) {
                if (text[i] == QLatin1Char('"')) {
                    // A doubled quote stands for one quote in the text, so "a""b" becomes a"b. A
                    // quote followed by anything else closes the field; commas and newlines before
                    // it belong to the text.
                    if (i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                        value += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += text[i++];
            }
            field = value;
        } else {
            // An unquoted field runs up to the next comma or newline. With no characters in
            // between, field is left invalid.
            const qsizetype start = i;
            while (i < text.size() && text[i] != QLatin1Char(',') && text[i] != QLatin1Char('\n'))
                ++i;
            if (i > start)
                field = text.mid(start, i - start);
        }
        row.push_back(field);
        // The end of the text closes a row as a newline does, so a last line without a newline is
        // kept.
        if (i >= text.size() || text[i] == QLatin1Char('\n')) {
            rows.push_back(row);
            row.clear();
        }
        // Steps over the comma or newline. After a final newline this ends the loop, so no empty
        // row is added.
        ++i;
    }
    return rows;
}

// Runs mdb-export for one table and returns its data rows, all values as text. A failed run gives
// an empty result, which the caller rejects by requiring rows.
std::vector<std::vector<QVariant>> mdbExport(const QString &file, const QString &table, bool gbk)
{
    QProcess p;
    if (gbk) {
        // setProcessEnvironment replaces the whole environment, so the variable is added to a copy
        // of the current one.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("MDB_JET3_CHARSET"), QStringLiteral("GB18030"));
        p.setProcessEnvironment(env);
    }
    // The date format has to agree with the text that sameValue builds for a DateTime, which
    // always has a time of day.
    p.start(QStringLiteral("mdb-export"), {QStringLiteral("-T"), QStringLiteral("%Y-%m-%d %H:%M:%S"), file, table});
    // waitForFinished is false after the 30 seconds and also when the program could not be
    // started.
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {};
    auto rows = parseCsv(QString::fromUtf8(p.readAllStandardOutput()));
    rows.erase(rows.begin());  // the header
    return rows;
}

// Date columns as the text stored, with the time of day where there is one.
std::vector<std::vector<QVariant>> targetRows(const QString &path, const QString &table, const QStringList &columns,
                                              const std::vector<ColumnType> &types = {})
{
    // types runs parallel to columns and may be shorter or empty; a column without a type is
    // selected as it is. Columns ID and Day with the types LongInteger and DateTime give "ID",
    // CAST("Day" AS TEXT).
    QStringList quoted;
    for (int i = 0; i < columns.size(); ++i)
        quoted << (size_t(i) < types.size() && types[size_t(i)] == ColumnType::DateTime
                       ? QStringLiteral("CAST(\"%1\" AS TEXT)")
                       : QStringLiteral("\"%1\""))
                      .arg(columns[i]);
    SqliteEngine engine;
    engine.open(path);
    RowStore rows;
    // The rows are compared with the printed ones by position, so their order must be fixed;
    // SQLite promises none without ORDER BY.
    engine.query(QStringLiteral("SELECT %1 FROM \"%2\" ORDER BY rowid").arg(quoted.join(','), table), {}, rows);
    std::vector<std::vector<QVariant>> result;
    for (int r = 0; r < rows.rowCount(); ++r) {
        std::vector<QVariant> row;
        for (int c = 0; c < rows.columnCount(); ++c)
            row.push_back(rows.value(r, c));
        result.push_back(row);
    }
    return result;
}

// Whether a value written matches what mdb-export printed for it.
bool sameValue(ColumnType type, const QVariant &ours, const QVariant &printed, QString *why)
{
    // why is filled in whether or not the values match, here even when both are NULL. It means
    // something only when the result is false.
    if (!printed.isValid() || !ours.isValid()) {
        *why = QStringLiteral("null on one side only");
        return printed.isValid() == ours.isValid()
            // mdb-export prints a boolean always; ours is never NULL either.
            || type == ColumnType::Boolean;
    }
    const QString p = printed.toString();
    QString o;
    // The cases below bring our value into the printed form where the two can differ, since most
    // of the comparison is between texts.
    switch (type) {
    case ColumnType::Boolean:
        o = ours.toBool() ? "1" : "0";
        break;
    case ColumnType::Single:
        // A single widened to a double shows digits it never had: 0.1 becomes 0.10000000149. Eight
        // significant digits bring it back to 0.1.
        o = QString::asprintf("%.8g", ours.toDouble());
        break;
    case ColumnType::Double:
        // With 17 digits 0.1 would come out as 0.10000000000000001; with 16 it is 0.1.
        o = QString::asprintf("%.16g", ours.toDouble());
        break;
    case ColumnType::Currency:
        *why = QStringLiteral("%1 against %2").arg(ours.toString(), p);
        // Compared as numbers, so that trailing zeros make no difference: 12.5 matches 12.5000.
        return ours.toString().toDouble() == p.toDouble();
    case ColumnType::ReplicationId:
        // mdb-export leaves out the fourth dash of the Access form.
        o = ours.toString().remove(QLatin1Char('-'));
        *why = QStringLiteral("%1 against %2").arg(o, p);
        return o == QString(p).remove(QLatin1Char('-'));
    case ColumnType::DateTime: {
        // Our text comes from the stored day number; mdb-export loses the days before
        // 1899-12-30 (printing day 00): those must come out before it.
        const QString text = ours.toString();
        *why = QStringLiteral("%1 against %2").arg(text, p);
        // For text of the form year-month-day the order of the text is the order of the dates, so
        // 1899-12-29 12:00:00 compares as less.
        if (p.contains(QLatin1String("-00 ")))
            return text < QLatin1String("1899-12-30");
        // Ten characters are a date alone, stored without a time: 2003-05-01 is compared as
        // 2003-05-01 00:00:00.
        return (text.size() == 10 ? text + QStringLiteral(" 00:00:00") : text) == p;
    }
    default:
        o = ours.toString();
        break;
    }
    *why = QStringLiteral("%1 against %2").arg(o, p);
    return o == p;
}

// What one import left behind. The folder and the converted file go when this is destroyed, so a
// test must hold on to it while it reads target. status starts at -1, which is neither of the
// results the tests expect.
struct Imported {
    QTemporaryDir dir;
    QString target;
    int status = -1;
    QString out, err;
};

// Imports into a fresh temporary folder. The source lies elsewhere, so whatever filesIn finds in
// that folder was written by the import.
std::unique_ptr<Imported> runImport(const QString &file, const QString &codePage = QString(),
                                    const QString &targetName = QStringLiteral("new.mdb"))
{
    auto result = std::make_unique<Imported>();
    result->target = result->dir.filePath(targetName);
    // The streams write into the strings of the result, which lives on the heap and so does not
    // move when it is returned.
    QTextStream out(&result->out), err(&result->err);
    Admin::ImportRequest request;
    request.source = file;
    request.target = result->target;
    request.codePage = codePage;
    request.acceptForeign = true;  // the sample files hold none of the system's tables
    result->status = Admin::RunImport(request, out, err);
    return result;
}

// Hidden files count too, so that a leftover under a hidden name is noticed as well.
QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

}  // namespace

// Qt Test runs the private slots, and a slot ending in _data supplies the rows for the slot named
// like it. The tests of failing imports look at the folder as well as the status: a failed import
// must not leave a partial file behind or touch one that was there.
class MdbImportTest : public QObject
{
    Q_OBJECT
private slots:
    void everyRowMatchesMdbExport_data();
    void everyRowMatchesMdbExport();
    void chineseNamesInTheJet4File();
    void gbkTextAndNamesWithTheCodePage();
    void theReportShowsAWrongCodePageAtOnce();
    void aTruncatedFileFailsAndLeavesNothing();
    void damageTheLibraryReadsWithoutAWordIsFound_data();
    void damageTheLibraryReadsWithoutAWordIsFound();
    void anExistingTargetIsRefused();
    void checkWritesNothing();
    void anUnknownCodePageIsRefused();
};

void MdbImportTest::everyRowMatchesMdbExport_data()
{
    // An empty codePage means that none is given, either to the import or to mdb-export.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("codePage");
    QTest::newRow("Jet 4 compressed Unicode") << "testUnicodeCompV2003.mdb"
                                              << "";
    QTest::newRow("Jet 3 Latin-1, every type") << "testIndexCodesV1997.mdb"
                                               << "";
    QTest::newRow("Jet 3 GBK") << "charsetGBK.mdb"
                               << "936";
    QTest::newRow("Jet 4 Chinese names") << "chinese-names-jet4.mdb"
                                         << "";
    QTest::newRow("Jet 3 GBK Chinese names") << "chinese-names-jet3-gbk.mdb"
                                             << "936";
}

// Compares three views of a sample: the converted file, the definitions read by a second reader,
// and the output of mdb-export.
void MdbImportTest::everyRowMatchesMdbExport()
{
    QFETCH(QString, file);
    QFETCH(QString, codePage);
    const auto imported = runImport(sample(file), codePage);
    QVERIFY2(imported->status == 0, qPrintable(imported->err));
    const auto reader = OpenMdbReader(sample(file), codePage);
    // The report is needed for the name each source table has in the target, which may differ from
    // its own.
    const auto report = Check(*reader);
    QVERIFY(!report.tables.empty());
    for (const Table &table : reader->tables()) {
        const auto it = std::find_if(report.tables.begin(), report.tables.end(),
                                     [&](const TableReport &t) { return t.source == table.name; });
        QVERIFY(it != report.tables.end());
        QStringList columns;
        std::vector<ColumnType> types;
        for (const Column &c : table.columns) {
            columns << c.name;
            types.push_back(c.type);
        }
        // The rows with a code page are the GBK samples, so a code page being given also decides
        // whether mdb-export is told the character set.
        const auto printed = mdbExport(sample(file), table.name, !codePage.isEmpty());
        const auto ours = targetRows(imported->target, it->target, columns, types);
        // Without this a failed mdb-export would look like a table without rows.
        QVERIFY2(!printed.empty(), qPrintable(table.name));
        QCOMPARE(ours.size(), printed.size());
        // The row count in the table's definition is a second witness, independent of mdb-export:
        // rows that both readers missed would show here.
        QCOMPARE(qint64(ours.size()), table.definitionRowCount);
        for (size_t r = 0; r < ours.size(); ++r)
            for (int c = 0; c < columns.size(); ++c) {
                QString why;
                QVERIFY2(sameValue(types[size_t(c)], ours[r][size_t(c)], printed[r][size_t(c)], &why),
                         qPrintable(QStringLiteral("%1 row %2 %3: %4").arg(table.name).arg(r).arg(columns[c], why)));
            }
    }
}

void MdbImportTest::chineseNamesInTheJet4File()
{
    const auto imported = runImport(sample("chinese-names-jet4.mdb"));
    QCOMPARE(imported->status, 0);
    QVERIFY(imported->out.contains(QStringLiteral("表 基本情况表\n")));
    QVERIFY(imported->out.contains(QStringLiteral("复制的列:ID, 营业执照注册号")));
    // Read back as pellonar-admin sql reads it.
    QBuffer out;
    QVERIFY(out.open(QIODevice::WriteOnly));
    QString err;
    QTextStream errors(&err);
    // RunSql writes bytes to the buffer, which are decoded as UTF-8 below.
    QCOMPARE(Admin::RunSql(imported->target, QStringLiteral("Select ID, 营业执照注册号 From 基本情况表"), out, errors),
             0);
    const QStringList lines = QString::fromUtf8(out.data()).split('\n', Qt::SkipEmptyParts);
    // The table has 8 rows and one line comes before them, so the row with ID 5 is at index 5.
    // SkipEmptyParts drops the empty piece after the last newline.
    QCOMPARE(lines.size(), 9);
    QCOMPARE(lines[5], QStringLiteral("5\t漢字仮名交じり文"));
}

void MdbImportTest::gbkTextAndNamesWithTheCodePage()
{
    const auto imported = runImport(sample("chinese-names-jet3-gbk.mdb"), "936");
    QCOMPARE(imported->status, 0);
    // No types are passed, so the column is read without a cast.
    const auto rows = targetRows(imported->target, QStringLiteral("基本表"), {QStringLiteral("申请单")});
    QCOMPARE(rows.size(), size_t(1));
    QCOMPARE(rows[0][0].toString(), QStringLiteral("GBK编码"));
    // Here the code page is given by name instead of by number.
    const auto plain = runImport(sample("charsetGBK.mdb"), "GB18030");
    QCOMPARE(targetRows(plain->target, QStringLiteral("table1"), {QStringLiteral("field1")})[0][0].toString(),
             QStringLiteral("GBK编码"));
}

void MdbImportTest::theReportShowsAWrongCodePageAtOnce()
{
    QString text, err;
    QTextStream out(&text), errors(&err);
    Admin::ImportRequest request;
    request.source = sample("charsetGBK.mdb");
    // A check needs no target, so request.target stays empty. The wrong code page does not make it
    // fail; the user has to see it in the sample text of the report.
    request.check = true;
    request.acceptForeign = true;
    QCOMPARE(Admin::RunImport(request, out, errors), 0);
    QVERIFY2(text.contains(QStringLiteral("文件头记录的代码页 1252")), qPrintable(text));
    // The text is GBK编码 read as code page 1252: the GBK bytes B1 E0 C2 EB of the last two
    // characters become ±, à, Â and ë, while the ASCII letters stay as they are.
    QVERIFY2(text.contains(QStringLiteral("“GBK±àÂë”")), qPrintable(text));
}

void MdbImportTest::aTruncatedFileFailsAndLeavesNothing()
{
    QTemporaryDir dir;
    QFile whole(sample("testIndexCodesV1997.mdb"));
    QVERIFY(whole.open(QIODevice::ReadOnly));
    const QString cut = dir.filePath("cut.mdb");
    QFile part(cut);
    QVERIFY(part.open(QIODevice::WriteOnly));
    // Keeps the first seven eighths, so the start of the file is intact and the end is missing.
    part.write(whole.read(whole.size() * 7 / 8));
    // Closed before the import, so that the bytes still buffered reach the disk.
    part.close();
    const auto imported = runImport(cut);
    QCOMPARE(imported->status, 1);
    QVERIFY2(imported->err.contains(QStringLiteral("转换失败")), qPrintable(imported->err));
    // The failure itself goes to the error stream, its reason to the report.
    QVERIFY2(imported->out.contains(QStringLiteral("文件不完整")), qPrintable(imported->out));
    QCOMPARE(filesIn(imported->dir.path()), QStringList());
}

// Damage the library reads without a word: each used to lose the file's only table, "0
// tables", status 0. A row of the table directory (MSysObjects) with the 13 bytes that name
// the table zeroed; the directory's definition with its Flags column placed over the bytes of
// DateCreate, so that the flags read hid the table as a system table; a table's own flags in
// the directory changed to a system table's; the directory's Flags column given the number of
// another, so that the flags read showed Access's system tables as the file's own; its Type
// column made an OLE object, so that no object read was a table (the last four found by the
// fuzz test, one byte changed each).
void MdbImportTest::damageTheLibraryReadsWithoutAWordIsFound_data()
{
    // at is a byte offset into the file named beside it, so a row fits that sample alone. Jet 3
    // pages have 2048 bytes: 2 * 2048 is the start of page 2, and 7 * 18 passes over seven column
    // entries of 18 bytes, which gives 4096 + 59 + 126 + 14 = 4295 for the second row.
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("at");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("told");
    QTest::newRow("a directory row lost its name")
        << "charsetGBK.mdb" << 37747 << QByteArray(13, '\0') << "不在表目录中";
    QTest::newRow("two columns of the directory in one place")
        << "chinese-names-jet3-gbk.mdb" << 2 * 2048 + 59 + 7 * 18 + 14 << QByteArray(1, char(10))
        << "表“MSysObjects”的定义中列“DateCreate”与列“Flags”存放在同一位置";
    QTest::newRow("a user table flagged as a system table")
        << "testIndexCodesV1997.mdb" << 18 * 2048 + 780 << QByteArray(1, char(2))
        << "表目录把表“Table1”记为系统表,而它不是 Access 自己的表";
    QTest::newRow("two columns of the directory with one number")
        << "testIndexCodesV1997.mdb" << 2 * 2048 + 59 + 7 * 18 + 1 << QByteArray(1, char(15))
        << "表“MSysObjects”的定义中列“Flags”与列“LvModule”的编号相同";
    QTest::newRow("a column of the directory of another type")
        << "charsetGBK.mdb" << 2 * 2048 + 59 + 3 * 18 << QByteArray(1, char(11))
        << "表“MSysObjects”的列“Type”是变长的类型,定义却记为定长";
}

void MdbImportTest::damageTheLibraryReadsWithoutAWordIsFound()
{
    QFETCH(QString, file);
    QFETCH(int, at);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, told);
    QTemporaryDir dir;
    QFile whole(sample(file));
    QVERIFY(whole.open(QIODevice::ReadOnly));
    QByteArray content = whole.readAll();
    // If the bytes were there already, the copy would be undamaged and the test would prove
    // nothing.
    QVERIFY(content.mid(at, bytes.size()) != bytes);
    // As many bytes go in as come out, so everything behind them keeps its offset.
    content.replace(at, bytes.size(), bytes);
    const QString damaged = dir.filePath("damaged.mdb");
    QFile copy(damaged);
    QVERIFY(copy.open(QIODevice::WriteOnly));
    copy.write(content);
    copy.close();
    const auto imported = runImport(damaged);
    QCOMPARE(imported->status, 1);
    QVERIFY2(imported->out.contains(told), qPrintable(imported->out));
    QCOMPARE(filesIn(imported->dir.path()), QStringList());
}

void MdbImportTest::anExistingTargetIsRefused()
{
    // runImport is not used here because it always starts with an empty folder; this test needs a
    // target that exists.
    QTemporaryDir dir;
    const QString target = dir.filePath("Data.mdb");
    QFile file(target);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("an earlier conversion");
    file.close();
    QString text, err;
    QTextStream out(&text), errors(&err);
    Admin::ImportRequest request;
    request.source = sample("chinese-names-jet4.mdb");
    request.target = target;
    QCOMPARE(Admin::RunImport(request, out, errors), 1);
    QVERIFY(err.contains(QStringLiteral("已经存在")));
    // The refusal must leave the old content as it was and put no second file beside it.
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("an earlier conversion"));
    QCOMPARE(filesIn(dir.path()), QStringList({"Data.mdb"}));
}

void MdbImportTest::checkWritesNothing()
{
    // The source is copied into a folder of its own, so that anything the check wrote beside it
    // would be found.
    QTemporaryDir dir;
    const QString source = dir.filePath("old.mdb");
    QVERIFY(QFile::copy(sample("chinese-names-jet4.mdb"), source));
    QFile original(sample("chinese-names-jet4.mdb"));
    QVERIFY(original.open(QIODevice::ReadOnly));
    QString text, err;
    QTextStream out(&text), errors(&err);
    Admin::ImportRequest request;
    request.source = source;
    request.check = true;
    QCOMPARE(Admin::RunImport(request, out, errors), 0);
    // The report gives the rows counted and read, and leaves out the line for rows written instead
    // of showing 0.
    QVERIFY2(text.contains(QStringLiteral("表定义中的行数 8,读出 8 行\n"))
                 && !text.contains(QStringLiteral("写入 0 行")),
             qPrintable(text));
    QCOMPARE(filesIn(dir.path()), QStringList({"old.mdb"}));
    QFile copy(source);
    QVERIFY(copy.open(QIODevice::ReadOnly));
    // Opening the source for reading must not change it either, so it is compared with the sample
    // byte by byte.
    QCOMPARE(copy.readAll(), original.readAll());
}

void MdbImportTest::anUnknownCodePageIsRefused()
{
    const auto imported = runImport(sample("charsetGBK.mdb"), "no-such-code-page");
    QCOMPARE(imported->status, 1);
    QVERIFY(imported->err.contains(QStringLiteral("不认识的代码页")));
    // The refusal must come without a target file being left in the folder.
    QCOMPARE(filesIn(imported->dir.path()), QStringList());
}

// The class is defined in a .cpp file, so the output of moc has to be included after it.
PELLONAR_TEST(MdbImportTest)
#include "MdbImportTest.moc"
