#pragma once

#include <QApplication>

// The application object of the program and of its tests. Every event handler and slot runs
// inside notify(); a failure that a handler did not catch itself reaches the user through
// ReportError here instead of ending the program.
class ReportingApplication : public QApplication
{
public:
    ReportingApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;
};
