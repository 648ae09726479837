#pragma once

class Recordset;

// How writing a record ended.
enum class SaveOutcome { Saved, BackToEditing };

// Writes the pending values of the record set's current row. When a column this write
// changes was changed elsewhere meanwhile, the user sees both values and chooses: keep theirs
// (written over the stored ones), take the stored ones (the rest of their changes are still
// written), or go back to editing (nothing is written; the window keeps what was typed).
// Any other failure throws DbError. Whatever happens, the record set is not left holding
// pending values, so moving on in the window writes nothing unasked.
SaveOutcome UpdateSettlingConflicts(Recordset &record);
