#pragma once

#include <QDate>
#include <QString>
#include <QVariant>

#include <vector>

// A few companies with known values, written into a database through a record set.
struct SampleCompany {
    QString name;
    QString address;
    QVariant date;  // QDate or null
    int state = 0;
    int error = 0;
};

std::vector<SampleCompany> standardCompanies();
void addCompanies(const std::vector<SampleCompany> &companies);
// Companies 远方公司1 … 远方公司N (in 山西省), enough for a list to load in slices.
void addNumberedCompanies(int count);
