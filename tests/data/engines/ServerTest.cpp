#include "AccessImport.h"
#include "AdminCommands.h"
#include "AdminRun.h"
#include "BackupCommands.h"
#include "DataFixture.h"
#include "engines/DbEngine.h"
#include "engines/DbError.h"
#include "records/Dialect.h"
#include "records/Recordset.h"
#include "records/clsCurrentDb.h"
#include "engines/Engines.h"
#include "FakeReader.h"
#include "engines/PgEngine.h"
#include "settings/Passwords.h"
#include "engines/PgConnection.h"
#include "engines/SchemaCheck.h"
#include "schema/Schema.h"
#include "ServerFixture.h"
#include "upkeep/DatabaseCreation.h"
#include "upkeep/SchemaUpgrade.h"
#include "upkeep/ServerBackup.h"
#include "engines/ServerLocation.h"
#include "engines/ServerAttachments.h"
#include "engines/ServerRoles.h"
#include "engines/SqlWriter.h"
#include "TestMain.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>
#include <QTest>
#include <QTimer>

namespace {

QString pg(const QString &access)
{
    return Dialect::translate(access, PostgresSqlWriter());
}

QStringList column(const PgResult &result, int c = 0)
{
    QStringList values;
    for (int r = 0; r < result.rowCount(); ++r)
        values << result.value(r, c).toString();
    return values;
}

void addCompany(PgConnection &db, const QString &name, int state = 0, int error = 0)
{
    db.exec(QStringLiteral("INSERT INTO \"基本情况表\" (\"申请单位名称\", \"CurrentSate\", \"StateErr\", "
                           "\"营业执照注册日期\") VALUES ($1, $2, $3, $4)"),
            {name, state, error, QStringLiteral("2006-01-17")});
}

// A user name unique to this run's database, so messages tell the database apart.
QString uniqueUser(const ServerDatabase &db, const QString &base)
{
    return base + db.name().right(8);
}

DbError::Kind kindOf(const std::function<void()> &action, QString *message = nullptr)
{
    try {
        action();
    } catch (const DbError &e) {
        if (message)
            *message = e.message();
        return e.kind();
    }
    return DbError::Kind(-1);
}

// Every row of every table, in key order, as text: what a copy must keep.
QStringList contentsOf(const QString &location)
{
    const std::unique_ptr<DbEngine> engine = MakeEngineFor(location);
    engine->open(location);
    QStringList lines;
    const auto tables = SchemaTables();
    for (auto it = tables.constBegin(); it != tables.constEnd(); ++it) {
        const std::optional<QString> key = engine->keyColumn(it.key());
        RowStore rows;
        engine->query(QStringLiteral("SELECT * FROM ") + engine->sql().quoteIdentifier(it.key())
                          + (key ? QStringLiteral(" ORDER BY ") + engine->sql().quoteIdentifier(*key) : QString()),
                      {}, rows);
        lines << QStringLiteral("%1: %2 rows").arg(it.key()).arg(rows.rowCount());
        for (int r = 0; r < rows.rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < rows.columnCount(); ++c)
                cells << Admin::FormatValue(rows.storedValue(r, c));
            lines << cells.join(QLatin1Char('\t'));
        }
    }
    return lines;
}

// The contents without the history's rows, which a restore adds to.
QStringList withoutHistory(const QStringList &contents)
{
    QStringList kept;
    bool inHistory = false;
    for (const QString &line : contents) {
        if (line.contains(QStringLiteral(" rows")) && line.indexOf(QStringLiteral(": ")) > 0
            && !line.contains(QLatin1Char('\t')))
            inHistory = line.startsWith(QStringLiteral("tblHistory: "));
        if (!inHistory)
            kept << line;
    }
    return kept;
}

qint64 rowCount(const QString &location, const QString &table)
{
    const std::unique_ptr<DbEngine> engine = MakeEngineFor(location);
    engine->open(location);
    RowStore rows;
    engine->query(QStringLiteral("SELECT count(*) FROM ") + engine->sql().quoteIdentifier(table), {}, rows);
    return rows.storedValue(0, 0).toLongLong();
}

}  // namespace

// What a database's tables are: each column with its type, null rule, default and identity,
// each index and each constraint, one line each.
QStringList tablesOf(PgConnection &db)
{
    QStringList lines;
    for (const char *query :
         {"SELECT table_name, column_name, ordinal_position, udt_name, is_nullable, column_default, is_identity, "
          "identity_generation FROM information_schema.columns WHERE table_schema = 'public' "
          "ORDER BY table_name, ordinal_position",
          "SELECT indexname, indexdef FROM pg_indexes WHERE schemaname = 'public' ORDER BY indexname",
          "SELECT conname, pg_get_constraintdef(oid) FROM pg_constraint "
          "WHERE connamespace = 'public'::regnamespace ORDER BY conname"}) {
        const PgResult rows = db.exec(QString::fromUtf8(query));
        for (int r = 0; r < rows.rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < rows.columnCount(); ++c)
                cells << rows.value(r, c).toString();
            lines << cells.join(QLatin1Char('|'));
        }
    }
    return lines;
}

// The schema, the translation, the errors and the user levels on a real server: the
// throwaway cluster of the test run.
class ServerTest : public QObject
{
    Q_OBJECT
private slots:
    void init() { PELLONAR_REQUIRE_SERVER(); }

    // The tables the program makes on a server are those of the databases already in use (of
    // version 3) once upgraded.
    void schemaIsThatOfDatabasesInUse()
    {
        ServerDatabase made;
        made.createSchema();
        ServerDatabase inUse;
        QFile frozen(QStringLiteral(PELLONAR_SCHEMA_DATA "/schema-v3.postgresql.sql"));
        QVERIFY(frozen.open(QIODevice::ReadOnly));
        inUse.admin().execScript(QString::fromUtf8(frozen.readAll()));
        // They gain the table of the attachments' stored copies, which a server keeps itself,
        // and the later steps of the upgrade.
        for (const QString &statement : PostgresSqlWriter().createTables(Schema::ServerTables()))
            inUse.admin().exec(statement);
        {
            const std::unique_ptr<DbEngine> engine = MakeEngineFor(inUse.uri());
            engine->open(inUse.uri());
            RunUpgradeSteps(*engine, 3);
        }
        const QStringList tables = tablesOf(made.admin());
        QVERIFY(tables.size() > 100);
        QCOMPARE(tables, tablesOf(inUse.admin()));
    }

    void schemaHasTheSameTablesAndColumns()
    {
        ServerDatabase db;
        db.createSchema();
        const auto tables = SchemaTables();
        for (auto it = tables.constBegin(); it != tables.constEnd(); ++it) {
            const PgResult columns = db.admin().exec(
                QStringLiteral("SELECT column_name FROM information_schema.columns "
                               "WHERE table_schema = 'public' AND table_name = $1 ORDER BY ordinal_position"),
                {it.key()});
            QCOMPARE(column(columns), it.value());
        }
        const PgResult all = db.admin().exec(
            QStringLiteral("SELECT count(*) FROM information_schema.tables WHERE table_schema = 'public'"));
        // and, on the server alone, the table of the attachments' stored copies
        QCOMPARE(all.value(0, 0).toInt(), tables.size() + 1);
        const PgResult types = db.admin().exec(QStringLiteral(
            "SELECT column_name, udt_name, is_identity FROM information_schema.columns "
            "WHERE table_name = '基本情况表' AND column_name IN ('ID', '申请单位名称', '营业执照注册日期') "
            "ORDER BY column_name"));
        QCOMPARE(column(types, 1), (QStringList{"int4", "citext", "date"}));
        QCOMPARE(column(types, 2), (QStringList{"YES", "NO", "NO"}));
    }

    void textIgnoresLetterCaseAndSortsByPinyin()
    {
        ServerDatabase db;
        db.createSchema();
        for (const char *name : {"张三公司", "李四公司", "王五公司", "Acme", "ACME"})
            addCompany(db.admin(), QString::fromUtf8(name));
        auto names = [&](const QString &access, const QVariantList &parameters = {}) {
            return column(db.admin().exec(pg(access), parameters));
        };
        QCOMPARE(names("Select 申请单位名称 From 基本情况表 Where 申请单位名称 = 'acme' Order By ID"),
                 (QStringList{"Acme", "ACME"}));
        QCOMPARE(names("Select 申请单位名称 From 基本情况表 Where 申请单位名称 like ? Order By ID", {"aC%"}),
                 (QStringList{"Acme", "ACME"}));
        QCOMPARE(names("Select 申请单位名称 From 基本情况表 Where 申请单位名称 like '%公司' Order By 申请单位名称"),
                 (QStringList{"李四公司", "王五公司", "张三公司"}));
    }

    // Chains as deep as the query grid's filters make them, dates and derived tables run.
    void translatedQueriesRun()
    {
        ServerDatabase db;
        db.createSchema();
        for (int i = 0; i < 40; ++i)
            addCompany(db.admin(), QStringLiteral("公司%1").arg(i), i % 4, i % 3);
        QString chain = QStringLiteral("Select * From 基本情况表");
        for (int depth = 1; depth <= 30; ++depth)
            chain = QStringLiteral("Select * From (%1) as QryTemp%2 Where ID > %3").arg(chain).arg(depth).arg(depth);
        QCOMPARE(db.admin().exec(pg(chain)).rowCount(), 10);
        QCOMPARE(column(db.admin().exec(pg("Select count(*) From (Select StateErr From 基本情况表) "
                                           "Group By StateErr Order By StateErr"))),
                 (QStringList{"14", "13", "13"}));
        QCOMPARE(db.admin()
                     .exec(pg("Select * From 基本情况表 Where 营业执照注册日期 = #2006/1/17# And CurrentSate = ?"), {2})
                     .rowCount(),
                 10);
        const PgResult row =
            db.admin().exec(pg("Select ID, 申请单位名称, 营业执照注册日期, StateErr From 基本情况表 Where ID = 1"));
        QCOMPARE(row.value(0, 0), QVariant(qint64(1)));
        QCOMPARE(row.value(0, 2), QVariant(QStringLiteral("2006-01-17")));
        // The grid writes back through the table and column the server names, also through a chain.
        const PgResult chained = db.admin().exec(pg("Select * From (Select * From 基本情况表) as Q Where ID = 1"));
        const PgResult table =
            db.admin().exec(QStringLiteral("SELECT relname FROM pg_class WHERE oid = $1"), {chained.tableOid(2)});
        QCOMPARE(table.value(0, 0).toString(), QStringLiteral("基本情况表"));
        QCOMPARE(chained.tableColumn(2), 3);
    }

    void serverErrorsGiveTheProgramsMessages()
    {
        ServerDatabase db;
        db.createSchema();
        QString message;
        QCOMPARE(kindOf([&] { db.admin().exec(pg("Select * From 没有的表")); }, &message), DbError::Kind::BadQuery);
        QCOMPARE(message, QStringLiteral("查询语句有误:没有名为“没有的表”的表。"));
        QCOMPARE(kindOf([&] { db.admin().exec(pg("Select 没有的字段 From 基本情况表")); }, &message),
                 DbError::Kind::BadQuery);
        QCOMPARE(message, QStringLiteral("查询语句有误:没有名为“没有的字段”的字段。"));
        db.admin().exec(QStringLiteral("INSERT INTO \"tblUser\" (\"UserName\") VALUES ('Zhang')"));
        QCOMPARE(
            kindOf([&] { db.admin().exec(QStringLiteral("INSERT INTO \"tblUser\" (\"UserName\") VALUES ('ZHANG')")); }),
            DbError::Kind::Constraint);
    }

    // Another workstation's lock is waited for at most the lock timeout, and the windows
    // keep painting meanwhile.
    void lockWaitsAtMostTheTimeoutWhilePainting()
    {
        ServerDatabase db;
        db.createSchema();
        addCompany(db.admin(), QStringLiteral("甲公司"));
        PgConnection other;
        other.open(db.uri());
        other.exec(QStringLiteral("BEGIN"));
        other.exec(QStringLiteral("UPDATE \"基本情况表\" SET \"联系人\" = '王' WHERE \"ID\" = 1"));

        PgConnection waiting(800);
        waiting.open(db.uri());
        int paints = 0;
        QTimer painter;
        QObject::connect(&painter, &QTimer::timeout, [&] { ++paints; });
        painter.start(50);
        QElapsedTimer clock;
        clock.start();
        QString message;
        QCOMPARE(
            kindOf(
                [&] { waiting.exec(QStringLiteral("UPDATE \"基本情况表\" SET \"联系人\" = '李' WHERE \"ID\" = 1")); },
                &message),
            DbError::Kind::Busy);
        QVERIFY2(clock.elapsed() >= 700 && clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(paints >= 5, qPrintable(QString::number(paints)));
        QCOMPARE(message, QStringLiteral("数据库正被其他工作站使用,等待 0.8 秒后仍未释放,操作没有完成。请稍后再试。"));
        other.exec(QStringLiteral("ROLLBACK"));
        QCOMPARE(
            waiting.exec(QStringLiteral("UPDATE \"基本情况表\" SET \"联系人\" = '李' WHERE \"ID\" = 1")).changedRows(),
            1);
    }

    // A list's rows are read as the server sends them: the first is there while the server
    // still waits (on a lock another connection holds) to make the last, and a statement
    // runs meanwhile (the list has a connection of its own). Lists opened while it comes
    // get connections of their own, up to three; a fourth shares the first's, whose rest is
    // read off it first. Every list is whole.
    void serverListsFirstRowsArriveBeforeTheLastIsSent()
    {
        ServerDatabase db;
        db.createSchema();
        PgConnection holder;
        holder.open(db.uri());
        holder.exec(QStringLiteral("SELECT pg_advisory_lock(4242)"));

        PgEngine engine(3000);
        engine.open(db.uri());
        // Each row is larger than the server's send buffer, so it leaves as soon as it is made.
        std::unique_ptr<QueryCursor> cursor = engine.openQuery(
            QStringLiteral("SELECT g, repeat('x', 20000) AS pad, "
                           "CASE WHEN g = 4 THEN (SELECT 'locked' FROM pg_advisory_lock(4242)) END AS waited, "
                           "g * -1.5::float8 AS real "
                           "FROM generate_series(1, 5) AS g"),
            {});
        RowStore rows;
        rows.setColumns(cursor->columns());
        QCOMPARE(cursor->appendRows(rows, 1), 1);
        QCOMPARE(rows.storedValue(0, 0), QVariant(qint64(1)));
        QVERIFY(!cursor->atEnd());
        // The server is still at the fourth row: the lock is not free yet.
        const PgResult waiting = db.admin().exec(
            QStringLiteral("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND NOT granted"));
        QCOMPARE(waiting.value(0, 0), QVariant(qint64(1)));

        RowStore other;
        engine.query(QStringLiteral("SELECT count(*) FROM \"tblCity\""), {}, other);
        QCOMPARE(other.storedValue(0, 0), QVariant(qint64(0)));
        QVERIFY(!cursor->atEnd());

        holder.exec(QStringLiteral("SELECT pg_advisory_unlock(4242)"));
        std::vector<std::unique_ptr<QueryCursor>> coming;
        for (int list = 0; list < 2; ++list)
            coming.push_back(engine.openQuery(
                QStringLiteral("SELECT g, repeat('z', 1000) FROM generate_series(1, 100000) AS g"), {}));
        std::unique_ptr<QueryCursor> fourth =
            engine.openQuery(QStringLiteral("SELECT g FROM generate_series(1, 3) AS g"), {});
        RowStore fourthRows;
        fourthRows.setColumns(fourth->columns());
        QCOMPARE(fourth->appendRows(fourthRows, 100), 3);
        for (const auto &list : coming)
            QVERIFY(!list->atEnd());
        QCOMPARE(cursor->appendRows(rows, 100), 4);
        QVERIFY(cursor->atEnd());
        QCOMPARE(rows.rowCount(), 5);
        for (int r = 0; r < 5; ++r)
            QCOMPARE(rows.storedValue(r, 0), QVariant(qint64(r + 1)));
        QCOMPARE(rows.storedValue(3, 2).toString(), QStringLiteral("locked"));
        QVERIFY(rows.storedValue(4, 2).isNull());
        QCOMPARE(rows.storedValue(4, 3), QVariant(-7.5));
        QCOMPARE(rows.storedValue(4, 1).toString().size(), 20000);
    }

    // A list loaded in slices waits for the server with the windows painting; a window that
    // asks for the rows meanwhile (a paint, the count label) sees those read so far, and the
    // slice then adds only the others: every row once.
    void rowsAskedForWhileASliceWaitsAreShownOnce()
    {
        ServerDatabase db;
        Admin::CreateDatabase(db.uri());
        db.admin().exec(QStringLiteral(
            "CREATE VIEW slow AS SELECT g, repeat('x', 20000) AS pad, "
            "CASE WHEN g = 4 THEN (SELECT 'locked' FROM pg_advisory_lock(4242)) END AS waited "
            "FROM generate_series(1, 5) AS g"));
        PgConnection holder;
        holder.open(db.uri());
        holder.exec(QStringLiteral("SELECT pg_advisory_lock(4242)"));
        clsCurrentDb session(std::make_unique<PgEngine>());
        session.Connect(db.uri());
        session.ConnectAs(QString(), QString());
        QVERIFY2(session.IsConnected(), qPrintable(session.ConnectionError()));
        RecordsetPtr list = session.OpenRecordsetInSlices(QStringLiteral("Select * From slow"), 1);
        int seenWhileWaiting = 0;
        QTimer::singleShot(100, [&] {
            seenWhileWaiting = list->AvailableCount();
            holder.exec(QStringLiteral("SELECT pg_advisory_unlock(4242)"));
        });
        while (list->LoadMore(100)) {
        }
        // The first row and some of the slice's (the server keeps the tail of the last row
        // sent before the lock in its buffer).
        QVERIFY2(seenWhileWaiting >= 2, qPrintable(QString::number(seenWhileWaiting)));
        QCOMPARE(list->RecordCount(), 5);
        list->MoveFirst();
        for (int g = 1; g <= 5; ++g) {
            QCOMPARE(list->Fields(QStringLiteral("g")).toLongLong(), qint64(g));
            list->MoveNext();
        }
    }

    // A list's columns name the table and column each reads, taken from its first answer,
    // whenever the table came to be: before the session's first list, made by the session
    // since, made by another connection since (its rows all read, the rest held while the
    // name is looked up), or the server's own catalogue; a list of no rows names them too.
    void listColumnsNameTheirTablesWhereverTheTableCameFrom()
    {
        ServerDatabase db;
        db.createSchema();
        db.admin().exec(QStringLiteral("CREATE TABLE before_lists (id int, \"名称\" text)"));
        db.admin().exec(QStringLiteral("INSERT INTO before_lists SELECT g, 'x' || g FROM generate_series(1, 300) g"));
        PgEngine engine;
        engine.open(db.uri());
        RowStore first;
        engine.query(QStringLiteral("SELECT 1"), {}, first);
        engine.execute(QStringLiteral("CREATE TABLE made_here (id int, \"名称\" text)"), {});
        engine.execute(QStringLiteral("INSERT INTO made_here SELECT g, 'y' || g FROM generate_series(1, 300) g"), {});
        db.admin().exec(QStringLiteral("CREATE TABLE made_elsewhere (id int, \"名称\" text)"));
        db.admin().exec(QStringLiteral("INSERT INTO made_elsewhere SELECT g, 'z' || g FROM generate_series(1, 300) g"));

        struct Case {
            const char *query;
            int rows;
            QStringList tables, origins;
        };
        const QList<Case> cases{
            {"SELECT \"名称\", id * 2 AS twice, id FROM before_lists", 300,
             {"before_lists", "", "before_lists"}, {"名称", "", "id"}},
            {"SELECT id, \"名称\" FROM made_here", 300, {"made_here", "made_here"}, {"id", "名称"}},
            {"SELECT \"名称\", id FROM made_elsewhere", 300, {"made_elsewhere", "made_elsewhere"}, {"名称", "id"}},
            {"WITH q AS (SELECT * FROM made_elsewhere) SELECT id FROM q WHERE id > 290", 10,
             {"made_elsewhere"}, {"id"}},
            {"SELECT \"名称\" FROM before_lists WHERE id < 0", 0, {"before_lists"}, {"名称"}},
            {"SELECT relname FROM pg_class WHERE relname = 'pg_class'", 1, {"pg_class"}, {"relname"}},
        };
        for (const Case &c : cases) {
            std::unique_ptr<QueryCursor> cursor = engine.openQuery(QString::fromUtf8(c.query), {});
            QStringList tables, origins;
            for (const RowStore::Column &column : cursor->columns()) {
                tables << column.table;
                origins << column.origin;
            }
            QCOMPARE(tables, c.tables);
            QCOMPARE(origins, c.origins);
            RowStore rows;
            rows.setColumns(cursor->columns());
            cursor->appendRows(rows, 1000);
            QVERIFY2(rows.rowCount() == c.rows, c.query);
        }
    }

    // Only a statement that gives rows runs when opened; any other (a write, a table made
    // from a query, a write after WITH) runs when it is read, once, as on SQLite, where
    // pellonar-admin sql learns from its lack of columns that it is to be run as a change.
    void statementsThatGiveNoRowsRunWhenReadOnce()
    {
        ServerDatabase db;
        db.createSchema();
        PgConnection &other = db.admin();
        other.exec(QStringLiteral("CREATE TABLE counter (n int)"));
        other.exec(QStringLiteral("INSERT INTO counter VALUES (0)"));
        PgEngine engine;
        engine.open(db.uri());
        const QStringList statements{
            QStringLiteral("UPDATE counter SET n = n + 1"),
            QStringLiteral("  /* SELECT */ update counter SET n = n + 1"),
            QStringLiteral("WITH one AS (SELECT 1 AS a) UPDATE counter SET n = n + (SELECT a FROM one)"),
            QStringLiteral("SELECT n + 1 AS n INTO made FROM counter"),
        };
        int expected = 0;
        for (const QString &statement : statements) {
            std::unique_ptr<QueryCursor> cursor = engine.openQuery(statement, {});
            QVERIFY2(cursor->columns().isEmpty(), qPrintable(statement));
            const auto n = [&] { return other.exec(QStringLiteral("SELECT n FROM counter")).value(0, 0).toInt(); };
            const auto made = [&] {
                return !other.exec(QStringLiteral("SELECT to_regclass('made')")).isNull(0, 0);
            };
            QVERIFY2(n() == expected && !made(), qPrintable(statement));
            QVERIFY(!cursor->next());
            if (!statement.contains(QLatin1String("INTO")))
                ++expected;
            QVERIFY2(n() == expected, qPrintable(statement));
            QCOMPARE(made(), statement.contains(QLatin1String("INTO")));
        }
    }

    // A list closed before its end, and a query the server refuses midway, leave the
    // connection ready for the next statement.
    void listLeftMidwayLeavesTheConnectionUsable()
    {
        ServerDatabase db;
        db.createSchema();
        PgEngine engine;
        engine.open(db.uri());
        {
            std::unique_ptr<QueryCursor> cursor = engine.openQuery(
                QStringLiteral("SELECT g, repeat('y', 1000) FROM generate_series(1, 2000000) AS g"), {});
            RowStore rows;
            rows.setColumns(cursor->columns());
            QCOMPARE(cursor->appendRows(rows, 10), 10);
        }
        std::unique_ptr<QueryCursor> failing =
            engine.openQuery(QStringLiteral("SELECT 10 / (3 - g) FROM generate_series(1, 5) AS g"), {});
        RowStore rows;
        rows.setColumns(failing->columns());
        QCOMPARE(kindOf([&] { failing->appendRows(rows, 100); }), DbError::Kind::BadQuery);
        QCOMPARE(rows.rowCount(), 2);
        RowStore after;
        engine.query(QStringLiteral("SELECT 7"), {}, after);
        QCOMPARE(after.storedValue(0, 0), QVariant(qint64(7)));
        QCOMPARE(engine.execute(QStringLiteral("INSERT INTO \"tblCity\" (\"City\") VALUES ('甲')"), {}), 1);
    }

    void lostConnectionIsToldAndTheNextActionReconnects()
    {
        ServerDatabase db;
        db.createSchema();
        PgConnection session;
        session.open(db.uri());
        const QVariant pid = session.exec(QStringLiteral("SELECT pg_backend_pid()")).value(0, 0);
        db.admin().exec(QStringLiteral("SELECT pg_terminate_backend($1)"), {pid});
        QString message;
        QCOMPARE(kindOf([&] { session.exec(QStringLiteral("SELECT 1")); }, &message), DbError::Kind::NotConnected);
        QVERIFY2(message.contains(QStringLiteral("连接断开")), qPrintable(message));
        QCOMPARE(session.exec(QStringLiteral("SELECT count(*) FROM \"tblCity\"")).value(0, 0), QVariant(qint64(0)));
    }

    // copy moves a demo database to the server and back: every row kept with its key, the
    // counts told, the key counters moved on, and a target that is not empty refused.
    void copyMovesADatabaseToTheServerAndBack()
    {
        DataFixture files;
        const QString source = files.path(QStringLiteral("Data.mdb"));
        Admin::CreateDemoDatabase(source, 60);
        {
            const std::unique_ptr<DbEngine> file = MakeEngineFor(source);
            file->open(source);
            file->execute(
                QStringLiteral("INSERT INTO \"tblUser\" (\"UserName\", \"Password\", \"UserLevel\", \"UserID\") "
                               "VALUES ('主任', 'a-password-hash', 1, 1)"),
                {});
        }
        ServerDatabase server;
        server.admin().close();
        QString output, errors;
        QTextStream out(&output), err(&errors);
        QCOMPARE(Admin::CopyDatabase(source, server.uri(), out, err), 0);
        QVERIFY2(errors.isEmpty(), qPrintable(errors));
        QVERIFY2(output.contains(QStringLiteral("基本情况表:60 行")), qPrintable(output));
        const auto tables = SchemaTables();
        for (auto it = tables.constBegin(); it != tables.constEnd(); ++it)
            QCOMPARE(rowCount(server.uri(), it.key()), rowCount(source, it.key()));
        // No password, nor its hash, is kept in the table on a server: users log in as roles.
        QVERIFY2(output.contains(QStringLiteral("用户的密码不随数据复制")), qPrintable(output));
        QCOMPARE(contentsOf(server.uri()).filter(QStringLiteral("a-password-hash")), QStringList());

        // New rows get keys past the copied ones.
        PgConnection admin;
        admin.open(server.uri());
        const qint64 largest =
            admin.exec(QStringLiteral("SELECT max(\"ID\") FROM \"基本情况表\"")).value(0, 0).toLongLong();
        QVERIFY(largest >= 60);
        QCOMPARE(admin
                     .exec(QStringLiteral(
                         "INSERT INTO \"基本情况表\" (\"申请单位名称\") VALUES ('新公司') RETURNING \"ID\""))
                     .value(0, 0)
                     .toLongLong(),
                 largest + 1);
        admin.exec(QStringLiteral("DELETE FROM \"基本情况表\" WHERE \"ID\" = $1"), {largest + 1});

        // Back to a file: every row as the server holds it, and so as the first file held it
        // but for the password.
        const QString back = files.path(QStringLiteral("Back.mdb"));
        output.clear();
        QCOMPARE(Admin::CopyDatabase(server.uri(), back, out, err), 0);
        QVERIFY2(errors.isEmpty(), qPrintable(errors));
        const QStringList onServer = contentsOf(server.uri()), after = contentsOf(back);
        QCOMPARE(after, onServer);
        QStringList before = contentsOf(source);
        before.replaceInStrings(QStringLiteral("a-password-hash"), QString());
        QCOMPARE(after, before);

        // Nobody has a password in the file copied from the server: one super administrator is
        // given one, who then gives the others theirs.
        QVERIFY2(output.contains(QStringLiteral("有用户没有可用的密码")), qPrintable(output));
        Admin::SetFileAdministrator(back, QStringLiteral("主任"), QStringLiteral("zr-pass"));
        Admin::SetFileAdministrator(back, QStringLiteral("新主任"), QStringLiteral("xz-pass"));
        {
            const std::unique_ptr<DbEngine> file = MakeEngineFor(back);
            file->open(back);
            RowStore users;
            file->query(
                QStringLiteral("SELECT \"UserName\", \"Password\", \"UserLevel\" FROM \"tblUser\" ORDER BY \"ID\""), {},
                users);
            QCOMPARE(users.rowCount(), 2);
            QVERIFY(Passwords::Matches(QStringLiteral("zr-pass"), users.storedValue(0, 1).toString()));
            QVERIFY(Passwords::Matches(QStringLiteral("xz-pass"), users.storedValue(1, 1).toString()));
            QCOMPARE(users.storedValue(1, 2).toInt(), 1);
        }
        QCOMPARE(
            kindOf([&] { Admin::SetFileAdministrator(server.uri(), QStringLiteral("主任"), QStringLiteral("p")); }),
            DbError::Kind::NotConnected);

        // sql reads the copy on the server as on the file (its first connection of the day
        // keeps the day of the check in tblSystem, so after the comparisons).
        QBuffer printed;
        printed.open(QIODevice::WriteOnly);
        QCOMPARE(Admin::RunSql(server.uri(), QStringLiteral("Select count(*) as n From 基本情况表 Where ID <= 60"),
                               printed, err),
                 0);
        QVERIFY2(errors.isEmpty(), qPrintable(errors));
        QCOMPARE(printed.data(), QByteArray("n\n60\n"));

        // reset-password gives the user's role its new password.
        const QString chief = testUserName(QStringLiteral("主任"), server.uri());
        Admin::CreateServerAdministrator(server.uri(), chief, QStringLiteral("first-pass"));
        errors.clear();
        QVERIFY2(Admin::ResetPassword(
                     server.uri(), chief, [] { return std::optional<QString>(QStringLiteral("new-pass")); }, out, err)
                     == 0,
                 qPrintable(errors));
        QVERIFY2(errors.isEmpty(), qPrintable(errors));
        PgConnection asChief;
        asChief.open(server.uri(), {server.role(chief), QStringLiteral("new-pass")});
        QCOMPARE(asChief.exec(QStringLiteral("SELECT \"Password\" FROM \"tblUser\" WHERE \"UserName\" = $1"), {chief})
                     .value(0, 0)
                     .toString(),
                 QString());

        // A database that already holds the system's tables is not copied over.
        output.clear();
        QCOMPARE(Admin::CopyDatabase(source, server.uri(), out, err), 1);
        QVERIFY(!errors.isEmpty());
        QCOMPARE(rowCount(server.uri(), QStringLiteral("基本情况表")), 60);
        errors.clear();
        QCOMPARE(Admin::CopyDatabase(source, back, out, err), 1);
        QVERIFY(!errors.isEmpty());
    }

    // copy takes every table and value along, file to server to file and file to file: a
    // table the schema does not know and a further column of a schema table come with their
    // kinds, bytes with zero bytes in them whole, decimals as numbers the engine compares as
    // numbers.
    void copyKeepsTablesAndValuesTheSchemaDoesNotKnow()
    {
        DataFixture files;
        const QString source = files.path(QStringLiteral("Data.mdb"));
        CreateDatabaseFile(source);
        QByteArray photo("\x00\x01\x00PNG\r\n\x00", 9);
        for (int i = 0; i < 30000; ++i)
            photo += char((i * 7919) % 256);
        {
            const std::unique_ptr<DbEngine> file = MakeEngineFor(source);
            file->open(source);
            file->execute(QStringLiteral("CREATE TABLE \"Photos\" (\"PhotoID\" INTEGER PRIMARY KEY, \"Photo\" BLOB, "
                                         "\"Price\" NUMERIC, \"Note\" TEXT, \"Taken\" DATETIME)"),
                          {});
            const QString insert = QStringLiteral("INSERT INTO \"Photos\" VALUES (?, ?, ?, ?, ?)");
            file->execute(
                insert,
                {7, photo, QStringLiteral("12345.67"), QStringLiteral("Ab"), QStringLiteral("2024-03-01 08:30:00")});
            file->execute(insert, {8, QByteArray(3, '\0'), QStringLiteral("0.1"), QVariant(), QVariant()});
            file->execute(insert, {9, QVariant(), QVariant(), QStringLiteral(""), QStringLiteral("2024-03-02")});
            file->execute(QStringLiteral("ALTER TABLE \"基本情况表\" ADD COLUMN \"Logo\" BLOB"), {});
            file->execute(
                QStringLiteral("INSERT INTO \"基本情况表\" (\"ID\", \"申请单位名称\", \"Logo\") VALUES (3, '甲', ?)"),
                {photo.left(100)});
        }
        const auto checkFile = [&](const QString &path) {
            const std::unique_ptr<DbEngine> file = MakeEngineFor(path);
            file->open(path);
            RowStore rows;
            file->query(
                QStringLiteral("SELECT \"PhotoID\", \"Photo\", typeof(\"Price\"), \"Price\" > 100, \"Note\", \"Taken\" "
                               "FROM \"Photos\" ORDER BY \"PhotoID\""),
                {}, rows);
            QCOMPARE(rows.rowCount(), 3);
            QCOMPARE(rows.storedValue(0, 1).toByteArray(), photo);
            QCOMPARE(rows.storedValue(1, 1).toByteArray(), QByteArray(3, '\0'));
            QVERIFY(rows.storedValue(2, 1).isNull());
            QCOMPARE(rows.storedValue(0, 2).toString(), QStringLiteral("real"));
            QCOMPARE(rows.storedValue(0, 3).toInt(), 1);
            QCOMPARE(rows.storedValue(1, 3).toInt(), 0);
            QCOMPARE(rows.storedValue(0, 4).toString(), QStringLiteral("Ab"));
            QVERIFY(rows.storedValue(1, 4).isNull());
            QCOMPARE(rows.storedValue(2, 4).toString(), QString());
            QVERIFY(!rows.storedValue(2, 4).isNull());
            RowStore logo;
            file->query(QStringLiteral("SELECT \"Logo\" FROM \"基本情况表\" WHERE \"ID\" = 3"), {}, logo);
            QCOMPARE(logo.storedValue(0, 0).toByteArray(), photo.left(100));
        };

        QString output, errors;
        QTextStream out(&output), err(&errors);
        const QString direct = files.path(QStringLiteral("Direct.mdb"));
        QVERIFY2(Admin::CopyDatabase(source, direct, out, err) == 0 && errors.isEmpty(), qPrintable(errors));
        QVERIFY2(output.contains(QStringLiteral("Photos:3 行")), qPrintable(output));
        checkFile(direct);

        ServerDatabase server;
        server.admin().close();
        output.clear();
        QVERIFY2(Admin::CopyDatabase(source, server.uri(), out, err) == 0 && errors.isEmpty(), qPrintable(errors));
        PgConnection admin;
        admin.open(server.uri());
        const PgResult onServer = admin.exec(
            QStringLiteral("SELECT \"Photo\", octet_length(\"Photo\"), pg_typeof(\"Price\")::text, \"Price\" > 100 "
                           "FROM \"Photos\" ORDER BY \"PhotoID\""));
        QCOMPARE(onServer.rowCount(), 3);
        QCOMPARE(onServer.value(0, 0).toByteArray(), photo);
        QCOMPARE(onServer.value(1, 1).toLongLong(), 3);
        QCOMPARE(onServer.value(0, 2).toString(), QStringLiteral("numeric"));
        QCOMPARE(onServer.value(0, 3).toBool(), true);
        QCOMPARE(onServer.value(1, 3).toBool(), false);
        QCOMPARE(admin.exec(QStringLiteral("SELECT octet_length(\"Logo\") FROM \"基本情况表\" WHERE \"ID\" = 3"))
                     .value(0, 0)
                     .toLongLong(),
                 100);
        admin.close();

        const QString back = files.path(QStringLiteral("Back.mdb"));
        output.clear();
        QVERIFY2(Admin::CopyDatabase(server.uri(), back, out, err) == 0 && errors.isEmpty(), qPrintable(errors));
        QVERIFY2(output.contains(QStringLiteral("Photos:3 行")), qPrintable(output));
        checkFile(back);
    }

    // An Access file imported into an empty database on the server holds the rows the same
    // file imported into a database file holds; new rows get keys past them; a database that
    // is not empty is refused.
    void importWritesAnAccessFileToAnEmptyServerDatabase()
    {
        DataFixture files;
        ServerDatabase server;
        server.admin().close();
        const QString sample = QStringLiteral(PELLONAR_TESTDATA_DIR "/access/chinese-names-jet4.mdb");
        QString output, errors;
        QTextStream out(&output), err(&errors);
        Admin::ImportRequest request;
        request.source = sample;
        request.target = files.path(QStringLiteral("Data.mdb"));
        QCOMPARE(Admin::RunImport(request, out, err), 0);
        // As an administrator runs it, with the first super administrator's password on its
        // input; the old installation's stored copies of attachments come along.
        const QString old = files.path(QStringLiteral("旧/Data.mdb"));
        QVERIFY(QDir().mkpath(files.path(QStringLiteral("旧/Attachment/已删除"))));
        QVERIFY(QFile::copy(sample, old));
        QVERIFY(writeBytes(files.path(QStringLiteral("旧/Attachment/200803051407093.doc")), "申请书"));
        QVERIFY(writeBytes(files.path(QStringLiteral("旧/Attachment/已删除/200803051407094.doc")), "旧申请书"));
        const QString chief = uniqueUser(server, QStringLiteral("主任"));
        const AdminRun run =
            runAdmin({QStringLiteral("import"), old, server.uri(), QStringLiteral("--admin"), chief}, "chief-pass\n");
        QVERIFY2(run.status == 0, qPrintable(run.err));
        QVERIFY2(run.out.contains(QStringLiteral("附件的文件 2 个已存入数据库")), qPrintable(run.out));
        {
            PgConnection reader;
            reader.open(server.uri());
            QCOMPARE(ServerAttachments::StateOf(reader, QStringLiteral("200803051407093.doc")),
                     ServerAttachments::State::Present);
            QCOMPARE(ServerAttachments::StateOf(reader, QStringLiteral("200803051407094.doc")),
                     ServerAttachments::State::SetAside);
        }
        QVERIFY2(run.out.contains(QStringLiteral("读出 8 行,写入 8 行")), qPrintable(run.out));
        QVERIFY2(run.out.contains(QStringLiteral("已建立超级管理员")), qPrintable(run.out));
        QCOMPARE(rowCount(server.uri(), QStringLiteral("基本情况表")), 8);
        PgConnection asChief;
        asChief.open(server.uri(), {server.role(chief), QStringLiteral("chief-pass")});
        QCOMPARE(asChief.exec(QStringLiteral("SELECT \"UserLevel\" FROM \"tblUser\" WHERE \"UserName\" = $1"), {chief})
                     .value(0, 0)
                     .toInt(),
                 1);
        asChief.close();
        // The super administrator's row is the one row the file import lacks.
        {
            PgConnection drop;
            drop.open(server.uri());
            drop.exec(QStringLiteral("DELETE FROM \"tblUser\""));
        }
        QCOMPARE(contentsOf(server.uri()), contentsOf(files.path(QStringLiteral("Data.mdb"))));
        QCOMPARE(Admin::CheckDatabase(server.uri(), out, err), 0);

        PgConnection admin;
        admin.open(server.uri());
        const qint64 largest =
            admin.exec(QStringLiteral("SELECT max(\"ID\") FROM \"基本情况表\"")).value(0, 0).toLongLong();
        QCOMPARE(admin
                     .exec(QStringLiteral(
                         "INSERT INTO \"基本情况表\" (\"申请单位名称\") VALUES ('新公司') RETURNING \"ID\""))
                     .value(0, 0)
                     .toLongLong(),
                 largest + 1);
        admin.close();

        request.target = server.uri();
        QCOMPARE(Admin::RunImport(request, out, err), 1);
        QVERIFY2(errors.contains(QStringLiteral("已经有表")), qPrintable(errors));
        QCOMPARE(rowCount(server.uri(), QStringLiteral("基本情况表")), 9);
    }

    // What --admin needs is settled before anything is written: a name whose role the server
    // already has (a role of that name, not made by the program for this database)
    // or a missing password refuses create, copy and import with the database still empty,
    // and the command then goes through with another name.
    void adminOfANewServerDatabaseIsSettledBeforeAnythingIsWritten()
    {
        DataFixture files;
        const QString source = files.path(QStringLiteral("Data.mdb"));
        Admin::CreateDemoDatabase(source, 5);
        const QString sample = QStringLiteral(PELLONAR_TESTDATA_DIR "/access/chinese-names-jet4.mdb");
        ServerDatabase server;
        const QString taken = uniqueUser(server, QStringLiteral("旧主任"));
        const QString fresh = uniqueUser(server, QStringLiteral("新主任"));
        server.admin().exec(
            QStringLiteral("CREATE ROLE %1 LOGIN").arg(PostgresSqlWriter().quoteIdentifier(server.role(taken))));
        const auto tablesOnServer = [&] {
            return server.admin()
                .exec(QStringLiteral("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'"))
                .value(0, 0)
                .toLongLong();
        };
        const QString admin = QStringLiteral("--admin");
        struct Refusal {
            QStringList arguments;
            QByteArray input;
            QString told;
        };
        const QList<Refusal> refusals = {
            {{QStringLiteral("copy"), source, server.uri(), admin, taken}, "pass\n", QStringLiteral("已经有角色")},
            {{QStringLiteral("create"), server.uri(), admin, taken}, "pass\n", QStringLiteral("已经有角色")},
            {{QStringLiteral("import"), sample, server.uri(), admin, taken}, "pass\n", QStringLiteral("已经有角色")},
            {{QStringLiteral("copy"), source, server.uri(), admin, fresh}, "", QStringLiteral("数据库未改变")},
            {{QStringLiteral("create"), server.uri(), admin, fresh}, "\n", QStringLiteral("密码不能为空")},
        };
        for (const Refusal &refusal : refusals) {
            const AdminRun run = runAdmin(refusal.arguments, refusal.input);
            const QString said = refusal.arguments.join(QLatin1Char(' ')) + QStringLiteral(": ") + run.err;
            QVERIFY2(run.status == 1, qPrintable(said));
            QVERIFY2(run.err.contains(refusal.told), qPrintable(said));
            QVERIFY2(!run.out.contains(QStringLiteral("已建立")), qPrintable(run.out));
            QCOMPARE(tablesOnServer(), 0);
        }

        const AdminRun run = runAdmin({QStringLiteral("copy"), source, server.uri(), admin, fresh}, "fresh-pass\n");
        QVERIFY2(run.status == 0, qPrintable(run.err));
        PgConnection asChief;
        asChief.open(server.uri(), {server.role(fresh), QStringLiteral("fresh-pass")});
        QCOMPARE(asChief.exec(QStringLiteral("SELECT \"UserLevel\" FROM \"tblUser\" WHERE \"UserName\" = $1"), {fresh})
                     .value(0, 0)
                     .toInt(),
                 1);

        // Sample data on a server has its super administrator the same way.
        ServerDatabase samples;
        const QString tester = uniqueUser(samples, QStringLiteral("试用"));
        const AdminRun demo = runAdmin(
            {QStringLiteral("demo"), samples.uri(), QStringLiteral("--companies"), QStringLiteral("3"), admin, tester},
            "try-pass\n");
        QVERIFY2(demo.status == 0, qPrintable(demo.err));
        PgConnection asTester;
        asTester.open(samples.uri(), {samples.role(tester), QStringLiteral("try-pass")});
        QCOMPARE(asTester.exec(QStringLiteral("SELECT count(*) FROM \"基本情况表\"")).value(0, 0).toInt(), 3);
    }

    // The import writes in one transaction: stopped or refused as damaged, it leaves the
    // database as empty as it was. Users come without passwords (each is told), tables the
    // schema does not know are readable by every level, and a user's first password makes
    // the role they log in as.
    void importToAServerWritesEverythingOrNothing()
    {
        ServerDatabase server;
        server.createSchema();
        server.admin().exec(QStringLiteral(
            "DROP TABLE \"tblSystem\", \"基本情况表\", \"申诉、争议表\", \"专家表\", "
            "\"安全标志办理通知签批表\", \"tblAttaachment\", \"tblAttachmentContent\", \"tblCity\", \"tblUser\", "
            "\"tblHistory\" CASCADE"));
        server.admin().exec(QStringLiteral("DROP EXTENSION citext"));
        QCOMPARE(server.admin()
                     .exec(QStringLiteral("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'"))
                     .value(0, 0)
                     .toInt(),
                 0);
        const QString chief = uniqueUser(server, QStringLiteral("老张"));
        const QString clerk = uniqueUser(server, QStringLiteral("Li"));
        using AccessImport::ColumnType;
        FakeReader reader;
        auto &users = reader.addTable(QStringLiteral("tblUser"),
                                      {{"ID", ColumnType::LongInteger, 4},
                                       {"UserName", ColumnType::Text, 50},
                                       {"Password", ColumnType::Text, 50},
                                       {"UserLevel", ColumnType::Integer, 2}});
        FakeReader::addRow(users, {qint64(3), chief, QStringLiteral("plain-secret"), qint64(1)});
        FakeReader::addRow(users, {qint64(7), clerk, QStringLiteral("other-secret"), qint64(3)});
        auto &old = reader.addTable(QStringLiteral("旧登记"),
                                    {{"编号", ColumnType::LongInteger, 4},
                                     {"名称", ColumnType::Text, 50},
                                     {"已办", ColumnType::Boolean, 1},
                                     {"日期", ColumnType::DateTime, 8},
                                     {"金额", ColumnType::Double, 8},
                                     {"图", ColumnType::Binary, 8}});
        FakeReader::addRow(old, {qint64(1), QStringLiteral("甲"), true, 38000.5, 1.25, QByteArray("\x01\x02", 2)});
        FakeReader::addRow(old, {qint64(2), QVariant(), false, QVariant(), QVariant(), QVariant()});
        auto &companies =
            reader.addTable(QStringLiteral("基本情况表"),
                            {{"ID", ColumnType::LongInteger, 4}, {"申请单位名称", ColumnType::Text, 255}});
        for (int i = 1; i <= 1200; ++i)
            FakeReader::addRow(companies, {qint64(i * 2), QStringLiteral("第%1号煤矿机械厂").arg(i)});
        auto tablesThere = [&] {
            PgEngine engine;
            engine.open(server.uri());
            return engine.tableNames();
        };

        int steps = 0;
        QCOMPARE(kindOf([&] {
                     AccessImport::Import(reader, server.uri(), {},
                                          [&](const AccessImport::ProgressStep &) { return ++steps < 3; });
                 }),
                 DbError::Kind::Other);
        QCOMPARE(steps, 3);
        QCOMPARE(tablesThere(), QStringList());

        companies.problems << QStringLiteral("第 1201 行读不出");
        AccessImport::Report report = AccessImport::Import(reader, server.uri());
        QVERIFY(!report.written);
        QCOMPARE(tablesThere(), QStringList());
        companies.problems.clear();

        report = AccessImport::Import(reader, server.uri());
        QVERIFY(report.written);
        const QString notes = report.tables.front().notes.join(QLatin1Char('\n'));
        QVERIFY2(notes.contains(QStringLiteral("“%1”、“%2”").arg(chief, clerk)), qPrintable(notes));
        QVERIFY2(notes.contains(QStringLiteral("--admin")), qPrintable(notes));
        PgConnection &db = server.admin();
        QCOMPARE(column(db.exec(QStringLiteral("SELECT \"Password\" FROM \"tblUser\" ORDER BY \"ID\""))),
                 (QStringList{QString(), QString()}));
        QCOMPARE(
            column(db.exec(QStringLiteral("SELECT concat_ws('|', \"编号\", \"名称\", \"已办\", \"日期\", \"金额\", "
                                          "encode(\"图\", 'hex')) FROM \"旧登记\" ORDER BY \"编号\""))),
            (QStringList{QStringLiteral("1|甲|t|2004-01-14 12:00:00|1.25|0102"), QStringLiteral("2|f")}));
        QCOMPARE(db.exec(QStringLiteral("INSERT INTO \"tblUser\" (\"UserName\") VALUES ('新人') RETURNING \"ID\""))
                     .value(0, 0)
                     .toLongLong(),
                 8);
        QCOMPARE(db.exec(QStringLiteral("SELECT count(*) FROM \"tblCity\"")).value(0, 0).toLongLong(),
                 qint64(CityRows().size()));

        // The clerk's first password makes the role the clerk logs in as, in the group of
        // the level; the ordinary user reads the old table and writes nothing.
        QCOMPARE(kindOf([&] { ServerRoles::changeUser(db, clerk, clerk, 3, QString()); }), DbError::Kind::Constraint);
        ServerRoles::changeUser(db, clerk, clerk, 3, QStringLiteral("clerk-pass"));
        PgConnection asClerk;
        asClerk.open(server.uri(), {server.role(clerk), QStringLiteral("clerk-pass")});
        QCOMPARE(asClerk.exec(QStringLiteral("SELECT count(*) FROM \"旧登记\"")).value(0, 0).toLongLong(), qint64(2));
        QCOMPARE(kindOf([&] { asClerk.exec(QStringLiteral("DELETE FROM \"旧登记\"")); }), DbError::Kind::ReadOnly);
        asClerk.close();
        ServerRoles::dropUser(db, clerk);
    }

    // backup dumps the database with pg_dump while another session writes (its uncommitted
    // rows are not in it), checks the dump and prints its rows; restore keeps the database
    // in a dump beside the backup, refuses while another session is connected, and a restore
    // that fails leaves the database whole.
    void backupAndRestoreThroughTheServersDump()
    {
        DataFixture files;
        ServerDatabase server;
        server.admin().close();
        Admin::CreateDemoDatabase(server.uri(), 30);
        QString output, errors;
        QTextStream out(&output), err(&errors);
        PgConnection writer;
        writer.open(server.uri());
        // A user whose role is gone by the time the backup comes back.
        const QString former = uniqueUser(server, QStringLiteral("离职"));
        writer.exec(QStringLiteral("INSERT INTO \"tblUser\" (\"UserName\", \"UserLevel\") VALUES ($1, 3)"), {former});
        // An attachment's stored copy, which the dump carries with the rows.
        QFile document(files.path(QStringLiteral("附件.doc")));
        QVERIFY(writeBytes(document.fileName(), QByteArray("\0\x01\xff附件", 9)));
        QVERIFY(document.open(QIODevice::ReadOnly));
        ServerAttachments::Store(writer, QStringLiteral("2008030514070939.doc"), document, false);
        // An empty one, and one of a few hundred KiB holding every byte value, zeros among them.
        QByteArray large(300 * 1024 + 17, '\0');
        for (int i = 0; i < large.size(); ++i)
            large[i] = char(i % 3 == 0 ? 0 : (i * 7) % 256);
        const QList<QPair<QString, QByteArray>> documents = {
            {QStringLiteral("2008030514070939.doc"), QByteArray("\0\x01\xff附件", 9)},
            {QStringLiteral("2008030514070940.doc"), QByteArray()},
            {QStringLiteral("2008030514070941.pdf"), large},
        };
        for (int d = 1; d < documents.size(); ++d) {
            QFile more(files.path(documents[d].first));
            QVERIFY(writeBytes(more.fileName(), documents[d].second));
            QVERIFY(more.open(QIODevice::ReadOnly));
            ServerAttachments::Store(writer, documents[d].first, more, false);
        }
        writer.exec(QStringLiteral("BEGIN"));
        addCompany(writer, QStringLiteral("未提交的公司"));

        QVERIFY(QDir().mkpath(files.path(QStringLiteral("备份"))));
        // pg_dump gets the URI on its command line, so a URI with a password never reaches it.
        QCOMPARE(Admin::RunBackup(QStringLiteral("postgresql://postgres:secret@localhost/pellonar"),
                                  files.path(QStringLiteral("备份")), out, err),
                 1);
        QVERIFY2(errors.contains(QStringLiteral("不能写密码")), qPrintable(errors));
        errors.clear();
        QCOMPARE(Admin::RunBackup(server.uri(), files.path(QStringLiteral("备份")), out, err), 0);
        QVERIFY2(errors.isEmpty(), qPrintable(errors));
        {
            // The backup is in the history: who made it and where it went.
            PgConnection reader;
            reader.open(server.uri());
            const PgResult recorded = reader.exec(
                QStringLiteral("SELECT \"操作\", \"说明\" FROM \"tblHistory\" ORDER BY \"ID\" DESC LIMIT 1"));
            QCOMPARE(recorded.value(0, 0).toString(), QStringLiteral("备份数据库"));
            const QString told = recorded.value(0, 1).toString();
            QVERIFY2(told.contains(QStringLiteral("pellonar-admin("))
                         && told.contains(files.path(QStringLiteral("备份/")))
                         && told.contains(QStringLiteral(".dump")),
                     qPrintable(told));
        }
        const QStringList atBackup = contentsOf(server.uri());
        writer.exec(QStringLiteral("COMMIT"));
        // History written since the backup: its IDs are never given again after the restore.
        for (int i = 0; i < 3; ++i)
            writer.exec(QStringLiteral("INSERT INTO \"tblHistory\" (\"操作\") VALUES ('新增')"));
        const qint64 newestHistory =
            writer.exec(QStringLiteral("SELECT max(\"ID\") FROM \"tblHistory\"")).value(0, 0).toLongLong();
        QVERIFY2(output.contains(QStringLiteral("基本情况表\t30 行")), qPrintable(output));
        QVERIFY2(output.contains(QStringLiteral("表结构第 %1 版").arg(kCurrentSchemaVersion)), qPrintable(output));
        const QStringList made = QDir(files.path(QStringLiteral("备份"))).entryList({QStringLiteral("*.dump")});
        QCOMPARE(made.size(), 1);
        QVERIFY2(made.first().startsWith(server.name() + QLatin1Char('-')), qPrintable(made.first()));
        const QString dump = files.path(QStringLiteral("备份/") + made.first());
        const BackupSummary summary = ServerBackup::CheckDump(dump);
        QCOMPARE(summary.bytes, QFileInfo(dump).size());
        const QStringList beforeRestore = contentsOf(server.uri());
        QCOMPARE(rowCount(server.uri(), QStringLiteral("基本情况表")), 31);

        // An existing file is never overwritten; a file that is not a dump is refused.
        QCOMPARE(Admin::RunBackup(server.uri(), dump, out, err), 1);
        QVERIFY2(errors.contains(QStringLiteral("已经存在")), qPrintable(errors));
        errors.clear();
        QFile junk(files.path(QStringLiteral("junk.dump")));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("not a dump");
        junk.close();
        QCOMPARE(Admin::RunRestore(junk.fileName(), server.uri(), out, err), 1);
        QVERIFY2(errors.contains(QStringLiteral("不是数据库服务器的备份")), qPrintable(errors));
        errors.clear();

        // While another session is connected the database is left alone.
        QCOMPARE(Admin::RunRestore(dump, server.uri(), out, err), 1);
        QVERIFY2(errors.contains(QStringLiteral("还有 1 个连接")), qPrintable(errors));
        QCOMPARE(rowCount(server.uri(), QStringLiteral("基本情况表")), 31);
        QCOMPARE(QDir(files.path(QStringLiteral("备份"))).entryList({QStringLiteral("*.dump")}).size(), 1);
        writer.close();
        errors.clear();

        // A restore the server refuses halfway is rolled back whole: an administrator, here
        // given the right to read the key counters so that the dump beside the backup can be
        // made, may not drop the tables.
        const QString clerk = uniqueUser(server, QStringLiteral("管理员"));
        {
            PgConnection admin;
            admin.open(server.uri());
            ServerRoles::createUser(admin, clerk, 2, QStringLiteral("clerk-pass"));
            admin.exec(QStringLiteral("GRANT SELECT ON ALL SEQUENCES IN SCHEMA public TO ")
                       + PostgresSqlWriter().quoteIdentifier(server.role(clerk)));
        }
        qputenv("PGPASSWORD", "clerk-pass");
        const int refused = Admin::RunRestore(dump, server.uri(server.role(clerk)), out, err);
        qunsetenv("PGPASSWORD");
        QCOMPARE(refused, 1);
        QVERIFY2(errors.contains(QStringLiteral("数据库保持原样")), qPrintable(errors));
        QCOMPARE(rowCount(server.uri(), QStringLiteral("基本情况表")), 31);
        QCOMPARE(contentsOf(server.uri()), beforeRestore);
        errors.clear();
        {
            PgConnection admin;
            admin.open(server.uri());
            for (const auto &d : documents)
                ServerAttachments::Remove(admin, d.first);
        }

        output.clear();
        const QDateTime before = QDateTime::currentDateTime();
        QVERIFY2(Admin::RunRestore(dump, server.uri(), out, err) == 0, qPrintable(errors));
        QVERIFY2(output.contains(QStringLiteral("基本情况表\t30 行")), qPrintable(output));
        QCOMPARE(withoutHistory(contentsOf(server.uri())), withoutHistory(atBackup));
        {
            PgConnection reader;
            reader.open(server.uri());
            const PgResult history = reader.exec(QStringLiteral(
                "SELECT \"ID\", \"操作\", \"用户\", \"说明\" FROM \"tblHistory\" ORDER BY \"ID\" DESC LIMIT 1"));
            QCOMPARE(history.value(0, 0).toLongLong(), newestHistory + 1);
            QCOMPARE(history.value(0, 1).toString(), QStringLiteral("恢复数据库"));
            QVERIFY2(history.value(0, 2).toString().startsWith(QStringLiteral("pellonar-admin(")),
                     qPrintable(history.value(0, 2).toString()));
            QVERIFY(history.value(0, 3).toString().contains(dump));
            reader.exec(QStringLiteral("INSERT INTO \"tblHistory\" (\"操作\") VALUES ('新增')"));
            QCOMPARE(reader.exec(QStringLiteral("SELECT max(\"ID\") FROM \"tblHistory\"")).value(0, 0).toLongLong(),
                     newestHistory + 2);
        }
        {
            PgConnection admin;
            admin.open(server.uri());
            for (const auto &d : documents) {
                QBuffer restored;
                QVERIFY(restored.open(QIODevice::WriteOnly));
                ServerAttachments::WriteTo(admin, d.first, restored);
                QVERIFY2(restored.data() == d.second, qPrintable(d.first));
            }
        }
        QCOMPARE(Admin::CheckDatabase(server.uri(), out, err), 0);
        QVERIFY2(output.contains(QStringLiteral("用户 %1 在数据库服务器上没有登录用的角色").arg(former)),
                 qPrintable(output));
        // The database as it was is kept, and holds the row written after the backup.
        QStringList kept =
            QDir(files.path(QStringLiteral("备份"))).entryList({server.name() + QStringLiteral(".恢复前-*.dump")});
        QCOMPARE(kept.size(), 1);
        QVERIFY(kept.first()
                >= server.name() + QStringLiteral(".恢复前-") + before.toString(QStringLiteral("yyyyMMdd-HHmm")));
        const BackupSummary previous = ServerBackup::CheckDump(files.path(QStringLiteral("备份/") + kept.first()));
        QCOMPARE(std::find_if(previous.rowCounts.begin(), previous.rowCounts.end(),
                              [](const auto &t) { return t.first == QStringLiteral("基本情况表"); })
                     ->second,
                 qint64(31));
        // The levels' rights came back with the tables, and new rows get keys past the old.
        PgConnection asClerk;
        asClerk.open(server.uri(), {server.role(clerk), QStringLiteral("clerk-pass")});
        const qint64 largest =
            asClerk.exec(QStringLiteral("SELECT max(\"ID\") FROM \"基本情况表\"")).value(0, 0).toLongLong();
        QVERIFY(asClerk
                    .exec(QStringLiteral(
                        "INSERT INTO \"基本情况表\" (\"申请单位名称\") VALUES ('新公司') RETURNING \"ID\""))
                    .value(0, 0)
                    .toLongLong()
                > largest);
    }

    // Each level's role may do what the level may, and the server refuses the rest.
    void levelsAreEnforcedByTheServer()
    {
        ServerDatabase db;
        db.createSchema();
        const QString super = uniqueUser(db, QStringLiteral("超级"));
        const QString admin = uniqueUser(db, QStringLiteral("Admin"));
        const QString reader = uniqueUser(db, QStringLiteral("查看"));
        ServerRoles::createUser(db.admin(), super, 1, QStringLiteral("s-pass"));
        ServerRoles::createUser(db.admin(), admin, 2, QStringLiteral("a-pass"));
        ServerRoles::createUser(db.admin(), reader, 3, QStringLiteral("r-pass"));
        const PgResult stored = db.admin().exec(
            QStringLiteral("SELECT rolpassword LIKE 'SCRAM-SHA-256$%' FROM pg_authid WHERE rolname = $1"),
            {db.role(admin)});
        QCOMPARE(stored.value(0, 0), QVariant(true));

        // The login connects as the role of the name typed, in whatever letter case.
        auto as = [&](const QString &typedName, const QString &password) {
            auto c = std::make_unique<PgConnection>();
            c->open(db.uri(), {db.role(typedName), password});
            return c;
        };
        const QString insertCompany = QStringLiteral("INSERT INTO \"基本情况表\" (\"申请单位名称\") VALUES ('甲')");
        const QString insertUser = QStringLiteral("INSERT INTO \"tblUser\" (\"UserName\") VALUES ($1)");

        auto readerConnection = as(reader.toUpper(), QStringLiteral("r-pass"));
        QCOMPARE(readerConnection->exec(QStringLiteral("SELECT count(*) FROM \"基本情况表\"")).rowCount(), 1);
        QString message;
        QCOMPARE(kindOf([&] { readerConnection->exec(insertCompany); }, &message), DbError::Kind::ReadOnly);
        QCOMPARE(message, QStringLiteral("数据库服务器拒绝了这次操作:当前用户没有这个权限,数据没有保存。"));

        auto adminConnection = as(admin.toUpper(), QStringLiteral("a-pass"));
        QCOMPARE(adminConnection->exec(insertCompany).changedRows(), 1);
        QCOMPARE(kindOf([&] { adminConnection->exec(insertUser, {"某人"}); }), DbError::Kind::ReadOnly);

        auto superConnection = as(super, QStringLiteral("s-pass"));
        superConnection->exec(QStringLiteral("BEGIN"));
        superConnection->exec(insertUser, {"某人"});
        const QString newcomer = uniqueUser(db, QStringLiteral("某人"));
        ServerRoles::createUser(*superConnection, newcomer, 3, QStringLiteral("n-pass"));
        superConnection->exec(QStringLiteral("COMMIT"));
        QCOMPARE(as(newcomer, QStringLiteral("n-pass"))->exec(QStringLiteral("SELECT 1")).rowCount(), 1);

        // Promoted, the ordinary user writes the registers; renamed, the old name is gone.
        const QString renamed = uniqueUser(db, QStringLiteral("改名"));
        ServerRoles::changeUser(db.admin(), reader, renamed, 2, QString());
        QCOMPARE(as(renamed, QStringLiteral("r-pass"))->exec(insertCompany).changedRows(), 1);
        QCOMPARE(kindOf([&] { as(reader.toUpper(), QStringLiteral("r-pass")); }), DbError::Kind::LoginRefused);

        QCOMPARE(kindOf([&] { as(admin.toUpper(), QStringLiteral("wrong")); }, &message), DbError::Kind::LoginRefused);
        QCOMPARE(message, QStringLiteral("数据库服务器拒绝了登录:用户名或密码不对。"));

        for (const QString &user : {super, admin, renamed, newcomer})
            ServerRoles::dropUser(db.admin(), user);
    }
};

PELLONAR_TEST(ServerTest)
#include "ServerTest.moc"
