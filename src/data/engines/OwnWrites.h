#pragma once

#include <QHash>
#include <QString>
#include <QVariant>

#include <optional>

// What this program last wrote into each row through one connection, so that a row found
// changed can be told apart: changed by another window of this program, or elsewhere.
class OwnWrites
{
public:
    void noteWrite(const QString &table, qint64 key, const QString &column, const QVariant &value)
    {
        m_writes.insert(keyOf(table, key, column), value);
    }
    void noteDelete(const QString &table, qint64 key) { m_writes.insert(keyOf(table, key, QString()), true); }
    // The value this program last wrote into the column; nothing when it wrote none.
    std::optional<QVariant> written(const QString &table, qint64 key, const QString &column) const
    {
        const auto it = m_writes.constFind(keyOf(table, key, column));
        if (it == m_writes.constEnd())
            return std::nullopt;
        return *it;
    }
    bool deleted(const QString &table, qint64 key) const { return m_writes.contains(keyOf(table, key, QString())); }

private:
    static QString keyOf(const QString &table, qint64 key, const QString &column)
    {
        return table.toLower() + QLatin1Char('\x1f') + QString::number(key) + QLatin1Char('\x1f') + column.toLower();
    }
    QHash<QString, QVariant> m_writes;
};
