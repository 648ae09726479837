// The program's company list over a given database file, opened the moment the process starts:
// the main frame maximized and the list window of 数据查找 → 企业登记 in it, as a logged-in user
// sees them. What the program does before (the login window, the password check, the edition
// notice the user dismisses) is left out, so that the process does what a general SQLite browser
// started on a file and a table does. bench/first-rows-peer watches the screen from outside for
// the first painted rows.
//
//   bench_first_rows_window DATABASE
#include "ProgramStart.h"
#include "ReportingApplication.h"
#include "ScriptedPlatform.h"
#include "SharedState.h"
#include "records/clsCurrentDb.h"
#include "mdiFrm.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char *argv[])
{
    ReportingApplication app(argc, argv);
    const bool companyRegister = argc == 3 && QByteArray(argv[2]) == "register";
    if (argc != 2 && !companyRegister) {
        std::fprintf(stderr, "usage: bench_first_rows_window DATABASE [register]\n");
        return 2;
    }
    PrepareApplication(app);
    // The program finds Data.mdb beside itself: a folder of its own holds a link to the file.
    QTemporaryDir folder;
    QFile::link(QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath(),
                folder.path() + QStringLiteral("/Data.mdb"));
    ScriptedPlatform &scripted = installScriptedPlatform();
    scripted.executable = folder.path() + QStringLiteral("/pellonar");
    if (!CurrentDb().IsConnected()) {
        std::fprintf(stderr, "%s\n", qPrintable(CurrentDb().ConnectionError()));
        return 1;
    }
    IsLoggedIn = true;
    CurrentUserName = QStringLiteral("bench");
    CurrentUserLevel = 1;
    auto *frame = new mdiFrm;
    frame->showMaximized();
    if (companyRegister)
        frame->findChild<QAction *>(QStringLiteral("mnu_CompanyReg"))->trigger();
    else
        frame->OpenListWindow(QStringLiteral("企业登记(&C)"), QStringLiteral("Select * From 基本情况表"));
    return app.exec();
}
