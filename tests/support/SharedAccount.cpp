// One workstation's account on a shared folder, for the tests that run several accounts:
// logs in through the login window as the program does, adds an attachment to company 1,
// prints "ready" and stays logged in until a line arrives on its standard input.
//
//   shared-account DATABASE USER PASSWORD FILE
#include "Attachments.h"
#include "Fixtures.h"
#include "Login.h"
#include "ReportingApplication.h"
#include "settings/Settings.h"
#include "UsrText.h"
#include "DatabaseCopies.h"
#include "frmLogin.h"

#include <QPushButton>
#include <QTest>

#include <cstdio>
#include <iostream>
#include <string>

namespace {
bool logIn(const QString &name, const QString &password)
{
    frmLogin login;
    bool loggedIn = false;
    QObject::connect(&login, &frmLogin::loggedIn, [&] { loggedIn = true; });
    login.show();
    if (!QTest::qWaitForWindowExposed(&login))
        return false;
    login.findChild<UsrText *>("txtUser")->setText(name);
    login.findChild<UsrText *>("txtPws")->setText(password);
    QTest::mouseClick(login.findChild<QPushButton *>("IsBOK"), Qt::LeftButton);
    return loggedIn;
}

int fail(ProgramFixture &program, const char *what)
{
    std::fprintf(stderr, "%s\n", what);
    for (const QString &message : program.platform().messages())
        std::fprintf(stderr, "  %s\n", message.toUtf8().constData());
    std::fflush(stderr);
    return 1;
}
}  // namespace

int main(int argc, char *argv[])
{
    ReportingApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5) {
        std::fprintf(stderr, "usage: shared-account DATABASE USER PASSWORD FILE\n");
        return 2;
    }
    {
        ProgramFixture program;
        WriteIniValue(QString::fromUtf8(kDatabaseLocationKey), args[1]);
        if (!logIn(args[2], args[3]))
            return fail(program, "login failed");
        // The daily backup goes on after the login; the workstation is ready once it is made.
        if (!QTest::qWaitFor([] { return !DatabaseCopies::DailyBackupRunning(); }, 60000))
            return fail(program, "the daily backup did not end");
        if (!Attachments::ImportAttachment(args[4], QStringLiteral("1")))
            return fail(program, "attachment not added");
        if (!program.platform().messages().isEmpty())
            return fail(program, "told something");
        std::printf("ready\n");
        std::fflush(stdout);
        std::string line;
        std::getline(std::cin, line);
        EndSession();
    }
    return 0;
}
