/*
 * Describes each command as one row of data: its name, its help text, its arguments and options,
 * and the function that runs it. The parser and the help both work from these rows, so an option
 * becomes known, gets its default and appears in the usage from one entry. The functions look
 * their input up by the same names, and a name changed here must be changed in them as well.
 */
#include "CommandTable.h"

#include "BackupCommands.h"
#include "CheckCommands.h"
#include "CreateCommands.h"
#include "ImportCommand.h"
#include "SqlCommand.h"
#include "StatsCommand.h"
#include "UserCommands.h"

namespace Admin {

namespace {

// For commands that work on an existing database. Commands ask for the argument by the name
// "PATH", so the name is more than help text.
const ArgumentDefinition kPath{QStringLiteral("PATH"),
                               QStringLiteral("数据库文件,或数据库服务器的地址(postgresql://服务器/数据库)")};
// Has the same name as kPath, so commands read both alike; only the description differs.
const ArgumentDefinition kNewPath{QStringLiteral("PATH"),
                                  QStringLiteral("新数据库文件(不能已经存在),或数据库服务器上的空数据库的地址")};
// Has no default, so its value is an empty string when the option is not given. Shared by the
// commands that make a new database.
const OptionDefinition kAdminOption{QStringLiteral("admin"),
                                    QStringLiteral("NAME"),
                                    QStringLiteral("超级管理员的用户名,其密码随后输入(终端上输入两次,不显示)"),
                                    {}};

}  // namespace

// Must not be called while static objects of another source file are being initialised: kPath and
// the other constants above might not be constructed yet.
QList<Command> CommandTable()
{
    // Arguments are matched by position, so their order in a row is the order the user types, and
    // an optional one, such as NEW of import, has to be last. Empty braces as an option's second
    // field make it a switch. Defaults are text, as if typed: "500" goes through the same range
    // check as a number from the user. Summaries end without a full stop because CommandHelp adds
    // one.
    return {
        {QStringLiteral("create"),
         QStringLiteral(
             "建立一个新的空数据库,含表结构和地名表;在数据库服务器上还有用户级别的组角色和 --admin 的超级管理员"),
         {kNewPath},
         {kAdminOption},
         Commands::create},
        {QStringLiteral("demo"),
         QStringLiteral("建立一个带示例数据的数据库,申请单位分布在各个状态"),
         {kNewPath},
         {{QStringLiteral("companies"), QStringLiteral("N"), QStringLiteral("示例申请单位的数目,0 到 10000000"),
           QStringLiteral("500")},
          kAdminOption},
         Commands::demo},
        {QStringLiteral("sql"),
         QStringLiteral("执行一条查询,以制表符分隔输出结果;默认只读"),
         {kPath, {QStringLiteral("QUERY"), QStringLiteral("一条本系统(Access)方言的查询,放在引号中")}},
         {{QStringLiteral("write"), {}, QStringLiteral("允许修改数据库的语句,并输出更改的行数"), {}}},
         Commands::sql},
        {QStringLiteral("check"), QStringLiteral("检查数据库的完整性、表结构和版本"), {kPath}, {}, Commands::check},
        {QStringLiteral("stats"),
         QStringLiteral("输出一段期间的统计:各状态的企业数、各月登记与发证数、各部门停留天数、超过期限的企业"),
         {kPath},
         {{QStringLiteral("from"),
           QStringLiteral("DATE"),
           QStringLiteral("期间的第一天(YYYY-MM-DD),默认为 --to 所在月的 1 日"),
           {}},
          {QStringLiteral("to"), QStringLiteral("DATE"), QStringLiteral("期间的最后一天,默认为今天"), {}},
          {QStringLiteral("today"), QStringLiteral("DATE"), QStringLiteral("计算等待天数所到的日期,默认为今天"), {}},
          {QStringLiteral("format"), QStringLiteral("FORMAT"), QStringLiteral("text(供阅读)或 csv"),
           QStringLiteral("text")}},
         Commands::stats},
        {QStringLiteral("copy"),
         QStringLiteral("把数据库的全部表和行复制到新的数据库(文件或数据库服务器),在一个事务中,核对各表行数"),
         {{QStringLiteral("FROM"), QStringLiteral("数据库文件,或数据库服务器的地址")},
          {QStringLiteral("TO"), QStringLiteral("新数据库文件(不能已经存在),或数据库服务器上的空数据库的地址")}},
         {kAdminOption},
         Commands::copy},
        {QStringLiteral("upgrade"),
         QStringLiteral("把旧版本的数据库升级到本程序的版本(先在旁边保存副本)"),
         {kPath},
         {},
         Commands::upgrade},
        {QStringLiteral("backup"),
         QStringLiteral(
             "在其他工作站照常工作时备份数据库(数据库服务器上用 pg_dump),检查备份,并输出它的大小和各表的行数"),
         {kPath, {QStringLiteral("DEST"), QStringLiteral("备份文件(不能已经存在),或放入带日期的备份的文件夹")}},
         {},
         Commands::backup},
        {QStringLiteral("restore"),
         QStringLiteral(
             "用检查过的备份恢复数据库(数据库服务器上用 pg_restore),原来的数据库先保存在旁边;有工作站登录时拒绝"),
         {{QStringLiteral("BACKUP"), QStringLiteral("backup 写下的备份文件")}, kPath},
         {},
         Commands::restore},
        {QStringLiteral("reset-password"),
         QStringLiteral("重设用户的密码:终端上输入两次(不显示),否则读标准输入的第一行"),
         {kPath, {QStringLiteral("USER"), QStringLiteral("用户名(不分大小写)")}},
         {},
         Commands::resetPassword},
        {QStringLiteral("import"),
         QStringLiteral("把早期的 Access 数据库转换为新数据库,并报告转换的结果;原文件不变"),
         {{QStringLiteral("OLD"), QStringLiteral("早期的 Access 数据库(.mdb),只读取")},
          {QStringLiteral("NEW"),
           QStringLiteral("新数据库文件(不能已经存在),或数据库服务器上的空数据库的地址;与 --check 同用时不给"), true}},
         {{QStringLiteral("check"), {}, QStringLiteral("只检查 OLD 并报告,不写入任何文件"), {}},
          {QStringLiteral("code-page"),
           QStringLiteral("CP"),
           QStringLiteral("Access 97 文件的代码页(如 936),代替文件头所写的"),
           {}},
          {QStringLiteral("accept-damaged"), {}, QStringLiteral("文件有损坏时仍然转换能读出的部分"), {}},
          {QStringLiteral("accept-foreign"),
           {},
           QStringLiteral("文件中没有本系统的任何一张表时仍然转换(或检查通过)"),
           {}},
          kAdminOption},
         Commands::import},
    };
}

}  // namespace Admin
