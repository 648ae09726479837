/*
 * Opens a list's query and holds its recordset, then finds, filters and sorts in it for a search
 * bar. Each filter wraps the query before it in one more Select, so m_filterSql grows with every
 * filter that succeeds, and emptying it makes the next one start from m_dataSource. A typed column
 * name is first resolved against the open recordset, and the SQL is built from the recordset's own
 * spelling. A new recordset is opened before the shown one is closed, so a query that fails to
 * open leaves the old list in place.
 */
#include "GridQuery.h"

#include "engines/DbError.h"
#include "records/Dialect.h"
#include "Helpers.h"
#include "Platform.h"
#include "SharedState.h"
#include "records/clsCurrentDb.h"

#include <QRegularExpression>

namespace {
const QString kCountCaption = QStringLiteral("当前显示的记录数为:");
const QString kNoColumn = QStringLiteral("没有指定筛选的字段,无法继续!");

void information(const QString &text)
{
    AppMsgBox(text, MsgInformation);
}

// The end-of-search messages use the plain message box with the program's title.
void plainMessage(const QString &text)
{
    platform().messageBox(text, QString::fromUtf8(kAppTitle), 0);
}

// Two apostrophes inside a quoted SQL literal stand for one, so an apostrophe in the text does not
// end the literal.
QString doubledApostrophes(QString text)
{
    return text.replace(QLatin1Char('\''), QStringLiteral("''"));
}

// Digits with an optional sign, decimal point and exponent; nothing else reaches the query.
bool readsAsNumber(const QString &text)
{
    // Anchored at both ends: "12", "-3.", ".5" and "1e-4" pass, while "1,5", a lone "." and an
    // empty text do not.
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    return number.match(text.trimmed()).hasMatch();
}
}  // namespace

GridQuery::GridQuery(Clock clock) : m_clock(std::move(clock))
{
    // ApplyFilter calls the clock without testing it, and calling an empty std::function throws,
    // so the system time stands in here.
    if (!m_clock)
        m_clock = [] { return QDateTime::currentDateTime(); };
}

QString GridQuery::CountCaption() const
{
    // Loading is asked before sorting, so a list in both states is shown as loading. Without a
    // recordset the caption ends up with a count of 0.
    if (m_rsGrid && m_rsGrid->IsLoading())
        return QStringLiteral("正在读取… %1").arg(m_rsGrid->AvailableCount());
    if (m_rsGrid && m_rsGrid->IsSorting())
        return QStringLiteral("正在排序…");
    return kCountCaption + QString::number(m_rsGrid ? m_rsGrid->RecordCount() : 0);
}

RecordsetPtr GridQuery::openList(const QString &query)
{
    // A DbError thrown here passes through to ReloadGrid or ApplyFilter, which report it under the
    // name of their own operation.
    RecordsetPtr recordset = CurrentDb().OpenRecordsetInSlices(query, kFirstRows, adLockOptimistic);
    recordset->LoadRestInBackground();
    return recordset;
}

void GridQuery::show(RecordsetPtr recordset)
{
    // Handing in the recordset already shown must not close it. The old one is closed explicitly
    // because rsGrid() gives its pointer to others, so dropping this reference need not end it.
    if (m_rsGrid && m_rsGrid != recordset)
        m_rsGrid->Close();
    m_rsGrid = std::move(recordset);
}

bool GridQuery::ReloadGrid()
{
    // Without a user nothing is opened and no message appears; a recordset already held stays.
    if (CurrentUserName.isEmpty())
        return false;
    try {
        // openList runs before show, so when it throws the former recordset is still open and
        // held.
        show(openList(m_dataSource));
        return true;
    } catch (const DbError &error) {
        ReportError(QStringLiteral("打开列表"), error);
        return false;
    }
}

int GridQuery::existingColumn(const QString &typed) const
{
    if (!m_rsGrid)
        return -1;
    return m_rsGrid->FieldIndex(typed.trimmed());
}

int GridQuery::chosenColumn(const QString &typed, const QString &noneChosen, const QString &operation) const
{
    // The empty name is tested first, so the user is told to choose a column even with no list
    // open; the missing list itself gives -1 without a message. A caller that gets 0 or more may
    // use m_rsGrid without testing it again.
    if (typed.trimmed().isEmpty()) {
        information(noneChosen);
        return -1;
    }
    if (!m_rsGrid)
        return -1;
    const int index = existingColumn(typed);
    if (index < 0)
        information(QStringLiteral("当前列表中没有名为“%1”的字段,无法%2!").arg(typed.trimmed(), operation));
    return index;
}

GridQuery::FindResult GridQuery::FindNext(const QString &column, const QString &text)
{
    return find(column, text, 1);
}

GridQuery::FindResult GridQuery::FindPrevious(const QString &column, const QString &text)
{
    return find(column, text, -1);
}

GridQuery::FindResult GridQuery::find(const QString &column, const QString &text, int direction)
{
    // Tested ahead of chosenColumn, so without a list the search is refused silently, even when no
    // column was named.
    if (!m_rsGrid)
        return FindResult::Refused;
    const int index = chosenColumn(column, QStringLiteral("没有指定查找的字段,无法继续!"), QStringLiteral("查找"));
    if (index < 0)
        return FindResult::Refused;
    // The find text stands in the criterion with its apostrophes doubled, so a name such as
    // O'Neil is found like any other.
    const QString criterion = QLatin1Char('[') + m_rsGrid->FieldName(index) + QStringLiteral("] like '%")
        + doubledApostrophes(text) + QStringLiteral("%'");
    bool missingCurrent = false;
    try {
        // Starting one row away keeps a repeated search from stopping at the same row: from
        // bookmark 5, forward begins at 6 and backward at 4.
        const int start = m_rsGrid->Bookmark() + direction;
        m_rsGrid->Find(criterion, 0, direction, start);
    } catch (const DbError &error) {
        // Having no current record counts as a search without a match; other errors are reported
        // and refuse the search.
        if (error.kind() != DbError::Kind::NoCurrentRecord) {
            ReportError(QStringLiteral("查找"), error);
            return FindResult::Refused;
        }
        missingCurrent = true;
    }
    if (missingCurrent || m_rsGrid->Eof() || m_rsGrid->Bof()) {
        plainMessage(direction > 0 ? QStringLiteral("查找到最后了,没有匹配记录")
                                   : QStringLiteral("查找到最前了,没有匹配记录"));
        try {
            // After a miss the current row goes to the end the search was heading for, so that a
            // later search or filter has a row to work from. An empty list has no row to move to,
            // hence the count.
            if (m_rsGrid->RecordCount() > 0) {
                if (direction > 0)
                    m_rsGrid->MoveLast();
                else
                    m_rsGrid->MoveFirst();
            }
        } catch (const DbError &error) {
            ReportError(QStringLiteral("查找"), error);
        }
        return FindResult::NotFound;
    }
    return FindResult::Found;
}

// Judges a column by one value, not by its declared type. A null gives None, and so does a type
// outside these cases, such as a byte array. Text and dates get delimiters in the SQL, Bare values
// are written as they are.
GridQuery::ColumnKind GridQuery::KindOfValue(const QVariant &value)
{
    if (value.isNull() || !value.isValid())
        return ColumnKind::None;
    switch (value.typeId()) {
    case QMetaType::QString:
        return ColumnKind::Text;
    case QMetaType::QDate:
    case QMetaType::QDateTime:
        return ColumnKind::Date;
    case QMetaType::Bool:
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Float:
    case QMetaType::Double:
        return ColumnKind::Bare;
    default:
        return ColumnKind::None;
    }
}

// Settles the column and its kind, then the condition, then the wrapped query. m_filterSql and
// m_dateWhere are assigned only once the new list is open, so each early return leaves the filter
// in force untouched.
bool GridQuery::ApplyFilter(bool exclude, const QString &column, const QString &filterText, const DateRange &range)
{
    const int index = chosenColumn(column, kNoColumn, QStringLiteral("筛选"));
    if (index < 0)
        return false;
    // An empty list has no value to tell the column's kind from.
    if (m_rsGrid->RecordCount() == 0) {
        information(QStringLiteral("当前列表中没有记录,无法按字段“%1”筛选!").arg(m_rsGrid->FieldName(index)));
        return false;
    }
    ColumnKind kind;
    try {
        // The kind comes from the current row's value; an error here is answered by asking the
        // user to select a row.
        kind = KindOfValue(m_rsGrid->Fields(index));
    } catch (const DbError &) {
        information(QStringLiteral("请先在列表中选中一条记录,再按字段“%1”筛选!").arg(m_rsGrid->FieldName(index)));
        return false;
    }

    const QString name = m_rsGrid->FieldName(index);
    const QString v = doubledApostrophes(filterText);
    QString condition = QLatin1Char('[') + name + QLatin1Char(']');
    switch (kind) {
    case ColumnKind::Text:
        condition += (exclude ? QStringLiteral(" not like ") : QStringLiteral(" like ")) + QStringLiteral("'%") + v
            + QStringLiteral("%'");
        break;
    case ColumnKind::Date: {
        // The parsed date serves only as a check. The literal takes the typed text, trimmed:
        // 2006-1-17 gives = #2006-1-17#.
        const QDate date = Dialect::parseDate(filterText);
        if (!date.isValid()) {
            information(QStringLiteral("“%1”不是有效的日期,无法按日期字段“%2”筛选!\r\n请按 2006-1-17 的格式输入日期。")
                            .arg(filterText, name));
            return false;
        }
        condition += (exclude ? QStringLiteral(" <> ") : QStringLiteral(" = ")) + QLatin1Char('#')
            + filterText.trimmed() + QLatin1Char('#');
        break;
    }
    case ColumnKind::Bare:
        // The number stands in the query without quotes, so anything else is turned away first.
        // Boolean columns are of this kind too and are filtered by a number.
        if (!readsAsNumber(filterText)) {
            information(QStringLiteral("“%1”不是有效的数字,无法按数字字段“%2”筛选!").arg(filterText, name));
            return false;
        }
        condition += (exclude ? QStringLiteral(" <> ") : QStringLiteral(" = ")) + filterText.trimmed();
        break;
    case ColumnKind::None:
        information(QStringLiteral("字段“%1”在当前记录中没有值,无法确定如何筛选。\r\n请先选中该字段有值的记录再筛选。")
                        .arg(name));
        return false;
    }

    // A further filter narrows the one in force; the first one, or the first after m_filterSql was
    // emptied, starts from the list's own query.
    QString base = m_filterSql.isEmpty() ? m_dataSource : m_filterSql;
    const QDateTime now = m_clock();
    QString query;
    QString dateWhere = m_dateWhere;
    if (!m_isDate.isEmpty()) {
        // Base and remembered date clause are both put in upper case so that the clause is found
        // in the text. Removing it leaves its Select wrapper without a condition, so a new range
        // replaces the former one instead of adding to it.
        base = UpperCaseOutsideLiterals(base);
        if (!m_dateWhere.isEmpty())
            base.remove(UpperCaseOutsideLiterals(m_dateWhere));
        if (range.current) {
            // The leading blank matters: "Where " plus r has two blanks after Where, just as
            // WrapQuery writes it, and the removal above finds the clause only when the spacing
            // agrees.
            const QString r = QLatin1Char(' ') + m_isDate + QStringLiteral(" Between #") + DateText(range.start)
                + QStringLiteral("# And #") + DateText(range.end) + QLatin1Char('#');
            dateWhere = QStringLiteral("Where ") + r;
            // The column condition goes in the inner wrapper and the range in the outer one. Both
            // carry the same stamp as alias, but at different nesting levels.
            query = WrapQuery(WrapQuery(base, condition, now), r, now);
        } else {
            query = WrapQuery(base, condition, now);
        }
    } else {
        query = WrapQuery(base, condition, now);
    }

    try {
        RecordsetPtr filtered = openList(query);
        show(filtered);
    } catch (const DbError &error) {
        ReportError(QStringLiteral("筛选"), error);
        return false;
    }
    m_filterSql = query;
    m_dateWhere = dateWhere;
    return true;
}

bool GridQuery::Sort(const QString &column, SortOrder order)
{
    const int index = chosenColumn(column, kNoColumn, QStringLiteral("排序"));
    if (index < 0)
        return false;
    try {
        // The order names the column as the recordset spells it, such as [Name] DESC. True means
        // the sort was accepted; it may still be running.
        m_rsGrid->SortInBackground(
            QLatin1Char('[') + m_rsGrid->FieldName(index) + QLatin1Char(']')
            + (order == SortOrder::Ascending ? QStringLiteral(" ASC") : QStringLiteral(" DESC")));
    } catch (const DbError &error) {
        ReportError(QStringLiteral("排序"), error);
        return false;
    }
    return true;
}

void GridQuery::Return()
{
    // ReloadGrid reads only m_dataSource, so emptying the filter afterwards does not change what
    // it opens.
    ReloadGrid();
    m_filterSql.clear();
}

namespace {
// Where the quoted literal or bracketed name starting at `start` ends (one past its closing
// character, or the end of the text).
qsizetype endOfQuoted(const QString &query, qsizetype start)
{
    if (query[start] == QLatin1Char('[')) {
        const qsizetype close = query.indexOf(QLatin1Char(']'), start + 1);
        return close < 0 ? query.size() : close + 1;
    }
    qsizetype end = start + 1;
    while (end < query.size()) {
        if (query[end] == QLatin1Char('\'')) {
            // For 'it''s' scanned from 0, the pair at 3 and 4 is stepped over and the apostrophe
            // at 6 ends the literal, giving 7.
            if (end + 1 < query.size() && query[end + 1] == QLatin1Char('\'')) {
                end += 2;
                continue;
            }
            return end + 1;
        }
        ++end;
    }
    return query.size();
}
}  // namespace

QString GridQuery::UpperCaseOutsideLiterals(const QString &query)
{
    // Bracketed names stay as written too: a name matches only in its own letters.
    QString result;
    result.reserve(query.size());
    qsizetype plainStart = 0;
    qsizetype i = 0;
    // plainStart marks the first character not yet copied. Each literal or name first flushes the
    // plain run before it in upper case, then is copied as written: select [Id] from t where n =
    // 'ab' becomes SELECT [Id] FROM T WHERE N = 'ab'.
    while (i < query.size()) {
        if (query[i] != QLatin1Char('\'') && query[i] != QLatin1Char('[')) {
            ++i;
            continue;
        }
        result += query.mid(plainStart, i - plainStart).toUpper();
        const qsizetype end = endOfQuoted(query, i);
        result += query.mid(i, end - i);
        i = plainStart = end;
    }
    result += query.mid(plainStart).toUpper();
    return result;
}

QString GridQuery::TimeStamp(const QDateTime &now)
{
    return TimeStampText(now);
}

QString GridQuery::WrapQuery(const QString &inner, const QString &condition, const QDateTime &now)
{
    QString cleaned = inner;
    // A semicolon ends a statement, so a data source that closes with one could not stand inside
    // the parentheses.
    cleaned.remove(QLatin1Char(';'));
    return QStringLiteral("Select * From (") + cleaned + QStringLiteral(") as QryTemp") + TimeStamp(now)
        + QStringLiteral(" Where ") + condition;
}

QString GridQuery::DateText(const QDate &date)
{
    return QStringLiteral("%1-%2-%3").arg(date.year()).arg(date.month()).arg(date.day());
}

bool GridQuery::RememberEntry(QStringList &entries, const QString &text)
{
    if (text.isEmpty() || entries.contains(text, Qt::CaseSensitive))
        return false;
    entries << text;
    return true;
}
