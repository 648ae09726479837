#pragma once

#include <QStringList>
#include <QVector>

class DbEngine;

// One step of the schema from `toVersion - 1` to `toVersion`: what the version added to the
// declaration (Schema::AddedBy), made by the engine's writer.
struct SchemaUpgradeStep {
    int toVersion;
    // The rows that break a rule the step brings, one line each; the step cannot run while
    // there are any.
    QStringList (*blockingRows)(DbEngine &engine);
};
const QVector<SchemaUpgradeStep> &SchemaUpgradeSteps();

// The rows of a file of `version` that stop it from being upgraded to the current version.
QStringList UpgradeBlockingRows(DbEngine &engine, int version);

// Runs every step from `version` to the current version inside the caller's transaction and
// records the current version.
void RunUpgradeSteps(DbEngine &engine, int version);
