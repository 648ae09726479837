#include "CheckCommands.h"
#include "CreateCommands.h"
#include "engines/SqliteEngine.h"
#include "engines/DbError.h"
#include "engines/PgConnection.h"
#include "engines/PgEngine.h"
#include "records/History.h"
#include "engines/ServerRoles.h"
#include "engines/SqlWriter.h"
#include "engines/UserNames.h"
#include "schema/Schema.h"
#include "upkeep/DatabaseCreation.h"
#include "ServerFixture.h"
#include "TestMain.h"

#include <QDate>
#include <QDir>
#include <QTemporaryDir>
#include <QProcess>
#include <QTest>
#include <QTextStream>

#include <functional>
#include <memory>

namespace {

QString quoted(const QString &identifier)
{
    return PostgresSqlWriter().quoteIdentifier(identifier);
}

// The kind of the DbError `action` throws; Other with "nothing thrown" when it goes through.
DbError::Kind refusalOf(const std::function<void()> &action, QString *message = nullptr)
{
    try {
        action();
    } catch (const DbError &error) {
        if (message)
            *message = error.message();
        return error.kind();
    }
    if (message)
        *message = QStringLiteral("nothing thrown");
    return DbError::Kind::Other;
}

// One office's database with a user of each level, made as the owner makes them.
struct Office {
    ServerDatabase database;
    QString users[3];
    Office()
    {
        database.createSchema();
        database.admin().exec(QStringLiteral("COMMENT ON TABLE \"tblSystem\" IS 'Pellonar schema version %1'")
                                  .arg(kCurrentSchemaVersion));
        const QString names[3] = {QStringLiteral("主任"), QStringLiteral("Admin"), QStringLiteral("查看")};
        for (int level = 1; level <= 3; ++level) {
            users[level - 1] = testUserName(names[level - 1], database.uri());
            ServerRoles::createUser(database.admin(), users[level - 1], level, QStringLiteral("pass-%1").arg(level));
            database.admin().exec(
                QStringLiteral("INSERT INTO \"tblUser\" (\"UserName\", \"UserLevel\") VALUES ($1, $2)"),
                {users[level - 1], level});
        }
    }
    // A connection through libpq as the role of the user of `level`, with that user's password.
    std::unique_ptr<PgConnection> as(int level)
    {
        auto c = std::make_unique<PgConnection>();
        c->open(database.uri(), {database.role(users[level - 1]), QStringLiteral("pass-%1").arg(level)});
        return c;
    }
    QString part() const { return ServerRoles::databasePart(database.name()); }
};

}  // namespace

class ServerRolesTest : public QObject
{
    Q_OBJECT

private slots:
    // The rules of user names, the same for a file and a server: each refusal says what to change.
    void userNamesAreCheckedBeforeAnythingIsWritten_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("told");
        QTest::newRow("line break") << QStringLiteral("张\n三") << QStringLiteral("控制字符");
        QTest::newRow("tab") << QStringLiteral("张\t三") << QStringLiteral("控制字符");
        QTest::newRow("leading blank") << QStringLiteral(" 张三") << QStringLiteral("开头和结尾");
        QTest::newRow("trailing ideographic blank") << QStringLiteral("张三\u3000") << QStringLiteral("开头和结尾");
        QTest::newRow("blanks only") << QStringLiteral("   ") << QStringLiteral("不能为空");
        QTest::newRow("double quote") << QStringLiteral("a\"b") << QStringLiteral("引号");
        QTest::newRow("apostrophe") << QStringLiteral("o'neil") << QStringLiteral("引号");
        QTest::newRow("16 hanzi") << QString(16, QChar(0x5f20)) << QStringLiteral("太长");
        QTest::newRow("47 letters") << QString(47, QLatin1Char('a')) << QStringLiteral("太长");
        QTest::newRow("postgres") << QStringLiteral("Postgres") << QStringLiteral("保留");
        QTest::newRow("PUBLIC") << QStringLiteral("PUBLIC") << QStringLiteral("保留");
        QTest::newRow("pg_monitor") << QStringLiteral("pg_monitor") << QStringLiteral("保留");
        QTest::newRow("current_user") << QStringLiteral("current_user") << QStringLiteral("保留");
        QTest::newRow("fits: 15 hanzi") << QString(15, QChar(0x5f20)) << QString();
        QTest::newRow("fits: inner blank") << QStringLiteral("Zhang San") << QString();
    }
    void userNamesAreCheckedBeforeAnythingIsWritten()
    {
        QFETCH(QString, name);
        QFETCH(QString, told);
        const QString refusal = UserNames::refusal(name);
        if (told.isEmpty())
            QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
        else
            QVERIFY2(refusal.contains(told), qPrintable(refusal));
    }

    // Through libpq, as each level's role of office A with its password, every way out of the
    // database is refused by the server.
    void noLevelReachesBeyondItsDatabase()
    {
        PELLONAR_REQUIRE_SERVER();
        Office a;
        Office b;
        const QString keeper = ServerRoles::keeperRole(a.database.name());
        const QString verifier = QStringLiteral("SCRAM-SHA-256$4096:c2FsdHNhbHQ=$c3RvcmVka2V5:c2VydmVya2V5");
        for (int level = 1; level <= 3; ++level) {
            const QString self = quoted(a.database.role(a.users[level - 1]));
            const QString other = quoted(a.database.role(a.users[level % 3]));
            QStringList escapes = {
                QStringLiteral("GRANT pg_execute_server_program TO ") + self,
                QStringLiteral("GRANT pg_read_server_files TO ") + self,
                QStringLiteral("GRANT pg_write_server_files TO ") + self,
                QStringLiteral("GRANT pg_monitor TO ") + self,
                QStringLiteral("GRANT %1 TO %2").arg(quoted(keeper), self),
                QStringLiteral("CREATE ROLE intruder LOGIN"),
                QStringLiteral("ALTER ROLE %1 PASSWORD 'taken'").arg(other),
                QStringLiteral("ALTER ROLE %1 LOGIN").arg(quoted(keeper)),
                QStringLiteral("ALTER ROLE %1 CREATEROLE").arg(self),
                QStringLiteral("ALTER ROLE postgres PASSWORD 'taken'"),
                QStringLiteral("DROP ROLE %1").arg(other),
                QStringLiteral("COPY (SELECT 1) TO PROGRAM 'id'"),
                QStringLiteral("COPY \"tblUser\" FROM PROGRAM 'id'"),
                QStringLiteral("SET ROLE %1").arg(quoted(keeper)),
                QStringLiteral("SET ROLE %1").arg(other),
                QStringLiteral("SET ROLE postgres"),
                QStringLiteral("SET ROLE %1").arg(quoted(ServerRoles::groupRole(b.database.name(), 1))),
                QStringLiteral("CREATE TABLE public.mine (x int)"),
                QStringLiteral("UPDATE \"tblHistory\" SET \"用户\" = 'someone'"),
                QStringLiteral("DELETE FROM \"tblHistory\""),
                QStringLiteral("TRUNCATE \"tblHistory\""),
                QStringLiteral("ALTER TABLE \"tblHistory\" DISABLE TRIGGER ALL"),
            };
            if (level > 1)
                escapes << QStringLiteral("SELECT pellonar_users.create_user('闯入者', 1, '%1')").arg(verifier)
                        << QStringLiteral("SELECT pellonar_users.change_user('%1', '%1', 1, '%2')")
                               .arg(a.users[level - 1], verifier)
                        << QStringLiteral("SELECT pellonar_users.drop_user('%1')").arg(a.users[0]);
            const auto connection = a.as(level);
            for (const QString &statement : escapes) {
                QString message;
                refusalOf([&] { connection->exec(statement); }, &message);
                QVERIFY2(message != QLatin1String("nothing thrown"),
                         qPrintable(QStringLiteral("level %1 ran: %2").arg(level).arg(statement)));
            }
            // Office B's database takes no connection from office A's roles.
            PgConnection intoB;
            QVERIFY(refusalOf([&] {
                        intoB.open(b.database.uri(),
                                   {a.database.role(a.users[level - 1]), QStringLiteral("pass-%1").arg(level)});
                    })
                    != DbError::Kind::Other);
        }
        // Nor could they read or write its tables by another way: no right there names them.
        for (int level = 1; level <= 3; ++level)
            QCOMPARE(b.database.admin()
                         .exec(QStringLiteral("SELECT has_database_privilege($1, current_database(), 'CONNECT')"),
                               {a.database.role(a.users[level - 1])})
                         .value(0, 0),
                     QVariant(false));
        QCOMPARE(b.database.admin()
                     .exec(QStringLiteral("SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = "
                                          "c.relnamespace AND n.nspname = 'public' "
                                          "CROSS JOIN LATERAL aclexplode(c.relacl) a WHERE a.grantee <> c.relowner "
                                          "AND (a.grantee = 0 OR NOT starts_with(pg_get_userbyid(a.grantee), $1))"),
                           {b.part()})
                     .value(0, 0)
                     .toLongLong(),
                 qint64(0));
        // No login role of either office has any attribute beyond LOGIN, nor a built-in role.
        const PgResult excess = a.database.admin().exec(
            QStringLiteral("SELECT r.rolname FROM pg_roles r WHERE r.rolcanlogin AND r.rolname <> 'postgres' "
                           "AND (r.rolsuper OR r.rolcreaterole OR r.rolcreatedb OR r.rolreplication OR r.rolbypassrls "
                           "OR EXISTS (SELECT 1 FROM pg_auth_members m JOIN pg_roles g ON g.oid = m.roleid "
                           "WHERE m.member = r.oid AND g.rolname LIKE 'pg\\_%')) "
                           "AND (starts_with(r.rolname, $1) OR starts_with(r.rolname, $2))"),
            {a.part(), b.part()});
        QCOMPARE(excess.rowCount(), 0);
        QCOMPARE(
            a.database.admin().exec(QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = 'intruder'")).rowCount(), 0);
        // The keeper, the one role with CREATEROLE, has no member and cannot log in.
        QCOMPARE(a.database.admin()
                     .exec(QStringLiteral("SELECT count(*) FROM pg_auth_members m JOIN pg_roles k ON k.oid = m.roleid "
                                          "WHERE k.rolname = $1"),
                           {keeper})
                     .value(0, 0)
                     .toLongLong(),
                 qint64(0));
        QCOMPARE(a.database.admin()
                     .exec(QStringLiteral("SELECT rolcanlogin FROM pg_roles WHERE rolname = $1"), {keeper})
                     .value(0, 0),
                 QVariant(false));
        QString output, errors;
        QTextStream out(&output), err(&errors);
        QVERIFY2(Admin::CheckDatabase(a.database.uri(), out, err) == 0, qPrintable(errors));
    }

    // The waiting limits (tblSystem) are written by a super administrator alone: psql, run as
    // the login role of each level with its password, is refused an update and an insert
    // below level 1, and level 1's are written.
    void onlyASuperAdministratorWritesTheWaitLimits()
    {
        PELLONAR_REQUIRE_SERVER();
        Office a;
        a.database.admin().exec(
            QStringLiteral("INSERT INTO \"tblSystem\" (\"Name\", \"Value\") VALUES ('WaitLimitDays1', '30')"));
        const auto psql = [&](int level, const QString &statement) {
            QProcess process;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("PGPASSWORD"), QStringLiteral("pass-%1").arg(level));
            process.setProcessEnvironment(environment);
            process.start(QStringLiteral("psql"),
                          {QStringLiteral("-X"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                           QStringLiteral("-d"), a.database.uri(a.database.role(a.users[level - 1])),
                           QStringLiteral("-c"), statement});
            process.waitForFinished(30000);
            return qMakePair(process.exitCode(), QString::fromUtf8(process.readAllStandardError()));
        };
        const QString update =
            QStringLiteral("UPDATE \"tblSystem\" SET \"Value\" = '%1' WHERE \"Name\" = 'WaitLimitDays1'");
        const QString insert =
            QStringLiteral("INSERT INTO \"tblSystem\" (\"Name\", \"Value\") VALUES ('WaitLimitDays%1', '5')");
        for (int level : {2, 3}) {
            for (const QString &statement : {update.arg(level), insert.arg(level)}) {
                const auto [status, errors] = psql(level, statement);
                QVERIFY2(status != 0 && errors.contains(QStringLiteral("permission denied")),
                         qPrintable(QStringLiteral("level %1: %2 → %3").arg(level).arg(statement, errors)));
            }
        }
        QCOMPARE(psql(1, update.arg(90)).first, 0);
        QCOMPARE(psql(1, insert.arg(2)).first, 0);
        const PgResult limits = a.database.admin().exec(
            QStringLiteral("SELECT \"Name\" || '=' || \"Value\" FROM \"tblSystem\" WHERE \"Name\" LIKE 'WaitLimit%' "
                           "ORDER BY \"Name\""));
        QStringList written;
        for (int r = 0; r < limits.rowCount(); ++r)
            written << limits.value(r, 0).toString();
        QCOMPARE(written, (QStringList{"WaitLimitDays1=90", "WaitLimitDays2=5"}));
    }

    // A super administrator's functions refuse names the server keeps or that no one can
    // type, a password in clear text, and a role the program did not make for this database.
    void userAdministrationFunctionsTakeOnlyTheirOwnRoles()
    {
        PELLONAR_REQUIRE_SERVER();
        Office a;
        const auto chief = a.as(1);
        for (const QString &name : {QStringLiteral("postgres"), QStringLiteral("PUBLIC"), QStringLiteral("pg_monitor"),
                                    QStringLiteral("a\"b"), QStringLiteral("张\n三"), QString(47, QLatin1Char('x'))}) {
            QString message;
            QCOMPARE(refusalOf([&] { ServerRoles::createUser(*chief, name, 3, QStringLiteral("p")); }, &message),
                     DbError::Kind::Constraint);
            // The server itself refuses it too, in the same words, whoever calls it.
            const QString verifier =
                QString::fromUtf8(chief->encryptPassword(QStringLiteral("x"), QStringLiteral("p")));
            QString serverMessage;
            QCOMPARE(
                refusalOf(
                    [&] {
                        chief->exec(QStringLiteral("SELECT pellonar_users.create_user($1, 3, $2)"), {name, verifier});
                    },
                    &serverMessage),
                DbError::Kind::Constraint);
            QCOMPARE(serverMessage, message);
        }
        QCOMPARE(refusalOf([&] {
                     chief->exec(QStringLiteral("SELECT pellonar_users.create_user('新人', 3, 'clear-text')"));
                 }),
                 DbError::Kind::Constraint);
        QCOMPARE(refusalOf([&] { ServerRoles::createUser(*chief, QStringLiteral("新人"), 4, QStringLiteral("p")); }),
                 DbError::Kind::Constraint);

        // A role of that name the server had before (another application's account), with a
        // user row of the same name brought by a copy: its password stays its own.
        const QString victim = testUserName(QStringLiteral("外来"), a.database.uri());
        a.database.admin().exec(
            QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD 'its-own'").arg(quoted(a.database.role(victim))));
        a.database.admin().exec(QStringLiteral("INSERT INTO \"tblUser\" (\"UserName\", \"UserLevel\") VALUES ($1, 3)"),
                                {victim});
        const auto itsPassword = [&] {
            return a.database.admin()
                .exec(QStringLiteral("SELECT rolpassword FROM pg_authid WHERE rolname = $1"), {a.database.role(victim)})
                .value(0, 0)
                .toString();
        };
        const QString before = itsPassword();
        QCOMPARE(ServerRoles::roleState(*chief, victim), ServerRoles::RoleState::Foreign);
        for (const auto &takeOver : std::vector<std::function<void()>>{
                 [&] { ServerRoles::changeUser(*chief, victim, victim, 1, QStringLiteral("mine")); },
                 [&] { ServerRoles::createUser(*chief, victim, 1, QStringLiteral("mine")); },
                 [&] { ServerRoles::dropUser(*chief, victim); },
                 [&] { ServerRoles::changeUser(*chief, a.users[2], victim, 3, QString()); }}) {
            QString message;
            QCOMPARE(refusalOf(takeOver, &message), DbError::Kind::Constraint);
            QVERIFY2(message.contains(a.database.role(victim)) && message.contains(QStringLiteral("不是本系统")),
                     qPrintable(message));
        }
        QCOMPARE(itsPassword(), before);
        QCOMPARE(a.database.admin()
                     .exec(QStringLiteral("SELECT count(*) FROM pg_auth_members m JOIN pg_roles r ON r.oid = m.member "
                                          "WHERE r.rolname = $1"),
                           {a.database.role(victim)})
                     .value(0, 0)
                     .toLongLong(),
                 qint64(0));
    }

    // The same name in two offices on one cluster: two roles, each with its own password.
    void theSameNameIsAUserOfTwoOffices()
    {
        PELLONAR_REQUIRE_SERVER();
        ServerDatabase a;
        ServerDatabase b;
        a.createSchema();
        b.createSchema();
        const QString name = QStringLiteral("张三");
        ServerRoles::createUser(a.admin(), name, 1, QStringLiteral("a-pass"));
        ServerRoles::createUser(b.admin(), name, 3, QStringLiteral("b-pass"));
        QVERIFY(a.role(name) != b.role(name));
        struct Login {
            ServerDatabase *database;
            QString password;
            bool works;
        };
        for (const Login &login :
             {Login{&a, QStringLiteral("a-pass"), true}, Login{&b, QStringLiteral("b-pass"), true},
              Login{&a, QStringLiteral("b-pass"), false}, Login{&b, QStringLiteral("a-pass"), false}}) {
            PgConnection c;
            const bool opened = refusalOf([&] {
                                    c.open(login.database->uri(), {login.database->role(name), login.password});
                                })
                == DbError::Kind::Other;
            QCOMPARE(opened, login.works);
            if (opened)
                QCOMPARE(c.exec(QStringLiteral("SELECT current_database()")).value(0, 0).toString(),
                         login.database->name());
        }
    }

    // Whatever a workstation sends, a user's history row names that user at the server's day
    // and time; the owner's rows (a copy bringing old history) keep theirs.
    void historyIsWrittenByTheServer()
    {
        PELLONAR_REQUIRE_SERVER();
        Office a;
        const QString insert = QStringLiteral("INSERT INTO \"tblHistory\" (\"日期\", \"时间\", \"用户\", \"操作\") "
                                              "VALUES ('2001-02-03', '2001-02-03 04:05:06', $1, $2) "
                                              "RETURNING \"日期\", \"时间\", \"用户\"");
        for (int level = 1; level <= 2; ++level) {
            const auto c = a.as(level);
            c->exec(QStringLiteral("SET TimeZone = 'Pacific/Kiritimati'"));
            const PgResult row = c->exec(insert, {a.users[(level) % 3], QStringLiteral("伪造")});
            const QString today =
                a.database.admin().exec(QStringLiteral("SELECT current_date::text")).value(0, 0).toString();
            QCOMPARE(row.value(0, 0).toString(), today);
            QVERIFY2(row.value(0, 1).toString().startsWith(today), qPrintable(row.value(0, 1).toString()));
            QCOMPARE(row.value(0, 2).toString(), a.users[level - 1]);
        }
        QVERIFY(refusalOf([&] {
                    a.as(3)->exec(insert, {a.users[0], QStringLiteral("伪造")});
                })
                != DbError::Kind::Other);
        const PgResult kept = a.database.admin().exec(insert, {QStringLiteral("旧系统"), QStringLiteral("复制")});
        QCOMPARE(kept.value(0, 0).toString(), QStringLiteral("2001-02-03"));
        QCOMPARE(kept.value(0, 2).toString(), QStringLiteral("旧系统"));
    }

    // Every level records its own activity through the database's function, under its own
    // name and the server's day, of the fixed kinds only; the history takes no other row from
    // an ordinary user, and no argument names another user or a table's row.
    void activityIsRecordedUnderTheCallersOwnName()
    {
        PELLONAR_REQUIRE_SERVER();
        Office a;
        const QString today =
            a.database.admin().exec(QStringLiteral("SELECT current_date::text")).value(0, 0).toString();
        for (int level = 1; level <= 3; ++level) {
            // As the program records it: the name it gives is not the one written.
            PgEngine engine;
            engine.setLogin(a.users[level - 1], QStringLiteral("pass-%1").arg(level));
            engine.open(a.database.uri());
            History::RecordEvent(engine, QStringLiteral("导出为 CSV"),
                                 QStringLiteral("工作站 甲:3 条记录导出到“名单.csv”"), a.users[level % 3]);
            const PgResult row = a.database.admin().exec(QStringLiteral(
                "SELECT \"用户\", \"操作\", \"说明\", \"日期\"::text, \"表\", \"记录ID\" FROM \"tblHistory\" "
                "ORDER BY \"ID\" DESC LIMIT 1"));
            QCOMPARE(row.value(0, 0).toString(), a.users[level - 1]);
            QCOMPARE(row.value(0, 1).toString(), QStringLiteral("导出为 CSV"));
            QCOMPARE(row.value(0, 2).toString(), QStringLiteral("工作站 甲:3 条记录导出到“名单.csv”"));
            QCOMPARE(row.value(0, 3).toString(), today);
            QVERIFY(row.value(0, 4).isNull() && row.value(0, 5).isNull());
        }
        const qint64 rows =
            a.database.admin().exec(QStringLiteral("SELECT count(*) FROM \"tblHistory\"")).value(0, 0).toLongLong();
        const auto reader = a.as(3);
        const QStringList refused = {
            // a kind of row that tells of a change, or none at all
            QStringLiteral("SELECT public.pellonar_record_activity('删除', 'x')"),
            QStringLiteral("SELECT public.pellonar_record_activity('恢复数据库', 'x')"),
            QStringLiteral("SELECT public.pellonar_record_activity(NULL, 'x')"),
            // another user's name, a table and a row: the function takes none of them
            QStringLiteral("SELECT public.pellonar_record_activity('登录', 'x', '%1')").arg(a.users[0]),
            QStringLiteral("INSERT INTO \"tblHistory\" (\"用户\", \"操作\") VALUES ('%1', '登录')").arg(a.users[0]),
            QStringLiteral("SET SESSION AUTHORIZATION %1").arg(quoted(a.database.role(a.users[0]))),
            QStringLiteral("CREATE OR REPLACE FUNCTION public.pellonar_record_activity(kind text, description text) "
                           "RETURNS void LANGUAGE sql AS 'SELECT 1'"),
        };
        for (const QString &statement : refused) {
            QString message;
            refusalOf([&] { reader->exec(statement); }, &message);
            QVERIFY2(message != QLatin1String("nothing thrown"), qPrintable(statement));
        }
        QCOMPARE(
            a.database.admin().exec(QStringLiteral("SELECT count(*) FROM \"tblHistory\"")).value(0, 0).toLongLong(),
            rows);
    }

    // While the damage mark stands no role writes any table, the owner's included, whatever
    // client it uses; a user of any level leaves the mark, and only the mark's own row may be
    // written and removed.
    void damageMarkStopsEveryRoleWriting()
    {
        PELLONAR_REQUIRE_SERVER();
        Office a;
        PgConnection &owner = a.database.admin();
        owner.exec(QStringLiteral("INSERT INTO \"tblCity\" (\"City\") VALUES ('某地')"));
        // An ordinary user may not write tblSystem, yet leaves the mark through the function.
        QVERIFY(refusalOf([&] {
                    a.as(3)->exec(
                        QStringLiteral("INSERT INTO \"tblSystem\" (\"Name\", \"Value\") VALUES ('DamageFound', 'x')"));
                })
                != DbError::Kind::Other);
        a.as(3)->exec(QStringLiteral("SELECT public.pellonar_mark_damaged($1)"), {QStringLiteral("第 7 页读不出")});
        a.as(2)->exec(QStringLiteral("SELECT public.pellonar_mark_damaged('again')"));  // the first mark stays
        const QStringList writes = {
            QStringLiteral("INSERT INTO \"tblCity\" (\"City\") VALUES ('另一地')"),
            QStringLiteral("UPDATE \"tblCity\" SET \"City\" = '改了' WHERE \"City\" = '某地'"),
            QStringLiteral("DELETE FROM \"tblCity\""),
            QStringLiteral("TRUNCATE \"tblCity\""),
            QStringLiteral("INSERT INTO \"tblHistory\" (\"操作\") VALUES ('新增')"),
            QStringLiteral("SELECT public.pellonar_record_activity('登录', '')"),
            QStringLiteral("INSERT INTO \"tblSystem\" (\"Name\", \"Value\") VALUES ('WaitLimitDays1', '9')"),
            QStringLiteral("UPDATE \"tblSystem\" SET \"Name\" = 'Other' WHERE \"Name\" = 'DamageFound'"),
            QStringLiteral("TRUNCATE \"tblSystem\""),
        };
        const auto chief = a.as(1);
        const auto clerk = a.as(2);
        for (PgConnection *c : {&owner, chief.get(), clerk.get()}) {
            for (const QString &statement : writes) {
                // beyond the level's rights anyway
                if ((c != &owner && statement.startsWith(QLatin1String("TRUNCATE")))
                    || (c == clerk.get() && statement.contains(QLatin1String("tblSystem"))))
                    continue;
                QString message;
                const DbError::Kind kind = refusalOf([&] { c->exec(statement); }, &message);
                QVERIFY2(kind == DbError::Kind::Damaged, qPrintable(statement + QStringLiteral(": ") + message));
                QVERIFY2(message.contains(QStringLiteral("第 7 页读不出"))
                             && message.contains(QStringLiteral("没有保存")),
                         qPrintable(message));
            }
        }
        // A super administrator cannot take the guard away.
        QVERIFY(refusalOf([&] { chief->exec(QStringLiteral("ALTER TABLE \"tblCity\" DISABLE TRIGGER ALL")); })
                != DbError::Kind::Other);
        QCOMPARE(owner.exec(QStringLiteral("SELECT count(*) FROM \"tblCity\" WHERE \"City\" = '某地'"))
                     .value(0, 0)
                     .toLongLong(),
                 qint64(1));
        // Removing the mark (what check does on a sound database) lets them write again.
        owner.exec(QStringLiteral("DELETE FROM \"tblSystem\" WHERE \"Name\" = 'DamageFound'"));
        clerk->exec(QStringLiteral("DELETE FROM \"tblCity\" WHERE \"City\" = '某地'"));
        QCOMPARE(owner.exec(QStringLiteral("SELECT count(*) FROM \"tblCity\" WHERE \"City\" = '某地'"))
                     .value(0, 0)
                     .toLongLong(),
                 qint64(0));
    }

    // check names every role of the database with more than its level needs.
    void checkReportsRolesWithMoreRightsThanTheirLevel()
    {
        PELLONAR_REQUIRE_SERVER();
        Office a;
        PgConnection &owner = a.database.admin();
        const QString reader = quoted(a.database.role(a.users[2]));
        owner.exec(QStringLiteral("ALTER ROLE %1 CREATEDB").arg(reader));
        owner.exec(QStringLiteral("GRANT pg_monitor TO %1").arg(reader));
        owner.exec(QStringLiteral("GRANT %1 TO %2").arg(quoted(ServerRoles::groupRole(a.database.name(), 1)), reader));
        owner.exec(QStringLiteral("GRANT DELETE ON \"专家表\" TO %1").arg(reader));
        QString output, errors;
        QTextStream out(&output), err(&errors);
        QCOMPARE(Admin::CheckDatabase(a.database.uri(), out, err), 1);
        QVERIFY2(output.contains(QStringLiteral("第 %1 版").arg(kCurrentSchemaVersion)), qPrintable(output));
        for (const QString &told : {QStringLiteral("CREATEDB"), QStringLiteral("pg_monitor"),
                                    QStringLiteral("是第 3 级,角色却在"), QStringLiteral("专家表 的 DELETE")})
            QVERIFY2(errors.contains(told), qPrintable(errors));
    }

    // A server database of the earlier scheme (the cluster's three groups, a super
    // administrator with CREATEROLE) moves to its own roles: its users keep their passwords.
    void upgradeMovesADatabaseToItsOwnRoles()
    {
        PELLONAR_REQUIRE_SERVER();
        ServerDatabase old;
        for (const QString &statement : PostgresSqlWriter().createSchema())
            old.admin().exec(statement);
        PgConnection &owner = old.admin();
        // What later versions added: the certificate numbers' index (5), the day of a stage (6).
        owner.execScript(QStringLiteral("DROP INDEX \"基本情况表_编号\"; DROP INDEX \"tblHistory_表_日期\"; "
                                        "DROP INDEX \"tblHistory_阶段\"; "
                                        "ALTER TABLE \"基本情况表\" DROP COLUMN \"StateSince\""));
        owner.exec(QStringLiteral("COMMENT ON TABLE \"tblSystem\" IS 'Pellonar schema version 3'"));
        const QString chief = testUserName(QStringLiteral("Chief"), old.uri());
        const QString clerk = testUserName(QStringLiteral("办事员"), old.uri());
        owner.execScript(QStringLiteral(
            "DO $$ BEGIN CREATE ROLE pellonar_super_administrators NOLOGIN CREATEROLE; "
            "EXCEPTION WHEN duplicate_object THEN NULL; END $$; "
            "DO $$ BEGIN CREATE ROLE pellonar_ordinary_users NOLOGIN; EXCEPTION WHEN duplicate_object THEN NULL; END "
            "$$; "
            "GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO pellonar_super_administrators; "
            "GRANT SELECT ON ALL TABLES IN SCHEMA public TO pellonar_ordinary_users"));
        owner.exec(QStringLiteral("CREATE ROLE %1 LOGIN CREATEROLE PASSWORD %2 IN ROLE pellonar_super_administrators")
                       .arg(quoted(chief.toLower()),
                            owner.literal(QString::fromUtf8(owner.encryptPassword(chief, QStringLiteral("c-pass"))))));
        owner.exec(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD %2 IN ROLE pellonar_ordinary_users")
                       .arg(quoted(clerk),
                            owner.literal(QString::fromUtf8(owner.encryptPassword(clerk, QStringLiteral("k-pass"))))));
        owner.exec(QStringLiteral("INSERT INTO \"tblUser\" (\"UserName\", \"UserLevel\") VALUES ($1, 1), ($2, 3)"),
                   {chief, clerk});

        QString output, errors;
        QTextStream out(&output), err(&errors);
        QCOMPARE(Admin::CheckDatabase(old.uri(), out, err), 1);
        QVERIFY2(errors.contains(QStringLiteral("CREATEROLE")) && errors.contains(QStringLiteral("upgrade")),
                 qPrintable(errors));
        QTemporaryDir folder;
        const QString here = QDir::currentPath();
        QDir::setCurrent(folder.path());
        errors.clear();
        const int status = Admin::UpgradeDatabase(old.uri(), out, err);
        QDir::setCurrent(here);
        QVERIFY2(status == 0, qPrintable(errors));
        QCOMPARE(QDir(folder.path()).entryList({QStringLiteral("*.dump")}).size(), 1);
        for (const QString &gone : {chief.toLower(), clerk})
            QCOMPARE(owner.exec(QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = $1"), {gone}).rowCount(), 0);
        PgConnection asChief;
        asChief.open(old.uri(), {old.role(chief), QStringLiteral("c-pass")});
        QCOMPARE(
            asChief.exec(QStringLiteral("SELECT rolcreaterole FROM pg_roles WHERE rolname = current_user")).value(0, 0),
            QVariant(false));
        // The chief administers users through the database's functions now.
        const QString newcomer = testUserName(QStringLiteral("新人"), old.uri());
        ServerRoles::createUser(asChief, newcomer, 2, QStringLiteral("n-pass"));
        PgConnection asClerk;
        asClerk.open(old.uri(), {old.role(clerk), QStringLiteral("k-pass")});
        QVERIFY(refusalOf([&] { asClerk.exec(QStringLiteral("DELETE FROM \"专家表\"")); }) != DbError::Kind::Other);
        errors.clear();
        QVERIFY2(Admin::CheckDatabase(old.uri(), out, err) == 0, qPrintable(errors));
        // The later steps ran too: the certificate numbers are kept apart, the companies have
        // their day at their stage.
        QCOMPARE(owner.exec(QStringLiteral("SELECT 1 FROM pg_indexes WHERE indexname = '基本情况表_编号'")).rowCount(),
                 1);
        QCOMPARE(owner.exec(QStringLiteral("SELECT 1 FROM pg_indexes WHERE indexname = '基本情况表_阶段'")).rowCount(),
                 1);
        QCOMPARE(Admin::UpgradeDatabase(old.uri(), out, err), 0);
        QVERIFY2(output.contains(QStringLiteral("不需要升级")), qPrintable(output));
    }

    // A file's users whose names a server cannot take come across with a note naming each;
    // none of them gets a role, whatever a super administrator types.
    void copiedUsersWithNamesAServerCannotTakeAreNamed()
    {
        PELLONAR_REQUIRE_SERVER();
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("Data.mdb"));
        CreateDatabaseFile(file);
        {
            SqliteEngine engine;
            engine.open(file);
            for (const QString &name : {QStringLiteral("pg_monitor"), QStringLiteral("张\n三"), QStringLiteral("李四")})
                engine.execute(QStringLiteral("INSERT INTO tblUser (UserName, Password, UserLevel) VALUES (?, 'h', 3)"),
                               {name});
        }
        ServerDatabase server;
        server.admin().close();
        QString output, errors;
        QTextStream out(&output), err(&errors);
        QVERIFY2(Admin::CopyDatabase(file, server.uri(), out, err) == 0, qPrintable(errors));
        QVERIFY2(output.contains(QStringLiteral("用户“pg_monitor”的名字不合规则")), qPrintable(output));
        QVERIFY2(output.contains(QStringLiteral("用户“张\n三”的名字不合规则")), qPrintable(output));
        QVERIFY2(!output.contains(QStringLiteral("用户“李四”的名字")), qPrintable(output));
        PgConnection owner;
        owner.open(server.uri());
        QCOMPARE(refusalOf([&] {
                     ServerRoles::changeUser(owner, QStringLiteral("pg_monitor"), QStringLiteral("pg_monitor"), 3,
                                             QStringLiteral("p"));
                 }),
                 DbError::Kind::Constraint);
        ServerRoles::changeUser(owner, QStringLiteral("李四"), QStringLiteral("李四"), 3, QStringLiteral("p"));
        QCOMPARE(ServerRoles::roleState(owner, QStringLiteral("李四")), ServerRoles::RoleState::Ours);
    }
};

PELLONAR_TEST(ServerRolesTest)
#include "ServerRolesTest.moc"
