/*
 * Saves a record in a loop: try Update, and on a conflict show the differing columns and act on
 * the button chosen. Keeping either side's values leads to another try, so a further conflict asks
 * again. The loop ends with a save, a return to editing or an exception.
 */
#include "SaveRecord.h"

#include "engines/DbError.h"
#include "Helpers.h"
#include "Platform.h"
#include "records/Recordset.h"

namespace {
// The values are button positions in askHowToSettle, so both must keep the same order.
enum Choice { KeepMine = 0, TakeStored = 1, BackToEditing = 2 };

QString shown(const QVariant &value)
{
    if (value.isNull() || value.toString().isEmpty())
        return QStringLiteral("(空)");
    if (value.typeId() == QMetaType::QDate)
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    return value.toString();
}

QString conflictQuestion(const Recordset &record)
{
    QString text = record.ConflictFromThisProgram()
        ? QStringLiteral("这条记录在您读出之后,已在本程序的另一个窗口中被修改:\n")
        : QStringLiteral("这条记录在您读出之后,已被其他工作站修改:\n");
    for (const Recordset::FieldConflict &c : record.Conflicts())
        text += QStringLiteral("\n“%1”  您填写的是:%2\n        库中现在是:%3\n")
                    .arg(c.name, shown(c.mine), shown(c.stored));
    text += QStringLiteral("\n请选择保留您的修改(写入库中),采用库中的值,或返回继续编辑(什么都不保存)。");
    return text;
}

int askHowToSettle(const Recordset &record)
{
    return platform().choose(
        conflictQuestion(record), MessageBoxTitle(),
        {QStringLiteral("保留我的修改"), QStringLiteral("采用库中的值"), QStringLiteral("返回编辑")});
}
}  // namespace

SaveOutcome UpdateSettlingConflicts(Recordset &record)
{
    for (;;) {
        try {
            record.Update();
            return SaveOutcome::Saved;
        } catch (const DbError &error) {
            // A conflict that lists no columns leaves nothing to choose between, so it ends like
            // other failures: pending values dropped, error passed on.
            if (error.kind() != DbError::Kind::Conflict || record.Conflicts().isEmpty()) {
                record.CancelUpdate();
                throw;
            }
        }
        switch (askHowToSettle(record)) {
        case KeepMine:
            record.Resync();  // the stored values become the ones compared; the next try writes ours
            break;
        case TakeStored:
            record.TakeStoredValues();
            break;
        // An index other than the first two also lands here and writes nothing.
        default:
            record.CancelUpdate();
            return SaveOutcome::BackToEditing;
        }
    }
}
