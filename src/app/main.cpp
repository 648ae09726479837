#include "ProgramStart.h"

#include "ReportingApplication.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    ReportingApplication app(argc, argv);
    PrepareApplication(app);
    OpenLoginWindow();
    return app.exec();
}
