/*
 * Writes rows of the history table for changes to recorded tables, and brings a deleted row back
 * from the JSON its deletion left there. RecordInsert, RecordUpdate and RecordDelete check
 * IsRecordedTable, find the company concerned, build a readable text and a JSON text, and hand
 * both to writeRecord, which runs in the caller's transaction. RecordEvent and RestoreDeleted open
 * their own. RestoreDeleted decodes what EncodeRow wrote, so the two JSON functions for a row have
 * to change together. The user source and the recording switch are shared by the whole process.
 */
#include "records/History.h"

#include "engines/DbEngine.h"
#include "engines/DbError.h"
#include "engines/DbTransaction.h"
#include "engines/RowStore.h"
#include "engines/SqlWriter.h"
#include "engines/StageSince.h"
#include "schema/Schema.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace History {

const QString kTable = Schema::kHistory;

namespace {

// The static inside the function is built at the first call, so a source can be set or asked for
// whatever the order in which the program's other statics are initialised.
std::function<QString()> &userSource()
{
    static std::function<QString()> source;
    return source;
}

// Read through IsRecordedTable: while off, inserts, changes and deletions leave no record and
// RestoreDeleted refuses. RecordEvent does not look at it.
bool g_recording = true;

const QString &kCompanies = Schema::kCompanies;
const QString &kAttachments = Schema::kAttachments;
const QString &kUsers = Schema::kUsers;

// Fixed width with the largest unit first, so sorting the texts sorts the times.
QString timeText(const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Falls back to ID when the engine reports no key column for the table.
QString keyColumnOf(DbEngine &engine, const QString &table)
{
    return engine.keyColumn(table).value_or(QStringLiteral("ID"));
}

// The company a row concerns: a company itself, or the company of an attachment.
QVariant companyOf(const QString &table, qint64 key, const RowValues *row, DbEngine &engine)
{
    // For a company the row's own key is the answer, so nothing has to be read.
    if (table.compare(kCompanies, Qt::CaseInsensitive) == 0)
        return key;
    // A row of any table but these two concerns no company, and 单位ID stays null.
    if (table.compare(kAttachments, Qt::CaseInsensitive) != 0)
        return QVariant();
    QVariant owner;
    // With the row's values at hand no query is needed. That matters for a deletion, where the
    // attachment may no longer be in its table; RecordUpdate passes no row and takes the query
    // below.
    if (row) {
        const qsizetype at = row->columns.indexOf(QStringLiteral("tblBaseID"));
        if (at >= 0)
            owner = row->values[at];
    } else {
        RowStore rows;
        engine.query(
            engine.sql().selectRow(kAttachments, keyColumnOf(engine, kAttachments), {QStringLiteral("tblBaseID")}),
            {key}, rows);
        // If the attachment is not found, owner stays null and so does the result.
        if (rows.rowCount() == 1)
            owner = rows.storedValue(0, 0);
    }
    // Going through text accepts a number as well as a number held as text: " 12 " gives 12, while
    // a null, an empty text or "12a" fails the conversion and gives a null company.
    bool whole = false;
    const qint64 id = owner.toString().trimmed().toLongLong(&whole);
    return whole ? QVariant(id) : QVariant();
}

// Null, numbers and text map to the JSON kinds of the same sort, and a truth value becomes 0 or 1.
// Bytes are wrapped in an object, so that fromJson can tell them from a text that happens to look
// like base64.
QJsonValue toJson(const QVariant &value)
{
    if (value.isNull() || !value.isValid())
        return QJsonValue::Null;
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Bool:
        return QJsonValue(value.toLongLong());
    case QMetaType::Double:
        return QJsonValue(value.toDouble());
    case QMetaType::QByteArray:
        return QJsonObject{{QStringLiteral("bytes"), QString::fromLatin1(value.toByteArray().toBase64())}};
    default:
        return QJsonValue(value.toString());
    }
}

// The reverse of toJson. A member that is absent arrives as undefined and is read as null.
QVariant fromJson(const QJsonValue &value)
{
    if (value.isNull() || value.isUndefined())
        return QVariant();
    // toJson makes an object for bytes and for no other type, so an object here needs no further
    // test.
    if (value.isObject())
        return QByteArray::fromBase64(value.toObject().value(QStringLiteral("bytes")).toString().toLatin1());
    if (value.isDouble()) {
        // JSON has one kind of number, so whole ones are told apart here: 2.5 has no whole form,
        // toInteger gives 0, and 0 differs from 2.5, so it stays a real. A real stored as 2.0
        // comes back as the whole number 2.
        const double d = value.toDouble();
        const qint64 whole = value.toInteger();
        return double(whole) == d ? QVariant(whole) : QVariant(d);
    }
    return value.toString();
}

// Zero does not count as empty, so a change from null to 0 is still recorded.
bool isEmptyValue(const QVariant &value)
{
    return value.isNull() || !value.isValid() || (value.typeId() == QMetaType::QString && value.toString().isEmpty());
}

// Bytes are shown by their size alone, and a null gets a visible mark so that it differs from an
// empty text.
QString shown(const QVariant &value)
{
    if (value.isNull() || !value.isValid())
        return QStringLiteral("(空)");
    if (value.typeId() == QMetaType::QByteArray)
        return QStringLiteral("(%1 字节)").arg(value.toByteArray().size());
    return value.toString();
}

// Gives the day the row holds (a server's trigger sets its own) when it moved a company to
// another stage, in the words of the index of such rows, else a null.
QVariant writeRecord(DbEngine &engine, const QString &action, const QString &table, qint64 key,
                     const QVariant &company, const std::optional<Step> &step, const QString &description,
                     const QString &content)
{
    // Statement and values are matched by position: a column added here needs its value at the
    // same place in the list below.
    static const QStringList columns = {QStringLiteral("日期"),   QStringLiteral("时间"), QStringLiteral("用户"),
                                        QStringLiteral("操作"),   QStringLiteral("表"),   QStringLiteral("记录ID"),
                                        QStringLiteral("单位ID"), QStringLiteral("部门"), QStringLiteral("处理前"),
                                        QStringLiteral("处理后"), QStringLiteral("备注"), QStringLiteral("说明"),
                                        QStringLiteral("内容")};
    const QVariant none;
    // Taken once for both day and time, so a record written around midnight cannot hold the day of
    // one side and the time of the other.
    const QDateTime now = QDateTime::currentDateTime();
    // A step's action takes the place of the general one, so a change made by a step is recorded
    // as 审查合格, for example, and not as 修改. Without a step its four columns are bound as null.
    const QVariantList values{now.date().toString(Qt::ISODate),
                              timeText(now),
                              User(),
                              step ? step->action : action,
                              table,
                              key,
                              company,
                              step ? QVariant(step->department) : none,
                              step ? QVariant(step->stateBefore) : none,
                              step ? QVariant(step->stateAfter) : none,
                              step ? QVariant(step->note) : none,
                              description,
                              content};
    const SqlWriter &sql = engine.sql();
    // Only a company's registration and a step of the review can move it.
    if (table.compare(kCompanies, Qt::CaseInsensitive) != 0 || (!step && action != QStringLiteral("新增"))) {
        // These records cannot move a company, so a plain insert is enough and the caller gets a
        // null day.
        engine.execute(sql.insertRow(kTable, columns), values);
        return {};
    }
    RowStore written;
    // The CASE has no ELSE, so a record that moves no stage returns NULL. The day is read from the
    // row as inserted instead of from `values`, because the database may have set another.
    engine.query(sql.insertRow(kTable, columns)
                     + QStringLiteral(" RETURNING CASE WHEN %1 THEN %2 END")
                           .arg(sql.stageMove(QString()), sql.quoteIdentifier(QStringLiteral("日期"))),
                 values, written);
    return written.rowCount() == 1 ? written.exactValue(0, 0) : QVariant();
}

}  // namespace

// The user comes from the caller and not from User(), so an event can name someone who is not
// logged in, as after a failed login.
void RecordEvent(DbEngine &engine, const QString &action, const QString &description, const QString &user)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QHash<QString, QVariant> values = {{QStringLiteral("日期"), now.date().toString(Qt::ISODate)},
                                             {QStringLiteral("时间"), timeText(now)},
                                             {QStringLiteral("用户"), user},
                                             {QStringLiteral("操作"), action},
                                             {QStringLiteral("说明"), description}};
    // The engine supplies the statement together with the names of the columns it binds. The
    // values are looked up in that order, so engines may bind different subsets; a name not in the
    // table above would be bound as null.
    const SqlWriter::EventRecord record = engine.sql().recordEvent();
    QVariantList bound;
    for (const QString &column : record.bound)
        bound << values.value(column);
    DbTransaction transaction(engine);
    engine.execute(record.statement, bound);
    // Reached only if execute did not throw.
    transaction.commit();
}

// Replaces the earlier source; passing an empty function takes it away again.
void SetUserSource(std::function<QString()> source)
{
    userSource() = std::move(source);
}

// The source is called anew for every record, so a change of user shows in the next one without
// installing anything again.
QString User()
{
    return userSource() ? userSource()() : QString();
}

void SetRecording(bool on)
{
    g_recording = on;
}

// A table the schema does not declare counts as not recorded.
bool IsRecordedTable(const QString &table)
{
    const Schema::Table *declared = Schema::FindTable(table);
    return g_recording && declared && declared->recorded;
}

// A table or column the schema does not declare counts as not secret, so a new column with secret
// values must be declared as such before rows holding it are recorded.
bool IsSecretColumn(const QString &table, const QString &column)
{
    const Schema::Table *declared = Schema::FindTable(table);
    const Schema::Column *declaredColumn = declared ? declared->column(column) : nullptr;
    return declaredColumn && declaredColumn->secret;
}

// Takes the columns from the database and not from the schema, so undeclared ones are read too.
// Secret columns are left out of the SELECT itself, so their values are not even fetched. Columns
// and values are parallel lists.
RowValues ReadRow(DbEngine &engine, const QString &table, qint64 key)
{
    RowValues row;
    for (const QString &column : engine.columnNames(table))
        if (!IsSecretColumn(table, column))
            row.columns << column;
    RowStore rows;
    engine.query(engine.sql().selectRow(table, keyColumnOf(engine, table), row.columns), {key}, rows);
    // A missing row gives empty lists, not an error.
    if (rows.rowCount() != 1)
        return {};
    for (int c = 0; c < row.columns.size(); ++c)
        row.values << rows.storedValue(0, c);
    return row;
}

// QJsonObject sorts its keys, so the column order is kept in an array beside the values: B = 2, A
// = "x" becomes {"columns":["B","A"],"values":{"A":"x","B":2}}.
QString EncodeRow(const RowValues &row)
{
    QJsonObject object;
    for (int c = 0; c < row.columns.size(); ++c)
        object.insert(row.columns[c], toJson(row.values[c]));
    QJsonArray order;
    for (const QString &column : row.columns)
        order << column;
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("columns"), order}, {QStringLiteral("values"), object}})
            .toJson(QJsonDocument::Compact));
}

// Text that is not such a document gives an empty row, since Qt's JSON classes return empty values
// instead of throwing. A column listed without a value becomes null.
RowValues DecodeRow(const QString &text)
{
    const QJsonObject document = QJsonDocument::fromJson(text.toUtf8()).object();
    const QJsonObject values = document.value(QStringLiteral("values")).toObject();
    RowValues row;
    for (const QJsonValue &column : document.value(QStringLiteral("columns")).toArray()) {
        row.columns << column.toString();
        row.values << fromJson(values.value(column.toString()));
    }
    return row;
}

// Each column holds a pair of before and after: a null changed to 5 in A gives
// {"changed":{"A":[null,5]}}. A column given twice would keep its last pair.
QString EncodeChanges(const std::vector<Change> &changes)
{
    QJsonObject object;
    for (const Change &change : changes)
        object.insert(change.column, QJsonArray{toJson(change.before), toJson(change.after)});
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("changed"), object}}).toJson(QJsonDocument::Compact));
}

// Nulls are left out, while an empty text keeps its column name: A = 5, B null, C = "x" reads "A:
// 5; C: x".
QString DescribeRow(const RowValues &row)
{
    QStringList parts;
    for (int c = 0; c < row.columns.size(); ++c)
        if (!row.values[c].isNull())
            parts << row.columns[c] + QStringLiteral(": ") + shown(row.values[c]);
    return parts.join(QStringLiteral("; "));
}

// Unlike DescribeRow it shows nulls, since clearing a value is a change: 3 to null in A reads "A:
// 3 → (空)".
QString DescribeChanges(const std::vector<Change> &changes)
{
    QStringList parts;
    for (const Change &change : changes)
        parts << change.column + QStringLiteral(": ") + shown(change.before) + QStringLiteral(" → ")
                + shown(change.after);
    return parts.join(QStringLiteral("; "));
}

// Call it after the insert: the row is read back from the table, so values filled in by the
// database are recorded along with those the program gave.
QVariant RecordInsert(DbEngine &engine, const QString &table, qint64 key)
{
    if (!IsRecordedTable(table))
        return {};
    const RowValues row = ReadRow(engine, table, key);
    return writeRecord(engine, QStringLiteral("新增"), table, key, companyOf(table, key, &row, engine), std::nullopt,
                DescribeRow(row), EncodeRow(row));
}

// Drops the changes that change nothing, sets the secret ones apart, and writes a record if
// something is left or a step is given. A step alone is enough, with an empty set of changes.
QVariant RecordUpdate(DbEngine &engine, const QString &table, qint64 key, const std::vector<Change> &changes,
                      const std::optional<Step> &step)
{
    if (!IsRecordedTable(table))
        return {};
    std::vector<Change> kept;
    QStringList secret;
    for (const Change &change : changes) {
        // QVariant compares numbers by value, so 1 and 1.0 are equal; the type is compared as well
        // so that a whole number turned into a real still counts as a change.
        if (change.before == change.after && change.before.typeId() == change.after.typeId())
            continue;
        // A form writes an empty text where nothing was: no change staff could see.
        if (isEmptyValue(change.before) && isEmptyValue(change.after))
            continue;
        // For a secret column just the fact of the change is kept: neither its old nor its new
        // value reaches the description or the JSON.
        if (IsSecretColumn(table, change.column))
            secret << change.column;
        else
            kept.push_back(change);
    }
    if (kept.empty() && secret.isEmpty() && !step)
        return {};
    QString description = DescribeChanges(kept);
    if (!secret.isEmpty())
        description += (description.isEmpty() ? QString() : QStringLiteral("; ")) + QStringLiteral("密码已修改");
    return writeRecord(engine, QStringLiteral("修改"), table, key, companyOf(table, key, nullptr, engine), step,
                       description, EncodeChanges(kept));
}


// `row` must be complete, as ReadRow gives it: its JSON is what RestoreDeleted later inserts.
void RecordDelete(DbEngine &engine, const QString &table, qint64 key, const RowValues &row)
{
    if (!IsRecordedTable(table))
        return;
    writeRecord(engine, QStringLiteral("删除"), table, key, companyOf(table, key, &row, engine), std::nullopt,
                DescribeRow(row), EncodeRow(row));
}

namespace {

// A company is looked up by its name: a restored one may not take the name of a company
// registered since its deletion.
void refuseTakenCompanyName(DbEngine &engine, const QString &table, const RowValues &row)
{
    if (table.compare(kCompanies, Qt::CaseInsensitive) != 0)
        return;
    const qsizetype at = row.columns.indexOf(QStringLiteral("申请单位名称"));
    // A row without a name cannot clash with another, so it passes.
    if (at < 0 || row.values[at].isNull())
        return;
    RowStore named;
    // selectRow is given the name column in place of the key, so this searches companies by name.
    engine.query(engine.sql().selectRow(kCompanies, QStringLiteral("申请单位名称"), {QStringLiteral("ID")}),
                 {row.values[at]}, named);
    if (named.rowCount() > 0)
        throw DbError(DbError::Kind::Refused,
                      QStringLiteral("不能恢复:库中已经存在 %1 单位的信息(ID 为 %2)。")
                          .arg(row.values[at].toString())
                          .arg(named.storedValue(0, 0).toLongLong()));
}

// No certificate number is given twice: a restored company may not bring back a number
// given to another company since its deletion.
void refuseTakenCertificateNumber(DbEngine &engine, const QString &table, const RowValues &row)
{
    if (table.compare(kCompanies, Qt::CaseInsensitive) != 0)
        return;
    const qsizetype at = row.columns.indexOf(QStringLiteral("编号"));
    // Covers null and empty text alike: companies without a number do not clash with each other.
    if (at < 0 || row.values[at].toString().isEmpty())
        return;
    // "<> ''" lets the search use the index of the numbers given.
    RowStore holders;
    engine.query(engine.sql().selectRow(kCompanies, QStringLiteral("编号"),
                                        {QStringLiteral("ID"), QStringLiteral("申请单位名称")})
                     + QStringLiteral(" AND ") + engine.sql().quoteIdentifier(QStringLiteral("编号"))
                     + QStringLiteral(" <> ''"),
                 {row.values[at]}, holders);
    if (holders.rowCount() > 0)
        throw DbError(DbError::Kind::Refused,
                      QStringLiteral("不能恢复:证书编号 %1 已经发给了 %2(ID 为 %3)。")
                          .arg(row.values[at].toString(), holders.value(0, 1).toString())
                          .arg(holders.storedValue(0, 0).toLongLong()));
}

}  // namespace

// Checks the history row first, then checks the table, inserts the row, reads it back and records
// the restore in one transaction. A refusal is thrown before anything is written.
Restored RestoreDeleted(DbEngine &engine, qint64 historyId)
{
    RowStore record;
    engine.query(engine.sql().selectRow(
                     kTable, QStringLiteral("ID"),
                     {QStringLiteral("操作"), QStringLiteral("表"), QStringLiteral("记录ID"), QStringLiteral("内容")}),
                 {historyId}, record);
    if (record.rowCount() != 1)
        throw DbError(DbError::Kind::Refused, QStringLiteral("没有找到这条操作记录。"));
    if (record.storedValue(0, 0).toString() != QStringLiteral("删除"))
        throw DbError(DbError::Kind::Refused, QStringLiteral("只有删除的记录才能恢复。"));
    const QString table = record.storedValue(0, 1).toString();
    const qint64 key = record.storedValue(0, 2).toLongLong();
    if (table.compare(kUsers, Qt::CaseInsensitive) == 0 || !IsRecordedTable(table))
        throw DbError(DbError::Kind::Refused,
                      QStringLiteral("删除的用户不能恢复(操作记录里不保存密码),请在用户管理中重新添加。"));
    // Decoded before the transaction, as it needs nothing but the text already read.
    const RowValues row = DecodeRow(record.storedValue(0, 3).toString());
    const QString keyColumn = keyColumnOf(engine, table);

    // Opened before the checks for a taken key, name and number, so that they belong to the same
    // transaction as the insert they guard.
    DbTransaction transaction(engine);
    RowStore exists;
    engine.query(engine.sql().rowExists(table, keyColumn), {key}, exists);
    if (exists.rowCount() > 0)
        throw DbError(
            DbError::Kind::Refused,
            QStringLiteral("不能恢复:编号(ID)为 %1 的记录现在已经存在(它已经恢复过,或这个编号已被另一条记录占用)。")
                .arg(key));
    refuseTakenCompanyName(engine, table, row);
    refuseTakenCertificateNumber(engine, table, row);
    RowValues kept;
    // The table may have changed since the deletion. Columns it no longer has are dropped, and
    // columns added since are not named in the insert, so the database fills them with their
    // defaults.
    const QStringList present = engine.columnNames(table);
    for (int c = 0; c < row.columns.size(); ++c)
        if (present.contains(row.columns[c], Qt::CaseInsensitive)) {
            kept.columns << row.columns[c];
            kept.values << row.values[c];
        }
    // The old key needs no separate handling: ReadRow includes the key column, so it is among the
    // values inserted.
    engine.execute(engine.sql().insertRow(table, kept.columns), kept.values);
    // A company's day at its stage is that of its history, whatever the deleted row held.
    if (table.compare(kCompanies, Qt::CaseInsensitive) == 0)
        StageSince::Refresh(engine, key);
    // Read again after the insert and the refresh above, so the record shows the row as the table
    // now holds it and not as it was deleted.
    const RowValues restored = ReadRow(engine, table, key);
    writeRecord(engine, QStringLiteral("恢复"), table, key, companyOf(table, key, &restored, engine), std::nullopt,
                DescribeRow(restored), EncodeRow(restored));
    // Comes after the record, so the restored row and its 恢复 record are kept together or not at
    // all.
    transaction.commit();

    Restored result;
    result.table = table;
    result.key = key;
    // The stored name is handed back for the caller to act on; no file is touched here.
    if (table.compare(kAttachments, Qt::CaseInsensitive) == 0) {
        const qsizetype at = restored.columns.indexOf(QStringLiteral("SaveFileName"));
        if (at >= 0)
            result.attachmentFiles << restored.values[at].toString();
    }
    return result;
}

}  // namespace History
