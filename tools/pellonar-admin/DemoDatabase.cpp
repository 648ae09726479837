/*
 * Fills a new database with invented companies, appeals, experts and notices, drawn from word
 * lists by a random generator with a fixed seed. CreateDemoDatabase creates the file, then inserts
 * everything in one transaction: a second thread builds batches of company rows as UTF-8 cells
 * while the engine writes the batch before. insertSampleRegisters follows with the smaller tables,
 * for which it works out company names again from their numbers. The generator is shared and has
 * no lock, so the order of the steps must keep it to one thread at a time.
 */
#include "DemoDatabase.h"

#include "engines/DbEngine.h"
#include "engines/DbTransaction.h"
#include "engines/Engines.h"
#include "engines/RowStore.h"
#include "engines/SqlWriter.h"
#include "engines/SchemaCheck.h"
#include "schema/Schema.h"
#include "upkeep/DatabaseCreation.h"
#include "upkeep/SchemaUpgrade.h"

#include <QDate>
#include <QStringList>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace Admin {

namespace {

// The lengths of this list, of kIndustries and of kSuffixes are factors in the number of possible
// company names: 32 × 16 × 4 = 2048 names for each place. Adding or removing a word changes which
// name each company number gets.
const QStringList kTradeNames = {
    QStringLiteral("华兴"),   QStringLiteral("宏远"), QStringLiteral("鑫源"), QStringLiteral("安泰"),
    QStringLiteral("金峰"),   QStringLiteral("恒力"), QStringLiteral("中联"), QStringLiteral("东方"),
    QStringLiteral("永安"),   QStringLiteral("天成"), QStringLiteral("瑞丰"), QStringLiteral("长城"),
    QStringLiteral("新世纪"), QStringLiteral("光明"), QStringLiteral("卓越"), QStringLiteral("博达"),
    QStringLiteral("龙腾"),   QStringLiteral("泰山"), QStringLiteral("远大"), QStringLiteral("宝丰"),
    QStringLiteral("盛达"),   QStringLiteral("汇通"), QStringLiteral("万通"), QStringLiteral("神州"),
    QStringLiteral("凯旋"),   QStringLiteral("立信"), QStringLiteral("海川"), QStringLiteral("正泰"),
    QStringLiteral("德胜"),   QStringLiteral("弘毅"), QStringLiteral("兴业"), QStringLiteral("晋阳")};
const QStringList kIndustries = {
    QStringLiteral("煤矿机械"), QStringLiteral("矿用电器"), QStringLiteral("防爆电机"), QStringLiteral("安全仪表"),
    QStringLiteral("矿山设备"), QStringLiteral("支护设备"), QStringLiteral("通风设备"), QStringLiteral("输送机械"),
    QStringLiteral("电缆"),     QStringLiteral("液压"),     QStringLiteral("采掘设备"), QStringLiteral("监测仪器"),
    QStringLiteral("照明器材"), QStringLiteral("爆破器材"), QStringLiteral("救护装备"), QStringLiteral("煤矿")};
const QStringList kSuffixes = {QStringLiteral("有限公司"), QStringLiteral("有限责任公司"),
                               QStringLiteral("股份有限公司"), QStringLiteral("厂")};
const QStringList kSurnames = {QStringLiteral("王"), QStringLiteral("李"), QStringLiteral("张"), QStringLiteral("刘"),
                               QStringLiteral("陈"), QStringLiteral("杨"), QStringLiteral("赵"), QStringLiteral("黄"),
                               QStringLiteral("周"), QStringLiteral("吴"), QStringLiteral("徐"), QStringLiteral("孙"),
                               QStringLiteral("胡"), QStringLiteral("朱"), QStringLiteral("高"), QStringLiteral("林"),
                               QStringLiteral("何"), QStringLiteral("郭"), QStringLiteral("马"), QStringLiteral("罗")};
const QStringList kGivenNames = {
    QStringLiteral("建国"), QStringLiteral("志强"), QStringLiteral("秀英"), QStringLiteral("丽娟"),
    QStringLiteral("海涛"), QStringLiteral("明"),   QStringLiteral("伟"),   QStringLiteral("芳"),
    QStringLiteral("军"),   QStringLiteral("静"),   QStringLiteral("红梅"), QStringLiteral("国庆"),
    QStringLiteral("宏伟"), QStringLiteral("文华"), QStringLiteral("晓东"), QStringLiteral("玉兰")};
const QStringList kPositions = {QStringLiteral("董事长"), QStringLiteral("总经理"), QStringLiteral("厂长"),
                                QStringLiteral("经理"), QStringLiteral("执行董事")};
const QStringList kEconomicTypes = {QStringLiteral("国有企业"),     QStringLiteral("集体企业"),
                                    QStringLiteral("私营企业"),     QStringLiteral("股份有限公司"),
                                    QStringLiteral("有限责任公司"), QStringLiteral("中外合资企业")};
const QStringList kProducts = {QStringLiteral("矿用隔爆型三相异步电动机"),
                               QStringLiteral("矿用本质安全型信号灯"),
                               QStringLiteral("矿用隔爆型真空电磁起动器"),
                               QStringLiteral("煤矿用阻燃输送带"),
                               QStringLiteral("矿用甲烷传感器"),
                               QStringLiteral("单体液压支柱"),
                               QStringLiteral("矿用局部通风机"),
                               QStringLiteral("煤矿用聚氯乙烯绝缘电缆"),
                               QStringLiteral("隔绝式压缩氧自救器"),
                               QStringLiteral("矿用隔爆型照明灯"),
                               QStringLiteral("刮板输送机"),
                               QStringLiteral("矿用防爆柴油机")};
const QStringList kStreets = {QStringLiteral("解放路"),         QStringLiteral("建设路"),   QStringLiteral("人民路"),
                              QStringLiteral("工业园区"),       QStringLiteral("迎泽大街"), QStringLiteral("长江路"),
                              QStringLiteral("经济技术开发区"), QStringLiteral("中山路")};

// Holds the one stream of random numbers behind all sample data. Each call moves it on, so an
// added or removed draw changes all values drawn after it.
class Generator
{
public:
    explicit Generator(unsigned seed) : m_random(seed) { }
    // Returns 0 to n - 1; n must be above 0, since 0 would divide by zero. The plain remainder is
    // slightly uneven, which does not matter for samples, and unlike the standard distributions it
    // gives the same result with every library.
    int below(int n) { return int(m_random() % unsigned(n)); }
    // The list must not be empty, because below() is called with its size.
    const QString &pick(const QStringList &list) { return list[below(int(list.size()))]; }
    QString digits(int count)
    {
        QString s;
        for (int i = 0; i < count; ++i)
            s += QChar(u'0' + below(10));
        return s;
    }
    QString person() { return pick(kSurnames) + pick(kGivenNames); }
    QDate dateBetween(const QDate &first, const QDate &last)
    {
        // Both ends can be drawn: the + 1 adds the last day, and equal dates give below(1), which
        // is 0. `last` must not lie before `first`.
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
        // Looks only at the next row, so it relies on a region being followed directly by its own
        // parts.
        const bool hasChildren = i + 1 < rows.size() && rows[i + 1].startsWith(rows[i]);
        // A child has some earlier row as a proper prefix. Names of up to three characters are
        // taken as top-level without the search.
        const bool isChild = i > 0 && rows[i].size() > 3
            && std::any_of(rows.begin(), rows.begin() + i,
                           [&](const QString &p) { return rows[i].startsWith(p) && rows[i] != p; });
        // With "河北省" followed by "河北省石家庄市", the first is dropped as a mere heading and the second
        // kept. A top-level row with nothing below it is kept as well.
        if (isChild || !hasChildren)
            cities << rows[i];
    }
    return cities;
}

// A short place name for the company name: "石家庄" from "河北省石家庄市".
QString shortPlace(const QString &city)
{
    QString name = city;
    for (const QString &province : {QStringLiteral("省"), QStringLiteral("自治区"), QStringLiteral("特别行政区")}) {
        const qsizetype at = name.indexOf(province);
        // Cuts only if something follows the word, so a name that ends in "省" is not emptied.
        if (at >= 0 && at + province.size() < name.size()) {
            name = name.mid(at + province.size());
            break;
        }
    }
    // Keeps the first two characters: "延边朝鲜族自治州" becomes "延边".
    if (name.endsWith(QStringLiteral("自治州")))
        return name.left(2);
    // The ending goes only if at least two characters remain: "北京市" becomes "北京", while a
    // two-character name ending in "市" stays whole.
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
    // The number of different names before a branch number is needed. `places` must not be empty,
    // or the remainders below divide by zero.
    const qint64 combos = qint64(places.size()) * kTradeNames.size() * kIndustries.size() * kSuffixes.size();
    // Multiplying by a number that shares no factor with `combos` maps the numbers below it one to
    // one, so neighbouring companies get unlike names without a repeat. Reducing i first keeps the
    // product small.
    const qint64 j = (i % combos) * 7919 % combos;  // 7919 is prime and does not divide combos
    // Each part takes a remainder and leaves the quotient to the next. With at least four places,
    // i = 1 gives 7919: suffix 3, then 1979 gives industry 11, then 123 gives trade name 27, and
    // the 3 left over is the place.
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
    // Once the combinations are used up the same names come round again; i = combos repeats the
    // name of company 0 with "第2分厂" added.
    if (i >= combos)
        name += QStringLiteral("第%1分厂").arg(i / combos + 1);
    return name;
}

// The order here is the order in which companyRow adds its cells. A column added, moved or removed
// needs the same change there and in kCompanyColumns.
QStringList companyColumns()
{
    return {QStringLiteral("编号"),
            QStringLiteral("申请单位名称"),
            QStringLiteral("法定代表人"),
            QStringLiteral("职务"),
            QStringLiteral("联系人"),
            QStringLiteral("联系电话"),
            QStringLiteral("营业执照注册号"),
            QStringLiteral("营业执照注册日期"),
            QStringLiteral("注册资金(万元)"),
            QStringLiteral("注册商标"),
            QStringLiteral("经济性质"),
            QStringLiteral("邮政编码"),
            QStringLiteral("电子邮件地址"),
            QStringLiteral("注册地址"),
            QStringLiteral("生产地址"),
            QStringLiteral("产品名称"),
            QStringLiteral("法人单位名称"),
            QStringLiteral("法人单位签署意见"),
            QStringLiteral("法人营业执照注册号"),
            QStringLiteral("法人联系电话"),
            QStringLiteral("法人代表人姓名"),
            QStringLiteral("法人经济性质"),
            QStringLiteral("法人注册资金(万元)"),
            QStringLiteral("CurrentSate"),
            QStringLiteral("StateErr"),
            QStringLiteral("ErrNote")};
}

// The word lists in UTF-8, ready to be copied into rows.
struct Utf8Lists {
    // Converts each word once, so that building millions of cells needs no further conversion.
    static std::vector<QByteArray> of(const QStringList &list)
    {
        std::vector<QByteArray> bytes;
        for (const QString &s : list)
            bytes.push_back(s.toUtf8());
        return bytes;
    }
    // `cities` and `places` run in parallel: the same index gives the full name and the short one.
    std::vector<QByteArray> cities, places, trades, industries, suffixes, surnames, givenNames, positions,
        economicTypes, products, streets;
    // Has to equal the product of the sizes of places, trades, industries and suffixes, since
    // appendCompanyName splits numbers by it. The caller sets it after filling the lists.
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
        // 24 characters hold any 64-bit number with its sign. to_chars writes no closing zero, so
        // the end it returns marks the length.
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
        // Emptied here so that one CellText can serve cell after cell; otherwise each cell would
        // begin with the text of those before it.
        m_text.clear();
    }

private:
    std::string m_text;
};

const QByteArray &pickFrom(Generator &g, const std::vector<QByteArray> &list)
{
    // Draws exactly one number, as Generator::pick does, and likewise needs a list that is not
    // empty.
    return list[size_t(g.below(int(list.size())))];
}

// Company i gets a unique name: the four parts are an exact mixed-radix reading of a
// permutation of i, and a branch number beyond their combinations.
void appendCompanyName(CellText &text, qint64 i, const Utf8Lists &l, int *placeIndex)
{
    // Must stay in step with companyName, which does the same arithmetic on QString: the appeals
    // and notices find their companies' names through that one, and a change to only one of them
    // would make the names differ.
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
    // Ten characters and the closing zero for a four-digit year.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", date.year(), date.month(), date.day());
    text << buffer;
}

// Equals the length of companyColumns(), which also sets the column count of each batch.
constexpr int kCompanyColumns = 26;

// The cells of sample company i, in the order of companyColumns().
void companyRow(qint64 i, Generator &g, const Utf8Lists &l, RowStore::RowBuilder &row)
{
    // Exactly this many cells must follow, in column order; a column without a value needs
    // addNull(), or all later cells would move one to the left.
    row.reset(kCompanyColumns);
    CellText text;
    int placeIndex = 0;
    // Built ahead of its turn because it yields the place index, which the addresses and the
    // parent company need; it is added only after the number cell.
    CellText name;
    appendCompanyName(name, i, l, &placeIndex);
    const QByteArray &city = l.cities[size_t(placeIndex)];
    // Spread over the states: waiting at each department, qualified, and under rectification.
    int state = 0, error = 0;
    // Of every ten companies, three get state 0, two state 1, one state 2, two state 3, and the
    // last two an error.
    switch (i % 10) {
    case 0:
    case 1:
    case 2:
        state = 0;
        break;
    case 3:
    case 4:
        state = 1;
        break;
    case 5:
        state = 2;
        break;
    case 6:
    case 7:
        state = 3;
        break;
    default:
        // The error is 1, 2 or 3 and the state one less, so state 3 does not occur together with
        // an error.
        error = 1 + g.below(3);
        state = error - 1;
        break;
    }
    // Only companies that reached state 3 get a number. Company 6 may get "AQ2005000007": a drawn
    // year from 2004 to 2006, then i + 1 padded to six digits. As i + 1 differs for each row, no
    // two numbers are equal.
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
    // Two in three get a mobile number of eleven digits, the others an area code, a dash and seven
    // digits.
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
    // The registered address and the production address: the same city, with street and house
    // number drawn separately.
    for (int address = 0; address < 2; ++address) {
        text << city << pickFrom(g, l.streets) << qint64(1 + g.below(300)) << "号";
        text.addTo(row);
    }
    text << pickFrom(g, l.products);
    // Half of the companies list a second product on a line of its own; it may be the same as the
    // first.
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
    // State and error are added as integers, unlike the text cells before them.
    row.addInteger(state);
    row.addInteger(error);
    if (error)
        (text << "资料不全,已书面通知整改").addTo(row);
    else
        row.addNull();
}

void insertSampleRegisters(DbEngine &engine, Generator &g, int companies, const QStringList &cities,
                           const QStringList &places)
{
    // One appeal for every 50 companies, but at least 5 and at most 2000, so small databases still
    // have some to show: 500 companies give 10.
    const int appeals = std::clamp(companies / 50, 5, 2000);
    const QString appealSql = engine.sql().insertRow(QStringLiteral("申诉、争议表"),
                                                     {QStringLiteral("争议单位名称"), QStringLiteral("申诉时间"),
                                                      QStringLiteral("被申诉人姓名"), QStringLiteral("被申诉事项")});
    const QStringList matters = {QStringLiteral("对技术审查结论有异议"), QStringLiteral("现场评审程序不当"),
                                 QStringLiteral("审核发证期限过长"), QStringLiteral("对整改通知内容有异议")};
    // Drawing a number below `companies` and naming it with companyName gives the name of a
    // company in the main table. With no companies the max() avoids below(0), and the name is that
    // of number 0.
    for (int i = 0; i < appeals; ++i)
        engine.execute(appealSql,
                       {companyName(g.below(std::max(companies, 1)), places),
                        g.dateBetween(QDate(2004, 1, 1), QDate(2006, 1, 17)), g.person(), g.pick(matters)});

    // 500 companies give 12 experts. The upper limit of 1000 also keeps the codes "ZJ0001" onwards
    // at four digits.
    const int experts = std::clamp(companies / 40, 8, 1000);
    const QString expertSql = engine.sql().insertRow(
        QStringLiteral("专家表"),
        {QStringLiteral("姓名"), QStringLiteral("性别"), QStringLiteral("出生日期"), QStringLiteral("电话"),
         QStringLiteral("住址"), QStringLiteral("认证编码"), QStringLiteral("籍贯"), QStringLiteral("备注")});
    const QStringList remarks = {QStringLiteral("电气防爆专业"), QStringLiteral("机械安全专业"),
                                 QStringLiteral("矿山通风专业"), QString()};
    for (int i = 0; i < experts; ++i)
        engine.execute(expertSql,
                       {g.person(), g.below(4) ? QStringLiteral("男") : QStringLiteral("女"),
                        g.dateBetween(QDate(1945, 1, 1), QDate(1975, 12, 31)), QStringLiteral("13%1").arg(g.digits(9)),
                        cities[g.below(int(cities.size()))] + g.pick(kStreets),
                        QStringLiteral("ZJ%1").arg(i + 1, 4, 10, QLatin1Char('0')), cities[g.below(int(cities.size()))],
                        g.pick(remarks)});

    const int notices = std::clamp(companies / 20, 5, 5000);
    QStringList columns = {QStringLiteral("单位名称"), QStringLiteral("地址")};
    // Seven columns for each of eight rounds, numbered 1 to 8, so a row has 2 + 7 × 8 = 58
    // columns.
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
            // The first two rounds are filled in for every notice; each later one has a chance of
            // one in three, drawn on its own, so gaps between rounds occur.
            const bool sent = n <= 2 || g.below(3) == 0;
            // One value for each name in the column loop above, in the same order. A round not
            // sent still adds all seven, six nulls and "否", to keep the later rounds in their
            // columns. Days stop at 28, which every month has.
            values << (sent ? QVariant(QStringLiteral("[2006]")) : QVariant())
                   << (sent ? QVariant(QString::number(1 + g.below(999))) : QVariant())
                   << (sent ? QVariant(g.person()) : QVariant()) << (sent ? QVariant(g.person()) : QVariant())
                   << (sent ? QVariant(QStringLiteral("2006年%1月%2日").arg(1 + g.below(12)).arg(1 + g.below(28)))
                            : QVariant())
                   << QVariant(sent ? QStringLiteral("是") : QStringLiteral("否"))
                   << (sent ? QVariant(g.pick(ways)) : QVariant());
        }
        engine.execute(noticeSql, values);
    }
}

}  // namespace

void CreateDemoDatabase(const QString &path, int companies, const std::function<void(int)> &progress)
{
    // Creates the database before the engine below opens it; the transaction further down covers
    // only the sample data.
    CreateDatabaseFile(path);
    const std::unique_ptr<DbEngine> opened = MakeEngineFor(path);
    DbEngine &engine = *opened;
    engine.open(path);
    engine.configureForSharing();
    // A demo database is written in one transaction without waiting for the disk each time.
    engine.setWaitForDisk(false);
    // The seed is fixed, so runs with the same count draw the same sequence of numbers.
    Generator g(20060117);
    const QStringList cities = cityNames();
    QStringList places;
    // One short name per city in the same order, so an index found while naming a company also
    // finds its city.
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
    lists.combos = qint64(places.size()) * kTradeNames.size() * kIndustries.size() * kSuffixes.size();
    const QStringList columns = companyColumns();
    const QString insert = engine.sql().insertRow(QStringLiteral("基本情况表"), columns);
    {
        DbTransaction transaction(engine);
        // Filling a table without indexes and building them once afterwards is faster than
        // updating them for every row. The strings returned are the statements that create them
        // again.
        const QStringList indexes = engine.dropIndexes();
        // Rows are made in batches, the next batch on a second thread while the engine
        // writes the last: the engine never waits for sample data, and memory stays small at
        // any count.
        constexpr int kBatch = 10000;
        // Captures by reference and draws from `g`, so only one batch may be in the making at a
        // time. Rows are numbered from `first`, and the last batch stops at `companies`.
        auto makeBatch = [&](int first) {
            auto batch = std::make_unique<RowStore>();
            // Only the number of columns is set; the descriptions keep their defaults.
            batch->setColumns(QVector<RowStore::Column>(columns.size()));
            RowStore::RowBuilder row;
            for (int i = first; i < std::min(companies, first + kBatch); ++i) {
                companyRow(i, g, lists, row);
                batch->appendRow(row);
            }
            return batch;
        };
        // Declared after all that makeBatch refers to, so if an exception leaves this block the
        // future is destroyed first, and its destructor waits for the thread. With no companies
        // the loop never fetches this batch, which is empty and draws nothing from `g`.
        std::future<std::unique_ptr<RowStore>> next = std::async(std::launch::async, makeBatch, 0);
        for (int first = 0; first < companies; first += kBatch) {
            // Waits until the batch is complete. Only then is the next one started, so two threads
            // never draw from `g` together, and at most two batches are in memory.
            std::unique_ptr<RowStore> batch = next.get();
            if (first + kBatch < companies)
                next = std::async(std::launch::async, makeBatch, first + kBatch);
            engine.executeForEach(insert, *batch);
            const int last = std::min(companies, first + kBatch);
            // Reports full batches only: 25000 companies report 10000 and 20000, and the default
            // of 500 reports nothing.
            if (progress && last % 10000 == 0)
                progress(last);
        }
        // Has to stay behind the loop: it draws from `g` on this thread, and by now the last batch
        // has been fetched.
        insertSampleRegisters(engine, g, companies, cities, places);
        // Before the commit, so that the rows and their indexes take effect together.
        for (const QString &index : indexes)
            engine.execute(index, {});
        transaction.commit();
    }
    engine.setWaitForDisk(true);
}

}  // namespace Admin
