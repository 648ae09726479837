#pragma once
// The demo databases the benchmarks read. They are made once by `pellonar-admin demo` in the
// folder named by PELLONAR_BENCH_DATA (kept there for later runs: a million companies take a
// while to make; the name carries the schema version, so a later version makes its own), else
// in a temporary folder for this run.
#include "AdminCommands.h"
#include "schema/Schema.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

inline QString benchDataFolder()
{
    static QTemporaryDir temporary;
    const QString chosen = qEnvironmentVariable("PELLONAR_BENCH_DATA");
    if (chosen.isEmpty())
        return temporary.path();
    QDir().mkpath(chosen);
    return QFileInfo(chosen).absoluteFilePath();
}

inline QString benchDatabase(int companies)
{
    const QString path = benchDataFolder() + QStringLiteral("/demo%1.v%2.mdb").arg(companies).arg(kCurrentSchemaVersion);
    if (!QFileInfo::exists(path)) {
        std::fprintf(stderr, "making %s\n", qPrintable(path));
        Admin::CreateDemoDatabase(path, companies);
    }
    return path;
}
