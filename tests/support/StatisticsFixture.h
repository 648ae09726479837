#pragma once

#include <QDate>
#include <QString>

class clsCurrentDb;

// Six companies with known histories, on the day kStatisticsToday, whose figures for the first
// half of 2026 are known (see StatisticsFixture.cpp): two waiting at technical review (one of
// them registered before the history began), two at site assessment, one under
// rectification, one qualified; three past the limits 30/60/30.
extern const QDate kStatisticsToday;
void AddStatisticsCompanies(clsCurrentDb &db);
