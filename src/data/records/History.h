#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <optional>
#include <vector>

class DbEngine;

// The history of every change (table tblHistory). Record sets write it inside the transaction
// of each insert, change and delete of a register, so a change never happens without its
// record nor a record without its change. The program only ever adds rows to it.
namespace History {

extern const QString kTable;

// Who is named in the records: the desktop installs the logged-in user (none installed: empty).
void SetUserSource(std::function<QString()> source);
QString User();

// Benchmarks turn the recording off to measure what it costs; the program never does.
void SetRecording(bool on);

// Whether the changes of `table` are recorded (the registers and the users).
bool IsRecordedTable(const QString &table);
// Columns whose values never enter the history (a user's password hash).
bool IsSecretColumn(const QString &table, const QString &column);

// What a step of the review adds to the record of the change it makes.
struct Step {
    QString action;  // 审查合格, 取消合格, 通知整改, 初始化, 备注, 证书编号
    QString department;  // the department that acted, as staff name it
    QString stateBefore;  // the state in words before and after
    QString stateAfter;
    QString note;
};

// One changed column.
struct Change {
    QString column;
    QVariant before;  // as stored: null, text, whole number, real, bytes
    QVariant after;
};

// The records, written inside the caller's transaction. Each gives the day of its record (on
// a server the server's) when the record moved a company to another stage
// (SqlWriter::stageMove: a registration, a step whose state after is another), else a null.
// Throws DbError.
QVariant RecordInsert(DbEngine &engine, const QString &table, qint64 key);
// Nothing is written when no column changed and no step is given.
QVariant RecordUpdate(DbEngine &engine, const QString &table, qint64 key, const std::vector<Change> &changes,
                      const std::optional<Step> &step);

// Every value of a row of `table` as the file holds it, without secret columns.
struct RowValues {
    QStringList columns;
    QVariantList values;
};
RowValues ReadRow(DbEngine &engine, const QString &table, qint64 key);
// The record of a deletion, with the row's values read (ReadRow) before it was deleted.
void RecordDelete(DbEngine &engine, const QString &table, qint64 key, const RowValues &deleted);

// A record of something done that changes no row (登录, 登录失败, 重新登陆, 备份数据库, …), in a
// transaction of its own, naming `user`. On a server it goes through the database's function
// (SqlWriter::recordEvent), so users of every level are recorded: the server names the
// session's own user, takes its own day and time, and refuses any other kind of row.
void RecordEvent(DbEngine &engine, const QString &action, const QString &description, const QString &user);

// The text of "内容" and back.
QString EncodeRow(const RowValues &row);
RowValues DecodeRow(const QString &text);
QString EncodeChanges(const std::vector<Change> &changes);

// The values of a row as staff read them: "列: 值; 列: 值".
QString DescribeRow(const RowValues &row);
QString DescribeChanges(const std::vector<Change> &changes);

// What a restore brought back: the table and key, and for an attachment its stored name,
// whose file the caller moves back.
struct Restored {
    QString table;
    qint64 key = 0;
    QStringList attachmentFiles;
};
// Brings back the row whose deletion is the history row `historyId`, under its old key, with
// a 恢复 record. (Deleting a company leaves its attachments' rows, so a restored company has
// them again.) Refuses (DbError Refused) a history row that is no deletion, a deleted user
// (the history keeps no password), and a key that is taken (the row was restored already, or
// another row has it), and a company whose name a company registered since has. Runs in a
// transaction of its own.
Restored RestoreDeleted(DbEngine &engine, qint64 historyId);

}  // namespace History
