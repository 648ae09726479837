/*
 * Ends with status 1 when no display is named; otherwise builds the application, opens the login
 * window and runs the event loop.
 */
#include "DisplayCheck.h"
#include "ProgramStart.h"

#include "ReportingApplication.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (!DisplayNamed(argc, argv)) {
        std::fputs(kNoDisplayMessage, stderr);
        return 1;
    }
    BeginDisplayConnection();
    ReportingApplication app(argc, argv);
    EndDisplayConnection();
    PrepareApplication(app);
    OpenLoginWindow();
    return app.exec();
}
