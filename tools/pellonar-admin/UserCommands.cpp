/*
 * Makes super administrators and resets passwords, in a database file or on a database server. A
 * file keeps the password's hash in tblUser, while on a server the password belongs to the user's
 * role, so the work splits by location. For --admin the steps run in order: AdministratorNamed
 * reads the option, PasswordForNewAdministrator checks the name and reads the password without
 * writing, and MakeAdministrator writes. ResetPassword works on its own through a session and
 * turns a DbError raised after connecting into status 1; the other functions let it pass to their
 * caller.
 */
#include "UserCommands.h"

#include "CommandLine.h"
#include "PasswordInput.h"

#include "engines/DbEngine.h"
#include "engines/DbError.h"
#include "engines/DbTransaction.h"
#include "engines/Engines.h"
#include "engines/PgEngine.h"
#include "engines/RowStore.h"
#include "engines/ServerLocation.h"
#include "engines/ServerRoles.h"
#include "engines/UserNames.h"
#include "engines/SqlWriter.h"
#include "queries/UserQueries.h"
#include "records/Recordset.h"
#include "records/clsCurrentDb.h"
#include "engines/SchemaCheck.h"
#include "schema/Schema.h"
#include "upkeep/DatabaseCreation.h"
#include "upkeep/SchemaUpgrade.h"
#include "settings/Passwords.h"

#include <memory>

namespace Admin {

void CreateServerAdministrator(const QString &location, const QString &name, const QString &password)
{
    if (!IsServerLocation(location))
        throw DbError(DbError::Kind::NotConnected,
                      QStringLiteral("--admin 只用于数据库服务器:数据库文件的第一位超级管理员在第一次登录时建立。"));
    UserNames::require(name);
    PgEngine engine;
    engine.open(location);
    RequireCurrentSchemaVersion(engine, location);
    // createUser below runs on this same engine's connection, and commit comes last, so neither
    // the row nor the role is kept without the other.
    DbTransaction transaction(engine);
    RowStore existing;
    engine.query(QStringLiteral("SELECT \"ID\" FROM \"tblUser\" WHERE \"UserName\" = $1"), {name}, existing);
    // A user who already has a row is raised to level 1 and keeps the row's ID; only an unknown
    // name gets a new row.
    if (existing.rowCount() == 0)
        InsertReturningKey(engine, QStringLiteral("tblUser"),
                           {QStringLiteral("UserName"), QStringLiteral("Password"), QStringLiteral("UserLevel"),
                            QStringLiteral("UserID")},
                           {name, QString(), 1, 1}, QStringLiteral("ID"));
    else
        engine.execute(QStringLiteral("UPDATE \"tblUser\" SET \"UserLevel\" = 1, \"UserID\" = 1, \"Password\" = '' "
                                      "WHERE \"UserName\" = $1"),
                       {name});
    ServerRoles::createUser(engine.connection(), name, 1, password);
    transaction.commit();
}

void RequireFreeServerLogin(const QString &location, const QString &name)
{
    UserNames::require(name);
    PgEngine engine;
    engine.open(location);
    // The role's name is built from the database's name and the user's. pg_roles lists the roles
    // of the whole server, so a role can turn up here even when tblUser has no such user.
    const QString role = ServerRoles::roleName(ServerLocation::databaseName(location), name);
    if (engine.connection().exec(QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = $1"), {role}).rowCount() > 0)
        throw DbError(DbError::Kind::Constraint,
                      QStringLiteral("数据库服务器上已经有角色“%1”(用户“%2”在这个数据库中的登录角色):"
                                     "请换一个用户名,或请服务器的管理员先处理这个角色。数据库未改变。")
                          .arg(role, name));
}

void SetFileAdministrator(const QString &path, const QString &name, const QString &password)
{
    if (IsServerLocation(path))
        throw DbError(DbError::Kind::NotConnected,
                      QStringLiteral("数据库服务器上的超级管理员是服务器的用户:请用 create 或 copy 的 --admin。"));
    UserNames::require(name);
    if (password.isEmpty())
        throw DbError(DbError::Kind::Constraint, QStringLiteral("密码不能为空!"));
    // Hashed before the database is opened. An empty result means that hashing failed, and storing
    // it would leave the user without a usable hash.
    const QString hash = Passwords::Hash(password);
    if (hash.isEmpty())
        throw DbError(DbError::Kind::Other, QStringLiteral("无法计算密码的散列值(内存不足)。"));
    const std::unique_ptr<DbEngine> engine = MakeEngineFor(path);
    engine->open(path);
    RequireCurrentSchemaVersion(*engine, path);
    const SqlWriter &sql = engine->sql();
    DbTransaction transaction(*engine);
    // The update itself tells whether the user exists: zero changed rows lead to the insert. The
    // values follow the statement's order, the two set columns first and the name to match last.
    // An existing row keeps its UserID.
    const qint64 changed = engine->execute(sql.updateWhere(QStringLiteral("tblUser"),
                                                           {QStringLiteral("Password"), QStringLiteral("UserLevel")},
                                                           QStringLiteral("UserName")),
                                           {hash, 1, name});
    if (changed == 0)
        InsertReturningKey(*engine, QStringLiteral("tblUser"),
                           {QStringLiteral("UserName"), QStringLiteral("Password"), QStringLiteral("UserLevel"),
                            QStringLiteral("UserID")},
                           {name, hash, 1, 1}, QStringLiteral("ID"));
    transaction.commit();
}

int ResetPassword(const QString &path, const QString &user, const std::function<std::optional<QString>()> &newPassword,
                  QTextStream &out, QTextStream &err)
{
    // Returns 1 so that a caller can report and leave in one statement.
    const auto fail = [&err](const QString &message) {
        err << message << '\n';
        err.flush();
        return 1;
    };
    const std::unique_ptr<clsCurrentDb> session = ConnectSession(path);
    // On a server the password is the user's role's, set by the URI's user (the database's
    // owner or a super administrator) through the database's user administration functions.
    const bool onServer = session->ChecksLogins();
    if (onServer)
        session->ConnectAs(QString(), QString());
    try {
        // The name is bound as a value, as at login.
        const RecordsetPtr users = session->OpenRecordset(UserQueries::named(), {user});
        // Checked before `newPassword` is called, so nobody is asked to type a password for a user
        // who is not there.
        if (users->RecordCount() == 0)
            return fail(QStringLiteral("没有用户“%1”,密码未改变。").arg(user));
        std::optional<QString> password = newPassword();
        // No message is added here; the callback that resetPassword passes holds `err` itself.
        if (!password)
            return 1;
        if (password->isEmpty())
            return fail(QStringLiteral("密码不能为空,密码未改变。"));
        if (onServer) {
            users->MoveFirst();
            // The stored spelling is used from here on, as `user` may differ from it in letter
            // case. The level is passed on as it stands, so only the password changes.
            const QString storedName = users->Fields(QStringLiteral("UserName")).toString();
            session->Engine().changeLogin(storedName, users->Fields(QStringLiteral("UserLevel")).toInt(), *password);
            Passwords::Wipe(*password);
            out << QStringLiteral("已重设用户“%1”的密码。\n").arg(storedName);
            out.flush();
            return 0;
        }
        const QString hash = Passwords::Hash(*password);
        // Wiped before the hash is checked, so the plain text is gone on the failing path too.
        Passwords::Wipe(*password);
        if (hash.isEmpty())
            return fail(QStringLiteral("无法计算密码的散列值(内存不足),密码未改变。"));
        users->MoveFirst();
        // Read before the loop, which leaves the cursor past the last row.
        const QString storedName = users->Fields(QStringLiteral("UserName")).toString();
        // A name matched without regard to letter case can find several rows, and each gets the
        // same hash.
        for (; !users->Eof(); users->MoveNext()) {
            users->Collect(QStringLiteral("Password"), hash);
            users->Update();
        }
        out << QStringLiteral("已重设用户“%1”的密码。\n").arg(storedName);
        out.flush();
        return 0;
    } catch (const DbError &error) {
        return fail(error.message());
    }
}

QString AdministratorNamed(const Invocation &call, const QString &location, const QString &fileRefusal)
{
    const QString option = QStringLiteral("admin");
    if (!call.isSet(option))
        return QString();
    // An empty `fileRefusal` means that the calling command accepts --admin for files as well.
    if (!fileRefusal.isEmpty() && !IsServerLocation(location))
        throw UsageError{fileRefusal};
    const QString admin = call.value(option);
    // An empty result tells the caller that --admin was not given, so a blank name has to be
    // refused, not returned. Trimming serves this test only; the name is returned as typed.
    if (admin.trimmed().isEmpty())
        throw UsageError{QStringLiteral("--admin 需要用户名。")};
    return admin;
}

std::optional<QString> PasswordForNewAdministrator(const QString &location, const QString &name, QTextStream &err)
{
    // A bad name or a role already taken throws before the user is asked to type anything.
    UserNames::require(name);
    if (IsServerLocation(location))
        RequireFreeServerLogin(location, name);
    std::optional<QString> password = ReadNewPassword(err);
    if (password && password->isEmpty()) {
        err << QStringLiteral("密码不能为空。\n");
        // An empty password is turned into none, so callers have one case to test and both
        // messages are printed.
        password.reset();
    }
    if (!password)
        err << QStringLiteral("没有输入密码,没有建立超级管理员,数据库未改变。\n");
    return password;
}

int MakeAdministrator(const QString &location, const QString &name, QString &password, QTextStream &out)
{
    if (IsServerLocation(location))
        CreateServerAdministrator(location, name, password);
    else
        SetFileAdministrator(location, name, password);
    // `password` is the caller's own string, taken by reference, so this clears it there too. A
    // DbError from either branch skips the lines below, so the success message is never printed
    // for a failed attempt.
    Passwords::Wipe(password);
    out << QStringLiteral("已建立超级管理员 %1\n").arg(name);
    return 0;
}

namespace Commands {

int resetPassword(const Invocation &call, QTextStream &out, QTextStream &err)
{
    // The prompt is passed as a function so that ResetPassword can put it off until the user is
    // found.
    return ResetPassword(
        call.argument(QStringLiteral("PATH")), call.argument(QStringLiteral("USER")),
        [&err] { return ReadNewPassword(err); }, out, err);
}

}  // namespace Commands

}  // namespace Admin
