#pragma once

#include <QString>

// The queries of the company table (基本情况表) and of its attachments (tblAttaachment), in
// the Access dialect. A "?" is a value the caller binds, in the order the comment names.
namespace CompanyQueries {

// The company table's name, as a result column's base table gives it.
QString table();

// Every company, in the table's column order.
QString all();
// The one company with the key `id`.
QString withId(qint64 id);
// The companies of a name (binds: the name).
QString named();
// The keys of the other companies of a name (binds: the name, the key of the company itself).
QString othersNamed();
// The same, with the names compared as staff read them: without the blanks at their ends
// (binds: the trimmed name, nameBlanks(), the trimmed name; and for the others, the key of the
// company itself).
QString namedWithoutEndBlanks();
QString othersNamedWithoutEndBlanks();
// The blanks a name's ends lose: the space, the full-width space, the no-break space.
QString nameBlanks();
// A name as it is stored and compared: without those blanks at its ends.
QString TrimmedName(const QString &name);

// The other companies that hold a certificate number, with their key and name (binds: the
// number, the key of the company itself).
QString othersNumbered();

// The companies waiting at the department whose step comes after the stored state `state`
// (CurrentSate), none of them under rectification; with the key and the name only, for a
// list of companies to choose from.
QString waitingAt(int state);
QString namesWaitingAt(int state);
// The companies with a pending rectification notice (StateErr not 0).
QString underRectification();
QString namesUnderRectification();

// The attachment table's name, as the history records it.
QString attachmentTable();
// The attachments of a company (binds: the company's key as text).
QString attachmentsOf();
// One attachment of a company (binds: the company's key as text, the file's name).
QString attachmentNamed();

}  // namespace CompanyQueries
