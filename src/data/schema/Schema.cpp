#include "schema/Schema.h"

namespace Schema {

const QString kCompanies = QStringLiteral("基本情况表");
const QString kAttachments = QStringLiteral("tblAttaachment");
const QString kUsers = QStringLiteral("tblUser");
const QString kCities = QStringLiteral("tblCity");
const QString kSystem = QStringLiteral("tblSystem");
const QString kHistory = QStringLiteral("tblHistory");
const QString kAttachmentContent = QStringLiteral("tblAttachmentContent");

namespace {

using K = ColumnKind;

Column key(const QString &name = QStringLiteral("ID"))
{
    return {name, K::Key};
}

Column text(const QString &name)
{
    return {name, K::Text};
}

Column exact(const QString &name)
{
    return {name, K::ExactText};
}

// The company register's columns in the order of the application form.
QVector<Column> companyColumns()
{
    QVector<Column> columns{key()};
    for (const char *name : {"编号", "申请单位名称", "法定代表人", "职务", "联系人", "联系电话", "营业执照注册号"})
        columns << text(QString::fromUtf8(name));
    columns << Column{QStringLiteral("营业执照注册日期"), K::Date};
    for (const char *name : {"注册资金(万元)", "注册商标", "经济性质", "邮政编码", "电子邮件地址", "注册地址",
                             "生产地址", "产品名称", "法人单位名称", "法人单位签署意见", "法人营业执照注册号",
                             "法人联系电话", "法人代表人姓名", "法人经济性质", "法人注册资金(万元)"})
        columns << text(QString::fromUtf8(name));
    // The department the application is at and whether it was sent back (the review's state).
    columns << Column{QStringLiteral("CurrentSate"), K::SmallInteger, true, 0}
            << Column{QStringLiteral("StateErr"), K::SmallInteger, true, 0} << text(QStringLiteral("ErrNote"));
    // The day the company arrived at the stage it is at: the day of its last step in the
    // history that moved it (its registration, a pass, a cancelled pass, a reset), written in
    // the transaction of that step; null when the history holds none (registered before the
    // history began: its wait is counted from 营业执照注册日期).
    // Kept for the statistics; the lists leave it out.
    columns << Column{QStringLiteral("StateSince"), K::Date, false, {}, false, 6, false};
    return columns;
}

// The sign-off book: eight rounds of the same seven columns.
QVector<Column> signOffColumns()
{
    QVector<Column> columns{key(), text(QStringLiteral("单位名称")), text(QStringLiteral("地址"))};
    for (int round = 1; round <= 8; ++round)
        for (const char *name :
             {"安标补", "字号", "管理中心负责人签字", "承办人", "发送时间", "是否需要通知", "通知方式"})
            columns << text(QString::fromUtf8(name) + QString::number(round));
    return columns;
}

QVector<Table> declaredTables()
{
    const QString id = QStringLiteral("ID");
    QVector<Table> tables;
    tables << Table{kCompanies,
                    id,
                    companyColumns(),
                    {{QStringLiteral("基本情况表_申请单位名称"), {QStringLiteral("申请单位名称")}},
                     {QStringLiteral("基本情况表_状态"), {QStringLiteral("CurrentSate"), QStringLiteral("StateErr")}},
                     // The companies waiting at a department, by the day they arrived there: those
                     // past a limit are a range of it (the day known, or else the registration).
                     {QStringLiteral("基本情况表_阶段"),
                      {QStringLiteral("CurrentSate"), QStringLiteral("StateErr"), QStringLiteral("StateSince"),
                       QStringLiteral("营业执照注册日期")},
                      false,
                      6},
                     // No certificate number is given twice; a company without one has none.
                     {QStringLiteral("基本情况表_编号"), {QStringLiteral("编号")}, true, 5, true}},
                    true};
    tables << Table{QStringLiteral("申诉、争议表"),
                    id,
                    {key(),
                     text(QStringLiteral("争议单位名称")),
                     {QStringLiteral("申诉时间"), K::Date},
                     text(QStringLiteral("被申诉人姓名")),
                     text(QStringLiteral("被申诉事项"))},
                    {},
                    true};
    tables << Table{QStringLiteral("专家表"),
                    id,
                    {key(),
                     text(QStringLiteral("姓名")),
                     text(QStringLiteral("性别")),
                     {QStringLiteral("出生日期"), K::Date},
                     text(QStringLiteral("电话")),
                     text(QStringLiteral("住址")),
                     text(QStringLiteral("认证编码")),
                     text(QStringLiteral("籍贯")),
                     text(QStringLiteral("备注"))},
                    {},
                    true};
    tables << Table{QStringLiteral("安全标志办理通知签批表"), id, signOffColumns(), {}, true};
    // No two users share a name, whatever the letter case (the column compares ignoring it).
    tables << Table{kUsers,
                    id,
                    {key(),
                     text(QStringLiteral("UserName")),
                     {QStringLiteral("Password"), K::ExactText, false, {}, true},
                     {QStringLiteral("UserLevel"), K::Integer},
                     {QStringLiteral("UserID"), K::Integer}},
                    {{QStringLiteral("tblUser_UserName"), {QStringLiteral("UserName")}, true, 2}},
                    true};
    tables << Table{kAttachments,
                    id,
                    {key(), text(QStringLiteral("tblBaseID")), text(QStringLiteral("FileName")),
                     text(QStringLiteral("SaveFileName"))},
                    {{QStringLiteral("tblAttaachment_tblBaseID"), {QStringLiteral("tblBaseID")}}},
                    true};
    tables << Table{kCities, id, {key(), text(QStringLiteral("City"))}};
    // Facts about the database itself, one row per name (the day of the last quick check).
    tables << Table{
        kSystem, QStringLiteral("Name"), {text(QStringLiteral("Name")), exact(QStringLiteral("Value"))}, {}, false, 2};
    // The history of every change, written in the transaction of the change itself and never
    // changed or deleted by the program. "操作" is 新增, 修改, 删除, 恢复, or a step of the review
    // (审查合格, 取消合格, 通知整改, 初始化, 备注, 证书编号); "单位ID" is the company a row concerns
    // (a company or one of its attachments); "日期" is the day of "时间", for the lists' date
    // range; "内容" holds the values as JSON: for a change each changed column with [before,
    // after], for a new, deleted or restored row every value.
    tables << Table{kHistory,
                    id,
                    {key(),
                     {QStringLiteral("日期"), K::Date},
                     exact(QStringLiteral("时间")),
                     text(QStringLiteral("用户")),
                     text(QStringLiteral("操作")),
                     text(QStringLiteral("表")),
                     {QStringLiteral("记录ID"), K::Integer},
                     {QStringLiteral("单位ID"), K::Integer},
                     text(QStringLiteral("部门")),
                     text(QStringLiteral("处理前")),
                     text(QStringLiteral("处理后")),
                     text(QStringLiteral("备注")),
                     text(QStringLiteral("说明")),
                     exact(QStringLiteral("内容"))},
                    {{QStringLiteral("tblHistory_单位ID"), {QStringLiteral("单位ID"), id}},
                     {QStringLiteral("tblHistory_表_记录ID"), {QStringLiteral("表"), QStringLiteral("记录ID")}},
                     // The steps of a period (the statistics), read from the index alone.
                     {QStringLiteral("tblHistory_表_日期"),
                      {QStringLiteral("表"), QStringLiteral("日期"), QStringLiteral("操作"), QStringLiteral("处理前"),
                       QStringLiteral("处理后"), QStringLiteral("单位ID")},
                      false,
                      6},
                     // Each company's steps that moved it, with their days: where a stay began.
                     {QStringLiteral("tblHistory_阶段"),
                      {QStringLiteral("单位ID"), id, QStringLiteral("日期")},
                      false,
                      6,
                      false,
                      true}},
                    false,
                    3};
    return tables;
}

}  // namespace

QStringList Table::columnNames() const
{
    QStringList names;
    for (const Column &c : columns)
        names << c.name;
    return names;
}

const Column *Table::column(const QString &name) const
{
    for (const Column &c : columns)
        if (c.name.compare(name, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

Table Table::asOf(int version) const
{
    Table table = *this;
    table.columns.clear();
    table.indexes.clear();
    for (const Column &c : columns)
        if (c.since <= version)
            table.columns << c;
    for (const Index &i : indexes)
        if (i.since <= version)
            table.indexes << i;
    return table;
}

const QVector<Table> &Tables()
{
    static const QVector<Table> tables = declaredTables();
    return tables;
}

const Table *FindTable(const QString &name)
{
    for (const Table &t : Tables())
        if (t.name.compare(name, Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

const Table &TableNamed(const QString &name)
{
    const Table *table = FindTable(name);
    Q_ASSERT(table);
    return *table;
}

const QVector<Table> &ServerTables()
{
    // Each stored copy under its stored name (tblAttaachment's "SaveFileName"), in parts of
    // at most 1 MiB written and read one at a time, part 0 always there; "Deleted" marks the
    // copy of a deleted attachment, kept so that restoring its row brings the document back.
    static const QVector<Table> tables{Table{
        kAttachmentContent,
        {},
        {Column{QStringLiteral("SaveFileName"), K::ExactText, true}, Column{QStringLiteral("Part"), K::Integer, true},
         Column{QStringLiteral("Deleted"), K::Boolean, true, false}, Column{QStringLiteral("Data"), K::Blob, true}},
        {{QStringLiteral("tblAttachmentContent_Part"),
          {QStringLiteral("SaveFileName"), QStringLiteral("Part")},
          true}}}};
    return tables;
}

QVector<Table> CurrentTables()
{
    QVector<Table> tables;
    for (const Table &t : Tables())
        tables << t.asOf(kCurrentVersion);
    return tables;
}

Addition AddedBy(int version)
{
    Addition added;
    for (const Table &t : Tables()) {
        if (t.since == version) {
            added.tables << t.asOf(version);
            continue;
        }
        if (t.since > version)
            continue;
        for (const Column &c : t.columns)
            if (c.since == version)
                added.columns << AddedColumn{&t, c};
        for (const Index &i : t.indexes)
            if (i.since == version)
                added.indexes << AddedIndex{&t, i};
    }
    return added;
}

}  // namespace Schema

QMap<QString, QStringList> SchemaTables()
{
    static const QMap<QString, QStringList> tables = [] {
        QMap<QString, QStringList> result;
        for (const Schema::Table &t : Schema::Tables())
            result.insert(t.name, t.columnNames());
        return result;
    }();
    return tables;
}

QHash<QString, QString> SchemaSpelling()
{
    static const QHash<QString, QString> spelling = [] {
        QHash<QString, QString> names;
        for (const Schema::Table &t : Schema::Tables()) {
            names.insert(t.name.toLower(), t.name);
            for (const Schema::Column &c : t.columns)
                names.insert(c.name.toLower(), c.name);
        }
        return names;
    }();
    return spelling;
}

QStringList CityRows()
{
    QStringList rows;
    for (const QString &line : QString::fromUtf8(EmbeddedCityList()).split(QLatin1Char('\n'))) {
        const QString t = line.trimmed();
        if (t.isEmpty() || t.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype colon = t.indexOf(QLatin1Char(':'));
        const QString province = t.left(colon);
        rows << province;
        for (const QString &city : t.mid(colon + 1).split(QLatin1Char(','), Qt::SkipEmptyParts))
            rows << province + city.trimmed();
    }
    return rows;
}
