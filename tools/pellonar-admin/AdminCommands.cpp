#include "AdminCommands.h"

#include "engines/DbError.h"
#include "engines/DbTransaction.h"
#include "settings/Passwords.h"
#include "records/Recordset.h"
#include "schema/Schema.h"
#include "engines/DbEngine.h"
#include "engines/Engines.h"
#include "engines/PgEngine.h"
#include "engines/ServerRoles.h"
#include "engines/SqlWriter.h"
#include "records/clsCurrentDb.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <future>
#include <string>
#include <vector>
#include <random>

namespace Admin {

void CreateDatabase(const QString &path)
{
    CreateDatabaseFile(path);
}

// Makes the named user the administrator of a server database: a row in tblUser and a login role
// on the server. The table's password stays empty, because on a server the role holds it. An
// existing row of that name is turned into level 1 with UserID 1, so the command can also promote
// a user.
void CreateServerAdministrator(const QString &location, const QString &name, const QString &password)
{
    if (!IsServerLocation(location))
        throw DbError(DbError::Kind::NotConnected,
                      QStringLiteral("--admin 只用于数据库服务器:数据库文件的第一位超级管理员在第一次登录时建立。"));
    // A name made of blanks alone counts as empty. The check comes before the connection is
    // opened.
    if (name.trimmed().isEmpty())
        throw DbError(DbError::Kind::Constraint, QStringLiteral("用户名不能为空!"));
    PgEngine engine;
    engine.open(location);
    RequireCurrentSchemaVersion(engine, location);
    DbTransaction transaction(engine);
    RowStore existing;
    engine.query(QStringLiteral("SELECT \"ID\" FROM \"tblUser\" WHERE \"UserName\" = $1"), {name}, existing);
    if (existing.rowCount() == 0)
        engine.insertReturningKey(QStringLiteral("tblUser"),
                                  {QStringLiteral("UserName"), QStringLiteral("Password"), QStringLiteral("UserLevel"),
                                   QStringLiteral("UserID")},
                                  {name, QString(), 1, 1}, QStringLiteral("ID"));
    else
        engine.execute(QStringLiteral("UPDATE \"tblUser\" SET \"UserLevel\" = 1, \"UserID\" = 1, \"Password\" = '' "
                                      "WHERE \"UserName\" = $1"),
                       {name});
    // The role is made over the same connection and before the commit, so that the row and the
    // role take effect together or not at all.
    ServerRoles::createUser(engine.connection(), name, 1, password);
    transaction.commit();
}

// Lets a caller find out that a login name is taken before it changes anything. It returns quietly
// when the name is free and throws when a role has it. Roles belong to the whole server, so the
// holder may be a user of a different database.
void RequireFreeServerLogin(const QString &location, const QString &name)
{
    if (name.trimmed().isEmpty())
        throw DbError(DbError::Kind::Constraint, QStringLiteral("用户名不能为空!"));
    PgEngine engine;
    engine.open(location);
    if (ServerRoles::roleExists(engine.connection(), name))
        throw DbError(DbError::Kind::Constraint,
                      QStringLiteral("数据库服务器上已经有登录角色“%1”(角色属于整个服务器,可能是另一个数据库的用户):"
                                     "请换一个用户名,或请服务器的管理员先删除这个角色。数据库未改变。")
                          .arg(ServerRoles::roleName(name)));
}

// The counterpart for database files: here the password's hash is kept in tblUser. The name is
// updated if it exists and inserted if it does not.
void SetFileAdministrator(const QString &path, const QString &name, const QString &password)
{
    if (IsServerLocation(path))
        throw DbError(DbError::Kind::NotConnected,
                      QStringLiteral("数据库服务器上的超级管理员是服务器的用户:请用 create 或 copy 的 --admin。"));
    if (name.trimmed().isEmpty())
        throw DbError(DbError::Kind::Constraint, QStringLiteral("用户名不能为空!"));
    if (password.isEmpty())
        throw DbError(DbError::Kind::Constraint, QStringLiteral("密码不能为空!"));
    // Hashing is done before the database is opened, so a failure leaves it untouched and no
    // transaction waits for the computation. An empty result means that the hash could not be
    // made.
    const QString hash = Passwords::Hash(password);
    if (hash.isEmpty())
        throw DbError(DbError::Kind::Other, QStringLiteral("无法计算密码的散列值(内存不足)。"));
    const std::unique_ptr<DbEngine> engine = MakeEngineFor(path);
    engine->open(path);
    RequireCurrentSchemaVersion(*engine, path);
    const SqlWriter &sql = engine->sql();
    DbTransaction transaction(*engine);
    // The text is built from the engine's own quoting and placeholders, so it suits either kind of
    // database. Placeholder 1 takes the hash and placeholder 2 the name, in the order of the value
    // list. An existing user keeps the UserID already stored.
    const qint64 changed = engine->execute(
        QStringLiteral("UPDATE %1 SET %2 = %3, %4 = 1 WHERE %5 = %6")
            .arg(sql.quoteIdentifier(QStringLiteral("tblUser")), sql.quoteIdentifier(QStringLiteral("Password")),
                 sql.placeholder(1), sql.quoteIdentifier(QStringLiteral("UserLevel")),
                 sql.quoteIdentifier(QStringLiteral("UserName")), sql.placeholder(2)),
        {hash, name});
    // No row was changed, so there is no such user yet: one is inserted with level 1 and UserID 1
    // in the same transaction.
    if (changed == 0)
        engine->insertReturningKey(QStringLiteral("tblUser"),
                                   {QStringLiteral("UserName"), QStringLiteral("Password"), QStringLiteral("UserLevel"),
                                    QStringLiteral("UserID")},
                                   {name, hash, 1, 1}, QStringLiteral("ID"));
    transaction.commit();
}

namespace {

// The rows of one table in key order, as the source holds them.
qint64 copyTable(DbEngine &source, DbEngine &target, const QString &table, const QStringList &columns)
{
    // Names are quoted by the source's rules for reading; the insert is built by the target's
    // writer for the same columns in the same order, which is what lets the batch go over by
    // position.
    QStringList quoted;
    for (const QString &c : columns)
        quoted << source.sql().quoteIdentifier(c);
    const std::optional<QString> key = source.keyColumn(table);
    const QString select = QStringLiteral("SELECT ") + quoted.join(QStringLiteral(", ")) + QStringLiteral(" FROM ")
        + source.sql().quoteIdentifier(table)
        + (key ? QStringLiteral(" ORDER BY ") + source.sql().quoteIdentifier(*key) : QString());
    const QString insert = target.sql().insertRow(table, columns);
    const std::unique_ptr<QueryCursor> rows = source.openQuery(select, {});
    qint64 copied = 0;
    // Rows travel in batches of at most 10000, so memory does not grow with the table. A batch
    // shorter than that is the last: 25000 rows are read as 10000, 10000 and 5000, while exactly
    // 20000 rows need a third read that returns 0.
    for (;;) {
        RowStore batch;
        batch.setColumns(rows->columns());
        const int read = rows->appendRows(batch, 10000);
        if (read > 0)
            target.executeForEach(insert, batch);
        copied += read;
        if (read < 10000)
            break;
    }
    return copied;
}

// Counts a missing password both ways it can be stored, as NULL and as an empty string.
qint64 usersWithoutPassword(DbEngine &engine)
{
    RowStore count;
    engine.query(QStringLiteral("SELECT count(*) FROM \"tblUser\" WHERE \"Password\" IS NULL OR \"Password\" = ''"), {},
                 count);
    return count.storedValue(0, 0).toLongLong();
}

qint64 countRows(DbEngine &engine, const QString &table)
{
    RowStore count;
    engine.query(QStringLiteral("SELECT count(*) FROM ") + engine.sql().quoteIdentifier(table), {}, count);
    return count.storedValue(0, 0).toLongLong();
}

}  // namespace

// Copies a whole database between files and servers in either direction. The source is checked
// first, so a wrong source leaves no new target behind. Each table's row count is compared before
// the single commit.
int CopyDatabase(const QString &from, const QString &to, QTextStream &out, QTextStream &err)
{
    try {
        const std::unique_ptr<DbEngine> source = MakeEngineFor(from);
        source->open(from);
        RequireCurrentSchemaVersion(*source, from);
        const QStringList missing = MissingSchemaParts(*source);
        if (!missing.isEmpty())
            throw DbError(DbError::Kind::NotConnected,
                          QStringLiteral("“%1”不是本系统的数据库:缺少 %2。").arg(from, missing.join(QStringLiteral("、"))));
        const std::unique_ptr<DbEngine> target = MakeEngineFor(to);
        // The schema is made first (with the place list, which the copy replaces by the
        // source's); the rows then go in one transaction.
        CreateDatabaseFile(to);
        target->open(to);
        {
            DbTransaction transaction(*target);
            const auto tables = SchemaTables();
            // All tables are emptied before the first is filled, so the rows made with the schema
            // cannot be counted or clash with the copied ones.
            for (auto it = tables.constBegin(); it != tables.constEnd(); ++it)
                target->execute(QStringLiteral("DELETE FROM ") + target->sql().quoteIdentifier(it.key()), {});
            for (auto it = tables.constBegin(); it != tables.constEnd(); ++it) {
                const qint64 copied = copyTable(*source, *target, it.key(), it.value());
                // The source is counted again after its rows were read. With 100 rows copied and
                // 101 counted, the source changed during the copy or a row was lost; the exception
                // then skips the commit.
                const qint64 inSource = countRows(*source, it.key());
                const qint64 inTarget = countRows(*target, it.key());
                if (copied != inSource || inTarget != inSource)
                    throw DbError(DbError::Kind::Other,
                                  QStringLiteral("表 %1 的行数不一致(源 %2 行,复制 %3 行,目标 %4 行),复制已撤销。")
                                      .arg(it.key()).arg(inSource).arg(copied).arg(inTarget));
                out << QStringLiteral("%1:%2 行\n").arg(it.key()).arg(inTarget);
            }
            if (IsServerLocation(to)) {
                // On a server each user logs in as a role of their own; no password (nor
                // its hash, which every level could read there) is kept in the table.
                const qint64 users = target->execute(
                    QStringLiteral("UPDATE \"tblUser\" SET \"Password\" = '' WHERE \"Password\" <> ''"), {});
                if (users > 0)
                    out << QStringLiteral("用户的密码不随数据复制:请用“--admin 用户名”指定一位超级管理员,"
                                          "再由他在用户管理中为其他用户设置密码。\n");
            } else if (usersWithoutPassword(*target) > 0) {
                // A copy of a server's database: its users logged in as the server's roles.
                out << QStringLiteral("有用户没有可用的密码(数据库服务器上的密码不随数据复制):请用“--admin 用户名”"
                                      "为一位超级管理员设置密码,再由他在用户管理中为其他用户设置密码。\n");
            }
            // Version and key counters are set after the last row and before the commit, so they
            // become visible together with the rows they describe.
            target->setSchemaVersion(kCurrentSchemaVersion);
            target->moveKeyCountersPastRows();
            transaction.commit();
        }
        out << QStringLiteral("已把 %1 复制到 %2,各表行数一致。\n").arg(from, to);
        out.flush();
        return 0;
    } catch (const DbError &error) {
        err << error.message() << '\n';
        err.flush();
        return 1;
    }
}

namespace {

// The sizes of this list and the next two are factors of the number of names: 32 trade names, 16
// industries and 4 suffixes give 2048 names for each place. A word entered twice would make two
// companies share a name, and a change in length gives other names to the same company numbers.
const QStringList kTradeNames = {
    QStringLiteral("华兴"), QStringLiteral("宏远"), QStringLiteral("鑫源"), QStringLiteral("安泰"),
    QStringLiteral("金峰"), QStringLiteral("恒力"), QStringLiteral("中联"), QStringLiteral("东方"),
    QStringLiteral("永安"), QStringLiteral("天成"), QStringLiteral("瑞丰"), QStringLiteral("长城"),
    QStringLiteral("新世纪"), QStringLiteral("光明"), QStringLiteral("卓越"), QStringLiteral("博达"),
    QStringLiteral("龙腾"), QStringLiteral("泰山"), QStringLiteral("远大"), QStringLiteral("宝丰"),
    QStringLiteral("盛达"), QStringLiteral("汇通"), QStringLiteral("万通"), QStringLiteral("神州"),
    QStringLiteral("凯旋"), QStringLiteral("立信"), QStringLiteral("海川"), QStringLiteral("正泰"),
    QStringLiteral("德胜"), QStringLiteral("弘毅"), QStringLiteral("兴业"), QStringLiteral("晋阳")};
const QStringList kIndustries = {
    QStringLiteral("煤矿机械"), QStringLiteral("矿用电器"), QStringLiteral("防爆电机"), QStringLiteral("安全仪表"),
    QStringLiteral("矿山设备"), QStringLiteral("支护设备"), QStringLiteral("通风设备"), QStringLiteral("输送机械"),
    QStringLiteral("电缆"), QStringLiteral("液压"), QStringLiteral("采掘设备"), QStringLiteral("监测仪器"),
    QStringLiteral("照明器材"), QStringLiteral("爆破器材"), QStringLiteral("救护装备"), QStringLiteral("煤矿")};
const QStringList kSuffixes = {QStringLiteral("有限公司"), QStringLiteral("有限责任公司"),
                               QStringLiteral("股份有限公司"), QStringLiteral("厂")};
const QStringList kSurnames = {
    QStringLiteral("王"), QStringLiteral("李"), QStringLiteral("张"), QStringLiteral("刘"), QStringLiteral("陈"),
    QStringLiteral("杨"), QStringLiteral("赵"), QStringLiteral("黄"), QStringLiteral("周"), QStringLiteral("吴"),
    QStringLiteral("徐"), QStringLiteral("孙"), QStringLiteral("胡"), QStringLiteral("朱"), QStringLiteral("高"),
    QStringLiteral("林"), QStringLiteral("何"), QStringLiteral("郭"), QStringLiteral("马"), QStringLiteral("罗")};
const QStringList kGivenNames = {
    QStringLiteral("建国"), QStringLiteral("志强"), QStringLiteral("秀英"), QStringLiteral("丽娟"),
    QStringLiteral("海涛"), QStringLiteral("明"), QStringLiteral("伟"), QStringLiteral("芳"),
    QStringLiteral("军"), QStringLiteral("静"), QStringLiteral("红梅"), QStringLiteral("国庆"),
    QStringLiteral("宏伟"), QStringLiteral("文华"), QStringLiteral("晓东"), QStringLiteral("玉兰")};
const QStringList kPositions = {QStringLiteral("董事长"), QStringLiteral("总经理"), QStringLiteral("厂长"),
                                QStringLiteral("经理"), QStringLiteral("执行董事")};
const QStringList kEconomicTypes = {QStringLiteral("国有企业"), QStringLiteral("集体企业"),
                                    QStringLiteral("私营企业"), QStringLiteral("股份有限公司"),
                                    QStringLiteral("有限责任公司"), QStringLiteral("中外合资企业")};
const QStringList kProducts = {
    QStringLiteral("矿用隔爆型三相异步电动机"), QStringLiteral("矿用本质安全型信号灯"),
    QStringLiteral("矿用隔爆型真空电磁起动器"), QStringLiteral("煤矿用阻燃输送带"),
    QStringLiteral("矿用甲烷传感器"), QStringLiteral("单体液压支柱"), QStringLiteral("矿用局部通风机"),
    QStringLiteral("煤矿用聚氯乙烯绝缘电缆"), QStringLiteral("隔绝式压缩氧自救器"),
    QStringLiteral("矿用隔爆型照明灯"), QStringLiteral("刮板输送机"), QStringLiteral("矿用防爆柴油机")};
const QStringList kStreets = {QStringLiteral("解放路"), QStringLiteral("建设路"), QStringLiteral("人民路"),
                              QStringLiteral("工业园区"), QStringLiteral("迎泽大街"), QStringLiteral("长江路"),
                              QStringLiteral("经济技术开发区"), QStringLiteral("中山路")};

// The one source of chance for the sample data. Each call moves the same sequence on, so adding,
// dropping or reordering a call changes every value drawn afterwards. It has no lock and must be
// used by one thread at a time.
class Generator
{
public:
    explicit Generator(unsigned seed) : m_random(seed) {}
    // Gives 0 to n - 1; n must be positive, since the remainder by 0 is undefined.
    int below(int n) { return int(m_random() % unsigned(n)); }
    // Returns a reference into the list, which must therefore live as long as the result is used
    // and must not be empty.
    const QString &pick(const QStringList &list) { return list[below(int(list.size()))]; }
    QString digits(int count)
    {
        QString s;
        for (int i = 0; i < count; ++i)
            s += QChar(u'0' + below(10));
        return s;
    }
    QString person() { return pick(kSurnames) + pick(kGivenNames); }
    // Both ends can be drawn: the span from one day to the next is 1, and the added 1 makes
    // below(2) give 0 or 1.
    QDate dateBetween(const QDate &first, const QDate &last)
    {
        return first.addDays(below(int(first.daysTo(last)) + 1));
    }

private:
    std::mt19937 m_random;
};

QStringList cityNames()
{
    // The prefecture-level rows only ("河北省石家庄市"), and the municipalities.
    QStringList cities;
    const QStringList rows = CityRows();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // A row with children is one whose next row starts with its text, so this relies on the
        // list putting a province directly before its cities.
        const bool hasChildren = i + 1 < rows.size() && rows[i + 1].startsWith(rows[i]);
        // A row is a child when an earlier, different row is a prefix of it. A row is kept if it
        // is a child or has no children; only a top row with children, a province, is dropped.
        const bool isChild = i > 0 && rows[i].size() > 3
            && std::any_of(rows.begin(), rows.begin() + i, [&](const QString &p) {
                   return rows[i].startsWith(p) && rows[i] != p;
               });
        if (isChild || !hasChildren)
            cities << rows[i];
    }
    return cities;
}

// A short place name for the company name: "石家庄" from "河北省石家庄市".
QString shortPlace(const QString &city)
{
    QString name = city;
    // The first of these words that has text after it ends the province part: in "河北省石家庄市" the
    // word "省" stands at index 2, so the name goes on from index 3. A name that ends with the word
    // is left whole.
    for (const QString &province : {QStringLiteral("省"), QStringLiteral("自治区"), QStringLiteral("特别行政区")}) {
        const qsizetype at = name.indexOf(province);
        if (at >= 0 && at + province.size() < name.size()) {
            name = name.mid(at + province.size());
            break;
        }
    }
    // An autonomous prefecture is cut to its first two characters, which drops the words that
    // follow its short name.
    if (name.endsWith(QStringLiteral("自治州")))
        return name.left(2);
    // The ending goes only if at least two characters remain: "石家庄市" becomes "石家庄", while a
    // two-character name ending in "市" stays as it is.
    for (const QString &end : {QStringLiteral("市"), QStringLiteral("地区"), QStringLiteral("盟")})
        if (name.endsWith(end) && name.size() > end.size() + 1) {
            name.chop(end.size());
            break;
        }
    return name.left(6);
}

// Company i gets a unique name: the four parts are an exact mixed-radix reading of a
// permutation of i, and a branch number beyond their combinations.
QString companyName(qint64 i, const QStringList &places, int *placeIndex = nullptr)
{
    const qint64 combos = qint64(places.size()) * kTradeNames.size() * kIndustries.size() * kSuffixes.size();
    // Multiplying by a number that shares no factor with combos sends the numbers below combos to
    // distinct numbers below combos, so names stay unique while neighbours look unrelated. For i =
    // 1 and at least four places, j is 7919: suffix 7919 % 4 = 3, then 1979 % 16 = 11 for the
    // industry, 123 % 32 = 27 for the trade name, and place 3.
    const qint64 j = (i % combos) * 7919 % combos;  // 7919 is prime and does not divide combos
    qint64 r = j;
    const QString &suffix = kSuffixes[r % kSuffixes.size()];
    r /= kSuffixes.size();
    const QString &industry = kIndustries[r % kIndustries.size()];
    r /= kIndustries.size();
    const QString &trade = kTradeNames[r % kTradeNames.size()];
    r /= kTradeNames.size();
    const QString &place = places[r % places.size()];
    if (placeIndex)
        *placeIndex = int(r % places.size());
    QString name = place + trade + industry + suffix;
    // Once all combinations are used, the names repeat with a branch number. The first round has
    // none, and the company numbered combos gets 1 + 1 = 2.
    if (i >= combos)
        name += QStringLiteral("第%1分厂").arg(i / combos + 1);
    return name;
}

// These 26 names fix the order in which companyRow must add its cells and the number in
// kCompanyColumns. All three have to be changed together, since the cells carry no names of their
// own.
QStringList companyColumns()
{
    return {QStringLiteral("编号"), QStringLiteral("申请单位名称"), QStringLiteral("法定代表人"), QStringLiteral("职务"),
            QStringLiteral("联系人"), QStringLiteral("联系电话"), QStringLiteral("营业执照注册号"),
            QStringLiteral("营业执照注册日期"), QStringLiteral("注册资金(万元)"), QStringLiteral("注册商标"),
            QStringLiteral("经济性质"), QStringLiteral("邮政编码"), QStringLiteral("电子邮件地址"),
            QStringLiteral("注册地址"), QStringLiteral("生产地址"), QStringLiteral("产品名称"),
            QStringLiteral("法人单位名称"), QStringLiteral("法人单位签署意见"), QStringLiteral("法人营业执照注册号"),
            QStringLiteral("法人联系电话"), QStringLiteral("法人代表人姓名"), QStringLiteral("法人经济性质"),
            QStringLiteral("法人注册资金(万元)"), QStringLiteral("CurrentSate"), QStringLiteral("StateErr"),
            QStringLiteral("ErrNote")};
}

// The word lists in UTF-8, ready to be copied into rows.
struct Utf8Lists {
    static std::vector<QByteArray> of(const QStringList &list)
    {
        std::vector<QByteArray> bytes;
        for (const QString &s : list)
            bytes.push_back(s.toUtf8());
        return bytes;
    }
    // cities and places run in parallel: places[k] is the short form of cities[k], so one index
    // serves both the company's name and its address.
    std::vector<QByteArray> cities, places, trades, industries, suffixes, surnames, givenNames, positions,
        economicTypes, products, streets;
    // The product of the sizes of places, trades, industries and suffixes. The creator of the
    // lists has to set it; left at 0 it would be a division by zero in appendCompanyName.
    qint64 combos = 0;
};

// Builds the text of one cell in UTF-8 without going through QString.
class CellText
{
public:
    CellText &operator<<(const QByteArray &s)
    {
        m_text.append(s.constData(), size_t(s.size()));
        return *this;
    }
    CellText &operator<<(const char *s)
    {
        m_text.append(s);
        return *this;
    }
    CellText &operator<<(qint64 n)
    {
        // A signed 64-bit number needs at most 20 characters, sign included. to_chars writes no
        // terminating zero, so the end it returns gives the length.
        char digits[24];
        m_text.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
        return *this;
    }
    CellText &digits(Generator &g, int count)
    {
        for (int i = 0; i < count; ++i)
            m_text.push_back(char('0' + g.below(10)));
        return *this;
    }
    // Adds the text as the row's next cell and starts the next one.
    void addTo(RowStore::RowBuilder &row)
    {
        row.addText(m_text.data(), int(m_text.size()));
        m_text.clear();
    }

private:
    std::string m_text;
};

// Draws one number, just as Generator::pick does. The list must not be empty.
const QByteArray &pickFrom(Generator &g, const std::vector<QByteArray> &list)
{
    return list[size_t(g.below(int(list.size())))];
}

// Company i gets a unique name: the four parts are an exact mixed-radix reading of a
// permutation of i, and a branch number beyond their combinations.
void appendCompanyName(CellText &text, qint64 i, const Utf8Lists &l, int *placeIndex)
{
    const qint64 combos = l.combos;
    qint64 r = (i % combos) * 7919 % combos;  // 7919 is prime and does not divide combos
    const QByteArray &suffix = l.suffixes[size_t(r % qint64(l.suffixes.size()))];
    r /= qint64(l.suffixes.size());
    const QByteArray &industry = l.industries[size_t(r % qint64(l.industries.size()))];
    r /= qint64(l.industries.size());
    const QByteArray &trade = l.trades[size_t(r % qint64(l.trades.size()))];
    r /= qint64(l.trades.size());
    *placeIndex = int(r % qint64(l.places.size()));
    text << l.places[size_t(*placeIndex)] << trade << industry << suffix;
    if (i >= combos)
        text << "第" << (i / combos + 1) << "分厂";
}

void appendDate(CellText &text, const QDate &date)
{
    // A date with a four-digit year takes ten characters and the terminating zero, which fits the
    // buffer.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", date.year(), date.month(), date.day());
    text << buffer;
}

constexpr int kCompanyColumns = 26;

// The cells of sample company i, in the order of companyColumns().
void companyRow(qint64 i, Generator &g, const Utf8Lists &l, RowStore::RowBuilder &row)
{
    // The row object is used again for each company, so it is cleared and told its 26 cells first.
    row.reset(kCompanyColumns);
    CellText text;
    int placeIndex = 0;
    // The name is built in a text of its own: it yields the place index needed further down, but
    // its cell comes second, after the certificate number.
    CellText name;
    appendCompanyName(name, i, l, &placeIndex);
    const QByteArray &city = l.cities[size_t(placeIndex)];
    // Spread over the states: waiting at each department, qualified, and under rectification.
    int state = 0, error = 0;
    // Of ten companies in a row three are at state 0, two at 1, one at 2, two at 3 and two under
    // rectification. For the last, error is the department 1 to 3 that sent the notice and state
    // the one before it: error 2 goes with state 1.
    switch (i % 10) {
    case 0: case 1: case 2: state = 0; break;
    case 3: case 4: state = 1; break;
    case 5: state = 2; break;
    case 6: case 7: state = 3; break;
    default: error = 1 + g.below(3); state = error - 1; break;
    }
    // Only qualified companies have a number. Its last part is i + 1 with at least six digits, so
    // company 6 gets AQ, a year and 000007, and no two companies share a number. The others get
    // NULL, which still fills the first cell.
    if (state == 3 && error == 0) {
        char number[24];
        std::snprintf(number, sizeof number, "%06lld", static_cast<long long>(i + 1));
        text << "AQ" << qint64(2006 - g.below(3)) << number;
        text.addTo(row);
    } else {
        row.addNull();
    }
    name.addTo(row);
    text << pickFrom(g, l.surnames) << pickFrom(g, l.givenNames);
    text.addTo(row);
    text << pickFrom(g, l.positions);
    text.addTo(row);
    text << pickFrom(g, l.surnames) << pickFrom(g, l.givenNames);
    text.addTo(row);
    // Two in three get a mobile number, 13 and nine digits; the rest get a line with a four-digit
    // area code and seven digits.
    if (g.below(3)) {
        text << "13";
        text.digits(g, 9);
    } else {
        text << "0";
        text.digits(g, 3) << "-";
        text.digits(g, 7);
    }
    text.addTo(row);
    text.digits(g, 15).addTo(row);
    appendDate(text, g.dateBetween(QDate(1995, 1, 1), QDate(2006, 1, 17)));
    text.addTo(row);
    (text << qint64(50 + g.below(200) * 10)).addTo(row);
    (text << pickFrom(g, l.trades) << "牌").addTo(row);
    (text << pickFrom(g, l.economicTypes)).addTo(row);
    text.digits(g, 6).addTo(row);
    (text << "info" << (i + 1) << "@example.cn").addTo(row);
    // Two address cells, registered and production address. Both lie in the company's city, with
    // street and number drawn separately.
    for (int address = 0; address < 2; ++address) {
        text << city << pickFrom(g, l.streets) << qint64(1 + g.below(300)) << "号";
        text.addTo(row);
    }
    text << pickFrom(g, l.products);
    // Half of the companies have a second product on a line of its own, which gives the data cells
    // with a Windows line break.
    if (g.below(2))
        text << "\r\n" << pickFrom(g, l.products);
    text.addTo(row);
    (text << l.places[size_t(placeIndex)] << pickFrom(g, l.trades) << "集团有限公司").addTo(row);
    (text << "同意申请").addTo(row);
    text.digits(g, 15).addTo(row);
    text << "0";
    text.digits(g, 3) << "-";
    text.digits(g, 7).addTo(row);
    (text << pickFrom(g, l.surnames) << pickFrom(g, l.givenNames)).addTo(row);
    (text << pickFrom(g, l.economicTypes)).addTo(row);
    (text << qint64(500 + g.below(100) * 100)).addTo(row);
    // The state and the note agree: a note is written exactly when error is not 0.
    row.addInteger(state);
    row.addInteger(error);
    if (error)
        (text << "资料不全,已书面通知整改").addTo(row);
    else
        row.addNull();
}

// Fills the three smaller tables through ordinary inserts. Their sizes follow the number of
// companies within limits: 1000 companies give 20 appeals, 25 experts and 50 notices, and even an
// empty company table gets 5, 8 and 5.
void insertSampleRegisters(DbEngine &engine, Generator &g, int companies, const QStringList &cities,
                           const QStringList &places)
{
    const int appeals = std::clamp(companies / 50, 5, 2000);
    const QString appealSql = engine.sql().insertRow(QStringLiteral("申诉、争议表"),
        {QStringLiteral("争议单位名称"), QStringLiteral("申诉时间"), QStringLiteral("被申诉人姓名"), QStringLiteral("被申诉事项")});
    const QStringList matters = {QStringLiteral("对技术审查结论有异议"), QStringLiteral("现场评审程序不当"),
                                 QStringLiteral("审核发证期限过长"), QStringLiteral("对整改通知内容有异议")};
    for (int i = 0; i < appeals; ++i)
        engine.execute(appealSql, {companyName(g.below(std::max(companies, 1)), places),
                                   g.dateBetween(QDate(2004, 1, 1), QDate(2006, 1, 17)), g.person(),
                                   g.pick(matters)});

    const int experts = std::clamp(companies / 40, 8, 1000);
    const QString expertSql = engine.sql().insertRow(QStringLiteral("专家表"),
        {QStringLiteral("姓名"), QStringLiteral("性别"), QStringLiteral("出生日期"), QStringLiteral("电话"),
         QStringLiteral("住址"), QStringLiteral("认证编码"), QStringLiteral("籍贯"), QStringLiteral("备注")});
    const QStringList remarks = {QStringLiteral("电气防爆专业"), QStringLiteral("机械安全专业"),
                                 QStringLiteral("矿山通风专业"), QString()};
    for (int i = 0; i < experts; ++i)
        engine.execute(expertSql, {g.person(), g.below(4) ? QStringLiteral("男") : QStringLiteral("女"),
                                   g.dateBetween(QDate(1945, 1, 1), QDate(1975, 12, 31)),
                                   QStringLiteral("13%1").arg(g.digits(9)),
                                   cities[g.below(int(cities.size()))] + g.pick(kStreets),
                                   QStringLiteral("ZJ%1").arg(i + 1, 4, 10, QLatin1Char('0')),
                                   cities[g.below(int(cities.size()))], g.pick(remarks)});

    const int notices = std::clamp(companies / 20, 5, 5000);
    QStringList columns = {QStringLiteral("单位名称"), QStringLiteral("地址")};
    // Eight groups of seven columns that differ only in the number at the end, so with the two
    // before them there are 58. The value loop below must add seven values per group in this same
    // order.
    for (int n = 1; n <= 8; ++n)
        for (const char *c : {"安标补", "字号", "管理中心负责人签字", "承办人", "发送时间", "是否需要通知", "通知方式"})
            columns << QString::fromUtf8(c) + QString::number(n);
    const QString noticeSql = engine.sql().insertRow(QStringLiteral("安全标志办理通知签批表"), columns);
    const QStringList ways = {QStringLiteral("邮寄"), QStringLiteral("传真"), QStringLiteral("电话"),
                              QStringLiteral("邮寄传真"), QStringLiteral("面交")};
    for (int i = 0; i < notices; ++i) {
        QVariantList values = {companyName(g.below(std::max(companies, 1)), places),
                               cities[g.below(int(cities.size()))] + g.pick(kStreets)};
        for (int n = 1; n <= 8; ++n) {
            // The first two groups are always filled and each later one about once in three. An
            // unfilled group is NULL except for the yes-or-no column, which then says no.
            const bool sent = n <= 2 || g.below(3) == 0;
            values << (sent ? QVariant(QStringLiteral("[2006]")) : QVariant())
                   << (sent ? QVariant(QString::number(1 + g.below(999))) : QVariant())
                   << (sent ? QVariant(g.person()) : QVariant()) << (sent ? QVariant(g.person()) : QVariant())
                   << (sent ? QVariant(QStringLiteral("2006年%1月%2日").arg(1 + g.below(12)).arg(1 + g.below(28))) : QVariant())
                   << QVariant(sent ? QStringLiteral("是") : QStringLiteral("否"))
                   << (sent ? QVariant(g.pick(ways)) : QVariant());
        }
        engine.execute(noticeSql, values);
    }
}

}  // namespace

// Creates the database and fills it with the given number of companies and registers in
// proportion. It throws when a step fails; progress may be empty.
void CreateDemoDatabase(const QString &path, int companies, const std::function<void(int)> &progress)
{
    CreateDatabaseFile(path);
    const std::unique_ptr<DbEngine> opened = MakeEngineFor(path);
    DbEngine &engine = *opened;
    engine.open(path);
    engine.configureForSharing();
    // A demo database is written in one transaction without waiting for the disk each time.
    engine.setWaitForDisk(false);
    // A fixed seed, so the sample data do not depend on when the command is run.
    Generator g(20060117);
    const QStringList cities = cityNames();
    QStringList places;
    for (const QString &c : cities)
        places << shortPlace(c);
    Utf8Lists lists;
    lists.cities = Utf8Lists::of(cities);
    lists.places = Utf8Lists::of(places);
    lists.trades = Utf8Lists::of(kTradeNames);
    lists.industries = Utf8Lists::of(kIndustries);
    lists.suffixes = Utf8Lists::of(kSuffixes);
    lists.surnames = Utf8Lists::of(kSurnames);
    lists.givenNames = Utf8Lists::of(kGivenNames);
    lists.positions = Utf8Lists::of(kPositions);
    lists.economicTypes = Utf8Lists::of(kEconomicTypes);
    lists.products = Utf8Lists::of(kProducts);
    lists.streets = Utf8Lists::of(kStreets);
    // Must be the same product that companyName works out for itself, or the registers would name
    // companies that are not in the table.
    lists.combos = qint64(places.size()) * kTradeNames.size() * kIndustries.size() * kSuffixes.size();
    const QStringList columns = companyColumns();
    const QString insert = engine.sql().insertRow(QStringLiteral("基本情况表"), columns);
    {
        DbTransaction transaction(engine);
        // Rows go in faster without indexes to keep up to date. What dropIndexes returns are the
        // statements that make them again, run after the last row and before the commit.
        const QStringList indexes = engine.dropIndexes();
        // Rows are made in batches, the next batch on a second thread while the engine
        // writes the last: the engine never waits for sample data, and memory stays small at
        // any count.
        constexpr int kBatch = 10000;
        // Makes the rows from first up to the batch's end or the last company. It draws from g, so
        // two of these must not run at once: each is started only after get() has returned the one
        // before.
        auto makeBatch = [&](int first) {
            auto batch = std::make_unique<RowStore>();
            // Only the number of columns is set; the insert takes the cells by position.
            batch->setColumns(QVector<RowStore::Column>(columns.size()));
            RowStore::RowBuilder row;
            for (int i = first; i < std::min(companies, first + kBatch); ++i) {
                companyRow(i, g, lists, row);
                batch->appendRow(row);
            }
            return batch;
        };
        std::future<std::unique_ptr<RowStore>> next = std::async(std::launch::async, makeBatch, 0);
        for (int first = 0; first < companies; first += kBatch) {
            // Waits for the batch and so ends the other thread's use of g and lists. Should the
            // write below throw, the future's destructor waits for the batch still being made,
            // before anything it refers to is destroyed.
            std::unique_ptr<RowStore> batch = next.get();
            if (first + kBatch < companies)
                next = std::async(std::launch::async, makeBatch, first + kBatch);
            engine.executeForEach(insert, *batch);
            const int last = std::min(companies, first + kBatch);
            // Reports full batches only: 25000 companies give calls with 10000 and 20000 and none
            // for the last 5000.
            if (progress && last % 10000 == 0)
                progress(last);
        }
        // Uses the same generator, which is free again because the last batch with rows has been
        // collected.
        insertSampleRegisters(engine, g, companies, cities, places);
        for (const QString &index : indexes)
            engine.execute(index, {});
        transaction.commit();
    }
    engine.setWaitForDisk(true);
}

// Gives a value as one field of tab-separated output: no tab or line break survives unescaped, so
// one row stays one line. NULL and empty text both come out empty. writeCell does the same for
// stored cells without a QVariant, and a change here has to be made there too.
QString FormatValue(const QVariant &value)
{
    if (value.isNull() || !value.isValid())
        return QString();
    QString text;
    if (value.typeId() == QMetaType::QDate)
        text = value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    else if (value.typeId() == QMetaType::Double)
        text = QString::number(value.toDouble(), 'g', 15);
    else if (value.typeId() == QMetaType::QByteArray)
        text = QString::fromLatin1(value.toByteArray().toHex());
    else
        text = value.toString();
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\t'))
            out += QStringLiteral("\\t");
        else if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
            continue;  // a Windows line break is one line break
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else
            out += c;
    }
    return out;
}

namespace {

// The printed rows, gathered in a buffer that goes to the output whenever it fills.
class RowOutput
{
public:
    explicit RowOutput(QIODevice &device) : m_device(device), m_buffer(kSize) {}
    // Room for `n` more bytes; write them, then commit where they end.
    char *reserve(size_t n)
    {
        if (m_used + n > m_buffer.size()) {
            flush();
            if (n > m_buffer.size())
                m_buffer.resize(n);
        }
        return m_buffer.data() + m_used;
    }
    void commit(const char *end) { m_used = size_t(end - m_buffer.data()); }
    void append(const char *p, size_t n)
    {
        char *at = reserve(n);
        std::memcpy(at, p, n);
        commit(at + n);
    }
    void append(const QByteArray &bytes) { append(bytes.constData(), size_t(bytes.size())); }
    void append(char c) { append(&c, 1); }
    void flush()
    {
        // Empties the buffer into the device. An empty buffer causes no write.
        if (m_used)
            m_device.write(m_buffer.data(), qint64(m_used));
        m_used = 0;
    }

private:
    static constexpr size_t kSize = size_t(1) << 20;
    QIODevice &m_device;
    std::vector<char> m_buffer;
    size_t m_used = 0;
};

// The length of the UTF-8 sequence at `p` when every decoder reads it the same way (no
// malformed or overlong form, surrogate, noncharacter or code point beyond U+10FFFF), else 0.
int plainSequenceLength(const unsigned char *p, const unsigned char *end)
{
    // The first byte fixes the length and gives the first bits. 0xC0 and 0xC1 could only start
    // overlong forms and are left out. Plain ASCII gives 0 too, which is why writeEscaped handles
    // it before calling.
    const unsigned char b = p[0];
    int length;
    char32_t c;
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
        c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        c = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        c = b & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is malformed; the test also keeps the loop from
    // reading past the end.
    if (end - p < length)
        return 0;
    for (int k = 1; k < length; ++k) {
        if ((p[k] & 0xC0) != 0x80)
            return 0;
        // Each following byte adds six bits: E4 B8 AD starts with 4, becomes 0x138 and then
        // 0x4E2D, the character 中.
        c = (c << 6) | (p[k] & 0x3F);
    }
    // In turn: forms longer than needed, code points past the end, surrogates and the
    // noncharacters. The last test masks the lowest bit and so catches the final two code points
    // of each plane.
    if ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10FFFF))
        || (c >= 0xD800 && c <= 0xDFFF) || (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE)
        return 0;
    return length;
}

// Writes stored UTF-8 as FormatValue writes text: a tab, line break or backslash inside as a
// backslash and t, n or a second backslash, a Windows line break as one line break. Returns
// the end of what it wrote, or nullptr (and `out` is to be ignored) for text that is not
// plain UTF-8, which must be decoded as the record set decodes it.
char *writeEscaped(char *out, const char *text, int size)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    const unsigned char *end = p + size;
    while (p < end) {
        const unsigned char b = *p;
        if (b >= 0x80) {
            const int length = plainSequenceLength(p, end);
            if (length == 0)
                return nullptr;
            for (int k = 0; k < length; ++k)
                *out++ = char(p[k]);
            p += length;
            continue;
        }
        switch (b) {
        case '\\': *out++ = '\\'; *out++ = '\\'; break;
        case '\t': *out++ = '\\'; *out++ = 't'; break;
        case '\n': *out++ = '\\'; *out++ = 'n'; break;
        case '\r':
            if (p + 1 < end && p[1] == '\n')
                break;  // the \n that follows is written as the line break
            *out++ = '\\';
            *out++ = 'r';
            break;
        default: *out++ = char(b); break;
        }
        ++p;
    }
    return out;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A date column's text that starts with a valid yyyy-MM-dd: the date is those ten bytes.
bool startsWithIsoDate(const char *p, int size)
{
    if (size < 10 || p[4] != '-' || p[7] != '-')
        return false;
    // The digits are checked before number() turns them into values, since it subtracts '0'
    // without a test. QDate then rejects days that do not exist, such as the thirtieth of
    // February.
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (!isDigit(p[i]))
            return false;
    auto number = [p](int from, int count) {
        int n = 0;
        for (int i = from; i < from + count; ++i)
            n = n * 10 + (p[i] - '0');
        return n;
    };
    return QDate(number(0, 4), number(5, 2), number(8, 2)).isValid();
}

// One cell, formatted as FormatValue formats the value the record set gives for it.
void writeCell(RowOutput &out, const RowStore::Cell &cell, FieldKind kind)
{
    switch (cell.type) {
    case RowStore::Null: return;
    case RowStore::Integer: {
        // A Boolean column is stored as an integer, so the column's kind and not the cell's type
        // decides between true and 1.
        if (kind == FieldKind::Boolean) {
            out.append(cell.integer != 0 ? "true" : "false", cell.integer != 0 ? 4 : 5);
        } else {
            char *at = out.reserve(24);
            out.commit(std::to_chars(at, at + 24, cell.integer).ptr);
        }
        return;
    }
    case RowStore::Real: out.append(FormatValue(cell.real).toUtf8()); return;
    // fromRawData makes no copy of the cell; that is enough here, as toHex builds a new array at
    // once.
    case RowStore::Blob: out.append(QByteArray::fromRawData(cell.bytes, cell.size).toHex()); return;
    case RowStore::Text: break;
    }
    if (kind == FieldKind::Date && startsWithIsoDate(cell.bytes, cell.size)) {
        // Ten bytes and no more: a time that follows the date in the stored text is left out.
        out.append(cell.bytes, 10);
        return;
    }
    if (kind != FieldKind::Date) {
        // When writeEscaped gives up, nothing is committed, so the part it had already written is
        // overwritten by the decoded text further down.
        char *at = out.reserve(size_t(cell.size) * 2);
        if (char *end = writeEscaped(at, cell.bytes, cell.size)) {
            out.commit(end);
            return;
        }
    }
    // Malformed text and dates in other forms: read as the record set reads them.
    const QString text = decodeStoredText(cell.bytes, cell.size);
    if (kind == FieldKind::Date) {
        // A text that is no date even after decoding is printed as it is, so odd entries in a date
        // column stay visible.
        const QDate date = QDate::fromString(text.left(10), Qt::ISODate);
        if (date.isValid()) {
            out.append(FormatValue(date).toUtf8());
            return;
        }
    }
    out.append(FormatValue(text).toUtf8());
}

}  // namespace

// Runs one statement and prints its rows with a header, separated by tabs, or the number of rows
// changed. Writing has to be allowed explicitly.
int RunSql(const QString &path, const QString &query, QIODevice &out, QTextStream &err, SqlWrites writes)
{
    const std::unique_ptr<clsCurrentDb> session = ConnectSession(path);
    // On a server the command connects as the user the URI names (else the account's), with
    // libpq's password file: no user logs in here.
    if (session->ChecksLogins())
        session->ConnectAs(QString(), QString());
    RowOutput rows(out);
    try {
        // Set before the statement is opened, so that a statement that would write is stopped by
        // the engine itself and not by a look at its text. The refusal comes back as WriteRefused
        // and gets its own message below.
        if (writes == SqlWrites::Refused && session->IsConnected())
            session->Engine().refuseWrites();
        std::unique_ptr<QueryCursor> cursor = session->OpenCursor(query);
        // A statement without columns has no rows to show. Its cursor is closed before the same
        // text is executed for the number of changed rows.
        if (cursor->columns().isEmpty() && writes == SqlWrites::Allowed) {
            cursor.reset();
            const qint64 changed = session->Execute(query);
            rows.append(QStringLiteral("已更改 %1 行。\n").arg(changed).toUtf8());
            rows.flush();
            return 0;
        }
        const QVector<RowStore::Column> columns = cursor->columns();
        std::vector<FieldKind> kinds;
        for (const RowStore::Column &column : columns)
            kinds.push_back(column.kind);
        // The header waits for the first row, so a query failing at once prints nothing.
        const bool any = cursor->next();
        QStringList header;
        for (const RowStore::Column &column : columns)
            header << FormatValue(column.name);
        rows.append(header.join(QLatin1Char('\t')).toUtf8());
        rows.append('\n');
        // The vector is used again for each row, so its memory is not requested anew.
        std::vector<RowStore::Cell> cells;
        for (bool more = any; more; more = cursor->next()) {
            cursor->readRow(cells);
            for (size_t c = 0; c < cells.size(); ++c) {
                if (c > 0)
                    rows.append('\t');
                writeCell(rows, cells[c], kinds[c]);
            }
            rows.append('\n');
        }
        rows.flush();
        return 0;
    } catch (const DbError &error) {
        // Rows printed before the failure are sent out first, so that they are not lost and stand
        // before the message.
        rows.flush();
        if (error.kind() == DbError::Kind::WriteRefused)
            err << QStringLiteral("这条语句会修改数据库,没有执行。sql 命令只读取数据;确要修改,请加上 --write"
                                  "(pellonar-admin sql --write PATH \"QUERY\")。\n");
        else
            err << error.message() << '\n';
        err.flush();
        return 1;
    }
}

int RunImport(const ImportRequest &request, QTextStream &out, QTextStream &err,
              const AccessImport::Progress &progress)
{
    try {
        if (!request.check && !IsServerLocation(request.target) && QFileInfo::exists(request.target)) {
            err << QStringLiteral("“%1”已经存在。转换只写入新文件,请指定一个还不存在的文件名。\n").arg(request.target);
            err.flush();
            return 1;
        }
        const auto reader = AccessImport::OpenReader(request.source, request.codePage);
        AccessImport::Report report;
        if (request.check)
            report = AccessImport::Check(*reader, progress);
        else
            report = AccessImport::Import(*reader, request.target, {request.acceptDamaged, request.acceptForeign}, progress);
        report.source = QFileInfo(request.source).absoluteFilePath();
        report.codePage = request.codePage;
        out << AccessImport::FormatReport(report) << '\n';
        const int problems = int(report.allProblems().size());
        if (request.check) {
            out << QStringLiteral("检查完毕,没有写入任何文件。") << '\n';
            out.flush();
            if (report.foreign() && !request.acceptForeign) {
                err << AccessImport::ForeignFileMessage(report.source) << '\n';
                err.flush();
                return 1;
            }
            if (problems) {
                err << QStringLiteral("Access 文件有 %1 处问题(见报告)。").arg(problems) << '\n';
                err.flush();
                return 1;
            }
            return 0;
        }
        if (!report.written) {
            out.flush();
            err << QStringLiteral("转换失败:Access 文件有 %1 处问题(见报告),%2。"
                                  "若要复制能读出的部分,请加上 --accept-damaged。")
                       .arg(problems)
                       .arg(IsServerLocation(request.target) ? QStringLiteral("服务器上的数据库未改变")
                                                             : QStringLiteral("没有写入任何文件"))
                << '\n';
            err.flush();
            return 1;
        }
        qint64 rows = 0;
        for (const auto &t : report.tables)
            rows += t.rowsWritten;
        out << QStringLiteral("已写入新数据库 %1(%2 张表,%3 行)。").arg(request.target).arg(report.tables.size()).arg(rows);
        if (problems)
            out << QStringLiteral("有 %1 处问题,已按 --accept-damaged 复制能读出的部分。").arg(problems);
        out << '\n';
        out.flush();
        return 0;
    } catch (const DbError &error) {
        out.flush();
        err << QStringLiteral("转换失败:%1").arg(error.message()) << '\n';
        err.flush();
        return 1;
    }
}

// Reads a database and says whether this program can use it. The answer is 0 only for one that is
// undamaged, complete and of the current version; a sound database of an older version gives 1
// with the way to upgrade it.
int CheckDatabase(const QString &path, QTextStream &out, QTextStream &err)
{
    try {
        const std::unique_ptr<DbEngine> opened = MakeEngineFor(path);
        DbEngine &engine = *opened;
        engine.open(path);
        const int version = engine.schemaVersion();
        out << QStringLiteral("表结构版本:第 %1 版(本程序使用第 %2 版)\n").arg(version).arg(kCurrentSchemaVersion);
        // Sent out at once, so the version is on screen even if the integrity check takes long or
        // ends in an exception.
        out.flush();
        const QString problems = engine.integrityProblems();
        // An older database is compared with the schema of its own version, so parts added later
        // are not reported as missing. A newer one is compared with the current version, the
        // latest that can be asked for here.
        const QStringList missing = MissingSchemaParts(engine, std::min(version, kCurrentSchemaVersion));
        const QStringList blocking = version < kCurrentSchemaVersion ? UpgradeBlockingRows(engine, version) : QStringList();
        const bool sound = problems.isEmpty() && missing.isEmpty();
        if (sound && version == kCurrentSchemaVersion) {
            out << QStringLiteral("数据库完好:%1\n").arg(IsServerLocation(path) ? path : QFileInfo(path).absoluteFilePath());
            out.flush();
            return 0;
        }
        if (!problems.isEmpty())
            err << QStringLiteral("完整性检查发现问题:\n") << problems << '\n';
        for (const QString &m : missing)
            err << QStringLiteral("缺少 ") << m << '\n';
        if (version < kCurrentSchemaVersion) {
            err << QStringLiteral("这是旧版本的数据库,本程序不能打开它。请用“pellonar-admin upgrade %1”升级。\n").arg(path);
            if (!blocking.isEmpty()) {
                err << QStringLiteral("以下数据违反新版本的规则,升级前必须先改正:\n");
                for (const QString &row : blocking)
                    err << QStringLiteral("  ") << row << '\n';
            }
        } else if (version > kCurrentSchemaVersion) {
            err << QStringLiteral("这个数据库来自较新版本的程序,请更新本程序。\n");
        }
    } catch (const DbError &error) {
        // The engine's words for damage send the user to this very command.
        if (error.kind() == DbError::Kind::Damaged)
            err << QStringLiteral("完整性检查没有做完:读取时发现数据库已损坏。请通知所有工作站立即停止使用它,"
                                  "并恢复一份完好的备份(pellonar-admin restore 备份文件 %1)。\n")
                       .arg(path);
        else
            err << error.message() << '\n';
    }
    err.flush();
    return 1;
}

// Puts the copy beside the database: its full path, then .v and the version before the upgrade,
// then the local time to the second. Two upgrades of one file in the same second would get the
// same name, which writeCopyBeside refuses.
QString UpgradeCopyPath(const QString &path, int version, const QDateTime &when)
{
    return QFileInfo(path).absoluteFilePath() + QStringLiteral(".v%1-").arg(version)
        + when.toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

namespace {

// Copies the file while the caller holds the write lock, so no workstation changes it
// meanwhile. Refuses to overwrite an existing copy.
void writeCopyBeside(const QString &path, const QString &copy)
{
    if (QFileInfo::exists(copy))
        throw DbError(DbError::Kind::Other, QStringLiteral("副本“%1”已经存在,不会覆盖它。请稍后再试。").arg(copy));
    QFile source(path);
    if (!source.copy(copy))
        throw DbError(DbError::Kind::Other,
                      QStringLiteral("无法保存副本“%1”:%2。数据库没有升级。").arg(copy, source.errorString()));
}

}  // namespace

// Brings a database file up to the current schema. The checks run from the cheapest to the dearest
// and write nothing; then a copy is saved and the steps run in the transaction that was begun
// before the copy.
int UpgradeDatabase(const QString &path, QTextStream &out, QTextStream &err)
{
    // Declared outside the try block so that the handler can still name the copy. It stays empty
    // as long as the upgrade has not come that far.
    QString copy;
    try {
        const std::unique_ptr<DbEngine> opened = MakeEngineFor(path);
        DbEngine &engine = *opened;
        engine.open(path);
        const int version = engine.schemaVersion();
        if (version == kCurrentSchemaVersion) {
            out << QStringLiteral("数据库已是第 %1 版,不需要升级。\n").arg(version);
            out.flush();
            return 0;
        }
        if (version > kCurrentSchemaVersion) {
            err << QStringLiteral("数据库是第 %1 版,比本程序的第 %2 版新,不能降级。请更新本程序。\n")
                       .arg(version).arg(kCurrentSchemaVersion);
            err.flush();
            return 1;
        }
        // The steps are written for database files; a server's database of an older version is
        // moved with the program that made it (copy to a file), upgraded there and copied back.
        if (IsServerLocation(path)) {
            err << QStringLiteral("数据库服务器上的数据库是第 %1 版;升级只用于数据库文件。请用建立它的程序版本把它复制为文件"
                                  "(pellonar-admin copy),升级那个文件,再复制到一个新的空数据库。没有升级。\n")
                       .arg(version);
            err.flush();
            return 1;
        }
        // A database that lacks parts of its own version would fail halfway through the steps or
        // is not one of this system's at all.
        const QStringList missing = MissingSchemaParts(engine, version);
        if (!missing.isEmpty()) {
            err << QStringLiteral("“%1”不是完整的第 %2 版数据库,缺少 %3。没有升级。\n")
                       .arg(path).arg(version).arg(missing.join(QStringLiteral("、")));
            err.flush();
            return 1;
        }
        // A damaged file is never written to, not even to upgrade it.
        const QString damage = engine.quickCheckProblems();
        if (!damage.isEmpty()) {
            err << QStringLiteral("数据库文件已损坏,没有升级。请先恢复一份完好的备份。检查发现:\n") << damage << '\n';
            err.flush();
            return 1;
        }
        engine.configureForSharing();
        {
            DbTransaction transaction(engine);
            // Looked for inside the transaction, so the rows examined are the rows the steps will
            // change. Returning from here leaves the transaction without a commit.
            const QStringList blocking = UpgradeBlockingRows(engine, version);
            if (!blocking.isEmpty()) {
                err << QStringLiteral("以下数据违反第 %1 版的规则,数据库没有升级。请先改正它们:\n").arg(kCurrentSchemaVersion);
                for (const QString &row : blocking)
                    err << QStringLiteral("  ") << row << '\n';
                err.flush();
                return 1;
            }
            copy = UpgradeCopyPath(engine.path(), version, QDateTime::currentDateTime());
            writeCopyBeside(engine.path(), copy);
            for (const SchemaUpgradeStep &step : SchemaUpgradeSteps()) {
                // Steps up to the file's version have been done already: at version 2 a step to 2
                // is skipped and a step to 3 runs. The rest run in the order of the list, each
                // building on the one before.
                if (step.toVersion <= version)
                    continue;
                for (const QString &statement : step.statements)
                    engine.execute(statement, {});
            }
            // The version changes in the same commit as the tables, so no one can see the new
            // number with old tables or the reverse.
            engine.setSchemaVersion(kCurrentSchemaVersion);
            transaction.commit();
        }
        out << QStringLiteral("已把数据库从第 %1 版升级到第 %2 版。升级前的副本:%3\n")
                   .arg(version).arg(kCurrentSchemaVersion).arg(copy);
        out.flush();
        return 0;
    } catch (const DbError &error) {
        err << error.message() << '\n';
        if (!copy.isEmpty())
            err << QStringLiteral("数据库保持原样;副本“%1”可以删除。\n").arg(copy);
    }
    err.flush();
    return 1;
}

// Sets a new password for an existing user, in tblUser for a file and at the server's role
// otherwise. newPassword asks for it and may return nothing when the user gives up.
int ResetPassword(const QString &path, const QString &user,
                  const std::function<std::optional<QString>()> &newPassword, QTextStream &out, QTextStream &err)
{
    // Returns 1, so that each failure can be reported and returned in one statement.
    const auto fail = [&err](const QString &message) {
        err << message << '\n';
        err.flush();
        return 1;
    };
    const std::unique_ptr<clsCurrentDb> session = ConnectSession(path);
    // On a server the password is the user's role's, set by the URI's user (who may make roles).
    const bool onServer = session->ChecksLogins();
    if (onServer)
        session->ConnectAs(QString(), QString());
    try {
        // The name is bound as a value, as at login.
        const RecordsetPtr users = session->OpenRecordset(QStringLiteral("Select * From tblUser Where UserName = ?"), {user});
        if (users->RecordCount() == 0)
            return fail(QStringLiteral("没有用户“%1”,密码未改变。").arg(user));
        // Asked only once the user is known to exist, so nobody types a password for a mistyped
        // name. When nothing comes back the command ends with 1 and no message of its own.
        std::optional<QString> password = newPassword();
        if (!password)
            return 1;
        if (password->isEmpty())
            return fail(QStringLiteral("密码不能为空,密码未改变。"));
        if (onServer) {
            users->MoveFirst();
            // The name as the table holds it, which may be written differently from what was
            // typed, is passed on and reported. The level goes along with it to the role.
            const QString storedName = users->Fields(QStringLiteral("UserName")).toString();
            session->Engine().changeLogin(storedName, users->Fields(QStringLiteral("UserLevel")).toInt(), *password);
            Passwords::Wipe(*password);
            out << QStringLiteral("已重设用户“%1”的密码。\n").arg(storedName);
            out.flush();
            return 0;
        }
        const QString hash = Passwords::Hash(*password);
        // The plain password is wiped as soon as the hash exists, before the result is tested, so
        // the failure path does not keep it either.
        Passwords::Wipe(*password);
        if (hash.isEmpty())
            return fail(QStringLiteral("无法计算密码的散列值(内存不足),密码未改变。"));
        users->MoveFirst();
        // Read before the loop, because after the last row there is no current record to take the
        // name from. The loop gives the same hash to each row the query found.
        const QString storedName = users->Fields(QStringLiteral("UserName")).toString();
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

}  // namespace Admin
