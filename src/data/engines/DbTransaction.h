#pragma once

#include "engines/DbEngine.h"

// One write to the database: begins a transaction on construction, commits only when
// commit() is called, and rolls back when it goes out of scope without a commit (an error
// thrown on the way included). Every write of the system goes through one of these, so
// commit() is the one place for what each write must also do.
class DbTransaction
{
public:
    explicit DbTransaction(DbEngine &engine) : m_engine(engine) { m_engine.beginTransaction(); }
    ~DbTransaction()
    {
        if (!m_finished)
            m_engine.rollback();
    }
    DbTransaction(const DbTransaction &) = delete;
    DbTransaction &operator=(const DbTransaction &) = delete;

    // Makes the write permanent. Throws DbError; the destructor then rolls back.
    void commit()
    {
        m_engine.commit();
        m_finished = true;
    }

private:
    DbEngine &m_engine;
    bool m_finished = false;
};
