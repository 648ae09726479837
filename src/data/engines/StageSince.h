#pragma once

#include <QString>

class DbEngine;
class SqlWriter;

// The day a company arrived at the stage it is at (基本情况表."StateSince"): the day of its
// last history row that moved it to another stage. One definition for the statistics, a
// restore and the upgrade that fills the column; the write of a step takes the day of the
// history row it adds when that row moved the company (History::RecordUpdate).
namespace StageSince {

// A history row of alias `alias` that moved a company to another stage: its registration, or
// a step whose state after differs from the state before.
QString MovedStage(const SqlWriter &sql, const QString &alias);

// The day of the last such row of the company whose key is the expression `company`; null
// when the history holds none.
QString LastMoveDay(const SqlWriter &sql, const QString &company);

// Sets the column of every company from the history, in one statement the engine runs.
// Inside the caller's transaction. Throws DbError.
void FillAll(DbEngine &engine);
// Sets it for the company `id` from its history (a restored company). Throws DbError.
void Refresh(DbEngine &engine, qint64 id);

}  // namespace StageSince
