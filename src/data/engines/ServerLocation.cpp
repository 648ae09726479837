/*
 * Reads PostgreSQL connection URIs with libpq's own parser, without opening a connection. Both
 * public functions go through parse, which throws for a URI libpq rejects, and then look up one
 * keyword among the parsed options.
 */
#include "engines/ServerLocation.h"

#include "engines/DbError.h"

#include <libpq-fe.h>

#include <memory>

namespace ServerLocation {

namespace {

struct OptionsDeleter {
    void operator()(PQconninfoOption *options) const { PQconninfoFree(options); }
};
using Options = std::unique_ptr<PQconninfoOption, OptionsDeleter>;

Options parse(const QString &uri)
{
    char *error = nullptr;
    Options options(PQconninfoParse(uri.toUtf8().constData(), &error));
    if (!options) {
        // libpq allocated the message, so it is copied here and freed before the throw.
        const QString detail = error ? QString::fromUtf8(error).trimmed() : QString();
        PQfreemem(error);
        throw DbError(DbError::Kind::NotConnected,
                      QStringLiteral("数据库服务器的连接地址无法识别(%1)。"
                                     "地址的写法如 postgresql://服务器/pellonar。")
                          .arg(detail));
    }
    return options;
}

QString option(const Options &options, const char *keyword)
{
    // An entry with a null keyword ends the array.
    for (PQconninfoOption *o = options.get(); o->keyword; ++o)
        if (qstrcmp(o->keyword, keyword) == 0)
            return o->val ? QString::fromUtf8(o->val) : QString();
    return QString();
}

}  // namespace

void requireUsableUri(const QString &uri)
{
    const Options options = parse(uri);
    // libpq files user:password@ and ?password= under this one keyword, so both forms are refused.
    if (!option(options, "password").isEmpty())
        throw DbError(DbError::Kind::NotConnected,
                      QStringLiteral("数据库服务器的连接地址中不能写密码:地址会写进设置文件,也会显示在提示中。"
                                     "请去掉地址中的密码,登录时输入它,或写进 libpq 的密码文件(~/.pgpass)。"));
}

QString databaseName(const QString &uri)
{
    return option(parse(uri), "dbname");
}

}  // namespace ServerLocation
