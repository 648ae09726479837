#pragma once

#include <QString>

#include <functional>

// The sample data of pellonar-admin demo.
namespace Admin {

// A new database with `companies` sample companies spread over every workflow state, and
// sample appeals, experts and sign-off records. No users: the first login creates the
// super administrator. Throws DbError.
void CreateDemoDatabase(const QString &path, int companies, const std::function<void(int done)> &progress = {});

}  // namespace Admin
