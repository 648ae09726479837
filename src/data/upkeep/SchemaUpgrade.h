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
    // What the step writes into the rows once its tables and columns are there, before its
    // indexes are made; none: nothing.
    void (*fill)(DbEngine &engine) = nullptr;
};
const QVector<SchemaUpgradeStep> &SchemaUpgradeSteps();

// The rows of a file of `version` that stop it from being upgraded to the current version.
QStringList UpgradeBlockingRows(DbEngine &engine, int version);

// Runs every step from `version` to the current version inside the caller's transaction and
// records the current version.
void RunUpgradeSteps(DbEngine &engine, int version);

// The companies that share a certificate number with another, one line each ("基本情况表 ID
// 5“乙厂”:证书编号“X”与 “甲厂”(ID 7) 相同"); empty when every number is unique (letter case
// does not count, as the index compares). Throws DbError.
QStringList CompaniesSharingACertificateNumber(DbEngine &engine);
// For writing many rows at once (an import): drops the index that keeps the numbers apart,
// and makes it again once the rows are in, refusing (DbError Refused, with the companies of
// CompaniesSharingACertificateNumber) rows that break it. Inside the caller's transaction.
void LiftCertificateNumberIndex(DbEngine &engine);
void RestoreCertificateNumberIndex(DbEngine &engine);
