/*
 * Serves Access tables from memory through the reader interface. A test fills the tables first.
 * beginRows then picks one by name, nextRow copies its rows out one at a time, and at the end of
 * the rows the table's problems join a pending list that takeProblems hands over and empties.
 */
#pragma once

#include "AccessReader.h"

#include <functional>

// An Access file held in memory: the tables, their rows, and what the library would report.
class FakeReader : public AccessImport::Reader
{
public:
    struct FakeTable {
        AccessImport::Table table;
        std::vector<AccessImport::Row> rows;
        QStringList problems;  // reported once its rows have been read
    };

    std::vector<FakeTable> fakeTables;
    int jet = 4;
    int codePage = 0;
    // Called as each row is handed out, while the conversion runs.
    std::function<void()> onRow;

    // The reference points into the vector, so the next addTable may invalidate it: add a table's
    // rows before adding another table.
    FakeTable &addTable(const QString &name, std::vector<AccessImport::Column> columns)
    {
        fakeTables.push_back({{name, std::move(columns), 0}, {}, {}});
        return fakeTables.back();
    }
    static void addRow(FakeTable &t, AccessImport::Row row)
    {
        t.rows.push_back(std::move(row));
        // The count follows the rows, so a test that wants the two to differ must set it after its
        // last addRow.
        t.table.definitionRowCount = qint64(t.rows.size());
    }

    int jetVersion() const override { return jet; }
    int headerCodePage() const override { return codePage; }
    std::vector<AccessImport::Table> tables() override
    {
        std::vector<AccessImport::Table> result;
        for (const FakeTable &t : fakeTables)
            result.push_back(t.table);
        return result;
    }
    void beginRows(const QString &name) override
    {
        // An unknown name leaves no table, and nextRow then returns false at once.
        m_current = nullptr;
        for (FakeTable &t : fakeTables)
            if (t.table.name == name)
                m_current = &t;
        m_next = 0;
    }
    bool nextRow(AccessImport::Row &row) override
    {
        if (!m_current || m_next >= m_current->rows.size()) {
            if (m_current)
                m_pending << m_current->problems;
            // Forgetting the table here keeps a further call from reporting its problems twice.
            m_current = nullptr;
            return false;
        }
        row = m_current->rows[m_next++];
        if (onRow)
            onRow();
        return true;
    }
    QStringList takeProblems() override
    {
        QStringList p = m_pending;
        m_pending.clear();
        return p;
    }

private:
    FakeTable *m_current = nullptr;
    size_t m_next = 0;
    QStringList m_pending;
};
