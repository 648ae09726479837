/*
 * Checks a proposed user name against a fixed sequence of rules and returns the message for the
 * first one it breaks, or an empty string. The single check in refusal serves both other entry
 * points: problems turns refusals into report lines for a list of names, while require throws on
 * one name. Nothing is kept between calls.
 */
#include "engines/UserNames.h"

#include "engines/DbError.h"

#include <QStringList>

namespace UserNames {

namespace {

bool isControl(QChar c)
{
    // The line and paragraph separators U+2028 and U+2029 are not in the control category, so they
    // are named here.
    return c.category() == QChar::Other_Control || c == QChar(0x2028) || c == QChar(0x2029);
}

bool isBlank(QChar c)
{
    return c.isSpace() || c == QChar(0x3000);
}

// The names the server keeps: its own account, the special role names of SQL and the
// prefix of its built-in roles.
bool isReserved(const QString &name)
{
    static const QStringList reserved = {
        QStringLiteral("postgres"),        QStringLiteral("public"),       QStringLiteral("none"),
        QStringLiteral("current_user"),    QStringLiteral("session_user"), QStringLiteral("current_role"),
        QStringLiteral("current_catalog"), QStringLiteral("user"),         QStringLiteral("all")};
    const QString lower = name.toLower();
    return reserved.contains(lower) || lower.startsWith(QLatin1String("pg_"));
}

}  // namespace

QString refusal(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("用户名不能为空!");
    // Runs before the blank check because a tab is both: a name ending in a tab gets the message
    // on control characters.
    for (const QChar c : name)
        if (isControl(c))
            return QStringLiteral("用户名中不能有换行、制表符等控制字符,请删去它们。");
    // front() and back() need a non-empty name, which the first check ensures.
    if (isBlank(name.front()) || isBlank(name.back()))
        return name.trimmed().isEmpty() ? QStringLiteral("用户名不能为空!")
                                        : QStringLiteral("用户名的开头和结尾不能有空格,请删去它们。");
    if (name.contains(QLatin1Char('"')) || name.contains(QLatin1Char('\'')))
        return QStringLiteral("用户名中不能有引号(\" 或 '),请删去它们。");
    // Counts UTF-8 bytes, not characters: 15 Chinese characters take 45 bytes and pass, 16 take 48
    // and exceed 46.
    if (name.toUtf8().size() > kMaxBytes)
        return QStringLiteral("用户名太长:最多 %1 个字节(一个汉字占 3 个字节,即最多 %2 个汉字),请缩短它。")
            .arg(kMaxBytes)
            .arg(kMaxBytes / 3);
    if (isReserved(name))
        return QStringLiteral("“%1”是数据库服务器保留的名字,不能作用户名,请换一个。").arg(name);
    return QString();
}

QStringList problems(const QStringList &names)
{
    QStringList lines;
    for (const QString &name : names) {
        const QString why = refusal(name);
        if (!why.isEmpty())
            lines << QStringLiteral("用户“%1”的名字不合规则(%2):在数据库服务器上不能为他建立登录角色,"
                                    "请在“系统用户管理”中删除他,另建一个合规的用户名")
                         .arg(name, why);
    }
    return lines;
}

void require(const QString &name)
{
    const QString why = refusal(name);
    if (!why.isEmpty())
        throw DbError(DbError::Kind::Constraint, why);
}

}  // namespace UserNames
