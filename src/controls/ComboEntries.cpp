#include "ComboEntries.h"

#include "engines/RowStore.h"

#include <QByteArray>

#include <cstring>
#include <utility>

void ComboEntries::setList(RecordsetPtr list)
{
    beginResetModel();
    for (const QMetaObject::Connection &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    m_list = std::move(list);
    m_column = m_list && m_list->FieldCount() > 1 ? 1 : 0;
    // A date is shown in its own form; any other text as it is stored.
    m_shownAsStored = m_list && m_list->FieldCount() > 0 && m_list->Rows().columns()[m_column].kind != FieldKind::Date;
    if (Recordset *rs = m_list.get()) {
        m_connections << connect(rs, &Recordset::rowsAboutToBeAppended, this,
                                 [this](int first, int last) { beginInsertRows(QModelIndex(), first, last); });
        m_connections << connect(rs, &Recordset::rowsAppended, this, [this] { endInsertRows(); });
        m_connections << connect(rs, &Recordset::layoutReset, this, &ComboEntries::showAnew);
        m_connections << connect(rs, &Recordset::rowsRefreshed, this, &ComboEntries::showAnew);
        m_connections << connect(rs, &Recordset::rowChanged, this, &ComboEntries::showAnew);
    }
    endResetModel();
}

void ComboEntries::showAnew()
{
    beginResetModel();
    endResetModel();
}

int ComboEntries::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || !m_list ? 0 : m_list->AvailableCount();
}

QVariant ComboEntries::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return QVariant();
    return entry(index.row());
}

QString ComboEntries::entry(int row) const
{
    if (!m_list)
        return QString();
    // Asked for every entry by the completion and the drop-down list: the stored UTF-8 is
    // read straight where it is the entry's text.
    const int stored = m_shownAsStored ? m_list->StoredRowAt(row) : -1;
    int size = 0;
    const char *bytes = stored >= 0 ? m_list->Rows().textBytes(stored, m_column, &size) : nullptr;
    if (bytes)
        return QString::fromUtf8(bytes, size);
    return m_list->DisplayTextAt(row, m_column);  // an empty value gives an empty entry
}

QString ComboEntries::referenceText(const QStringList &entries)
{
    QString reference;
    for (const QString &entry : entries)
        reference += entry + QLatin1Char('|');
    return reference + QLatin1Char('|');
}

bool ComboEntries::accepts(const QString &text) const
{
    if (text.isEmpty())
        return true;
    if (!m_list)
        return false;
    if (text.contains(QLatin1Char('|'))) {
        // Across entries: only the whole reference text tells.
        m_list->FinishLoading();
        QStringList entries;
        for (int row = 0; row < rowCount(); ++row)
            entries << entry(row);
        return referenceText(entries).contains(text, Qt::CaseSensitive);
    }
    const int read = rowCount();
    if (anyEntryHolds(text, 0))
        return true;
    if (!m_list->IsLoading())
        return false;
    m_list->FinishLoading();
    return anyEntryHolds(text, read);
}

bool ComboEntries::anyEntryHolds(const QString &text, int first) const
{
    // Stored UTF-8 holds the text exactly where its characters hold it, so the bytes are
    // compared as they are; other cells as their entry's text.
    const QByteArray utf8 = text.toUtf8();
    const RowStore &rows = m_list->Rows();
    const int count = rowCount();
    for (int row = first; row < count; ++row) {
        const int stored = m_shownAsStored ? m_list->StoredRowAt(row) : -1;
        int size = 0;
        const char *bytes = stored >= 0 ? rows.textBytes(stored, m_column, &size) : nullptr;
        if (bytes ? memmem(bytes, size_t(size), utf8.constData(), size_t(utf8.size())) != nullptr
                  : entry(row).contains(text, Qt::CaseSensitive))
            return true;
    }
    return false;
}
