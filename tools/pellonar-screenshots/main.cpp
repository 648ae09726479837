// Writes a picture of every window of the program into a folder, from a demo database, with
// the prompts answered by the scripted platform. Run under the offscreen platform by
// scripts/screenshots.
#include "AdminCommands.h"
#include "Helpers.h"
#include "ScriptedPlatform.h"
#include "ProgramWindows.h"
#include "UsrText.h"
#include "frmLogin.h"
#include "mdiFrm.h"
#include "frmEdit.h"
#include "SharedState.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

namespace {
QString g_outputFolder;
// Counts pictures that could not be written. A failure does not stop the run, so the remaining
// windows are still pictured, and the exit status reports it at the end.
int g_failures = 0;

void save(QWidget *window, const QString &name)
{
    // Lets pending layout and paint events run, so the picture shows the window in its current
    // state.
    QApplication::processEvents();
    const QString path = g_outputFolder + QLatin1Char('/') + name + QStringLiteral(".png");
    if (!window->grab().save(path)) {
        QTextStream(stderr) << "could not write " << path << '\n';
        ++g_failures;
        return;
    }
    QTextStream(stdout) << path << '\n';
}

// Pictures the whole frame with the child in front, not the child alone. The child must not be
// null.
void saveChild(mdiFrm *frame, QWidget *child, const QString &name)
{
    if (auto *sub = qobject_cast<QMdiSubWindow *>(child->parentWidget())) {
        frame->area()->setActiveSubWindow(sub);
        // Nine tenths of the area in each direction: an area of 1000 by 700 gives a window of 900
        // by 630.
        sub->resize(frame->area()->size() * 0.9);
    }
    save(frame, name);
}
}  // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // The font is registered under both its Latin and its Chinese name, because a substitution
    // applies only to the exact family name requested.
    QFont::insertSubstitution(QStringLiteral("SimSun"), QStringLiteral("Noto Serif CJK SC"));
    QFont::insertSubstitution(QStringLiteral("宋体"), QStringLiteral("Noto Serif CJK SC"));
    app.setFont(QFont(QStringLiteral("宋体"), 9));
    g_outputFolder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(g_outputFolder);

    RegisterProgramWindows();
    QTemporaryDir program;
    ScriptedPlatform &scripted = installScriptedPlatform();
    // The program path and Data.mdb share one temporary folder, which is deleted with its contents
    // when main returns.
    scripted.executable = program.path() + QStringLiteral("/pellonar");
    scripted.screen = QRect(0, 0, 1280, 900);
    Admin::CreateDemoDatabase(program.path() + QStringLiteral("/Data.mdb"), 300);

    // A new database: the login window asks for the first super administrator.
    scripted.inputAnswers.push_back(QStringLiteral("admin"));
    // Both answers must equal the text typed into txtPws below, or the login would not match the
    // password just set.
    scripted.passwordAnswers.push_back(QStringLiteral("示例密码"));
    scripted.passwordAnswers.push_back(QStringLiteral("示例密码"));
    auto *login = new frmLogin;
    login->setAttribute(Qt::WA_DeleteOnClose);
    login->show();
    save(login, QStringLiteral("frmLogin"));

    mdiFrm *frame = nullptr;
    // Connected before the click below. The click is delivered synchronously, so frame is already
    // set when it returns if the login succeeded, and still null if it did not.
    QObject::connect(login, &frmLogin::loggedIn, [&frame] {
        frame = new mdiFrm;
        frame->resize(1280, 860);
        frame->show();
    });
    login->findChild<UsrText *>(QStringLiteral("txtPws"))->setText(QStringLiteral("示例密码"));
    QTest::mouseClick(login->findChild<QPushButton *>(QStringLiteral("IsBOK")), Qt::LeftButton);
    if (!frame) {
        QTextStream(stderr) << "the login did not open the main frame\n";
        return 1;
    }
    save(frame, QStringLiteral("mdiFrm"));
    QWidget *list = frame->OpenListWindow(QStringLiteral("企业登记(&C)"), QStringLiteral("Select * From 基本情况表"));
    saveChild(frame, list, QStringLiteral("frmMain"));
    for (int code : {1, 2, 3, 4, -1}) {
        QWidget *review = frame->OpenDepartmentWindow(code);
        save(frame, QStringLiteral("frmSubMain-%1").arg(code));
        // Closes the enclosing subwindow, so that it does not show up in the next picture. The
        // code becomes part of the file name, so -1 gives frmSubMain--1.
        if (review)
            review->parentWidget()->close();
    }
    QWidget *registration = frame->ShowRegisterWindow(QStringLiteral("frmCompanyReg"));
    save(frame, QStringLiteral("frmCompanyReg"));
    if (registration)
        registration->parentWidget()->close();
    for (const char *name : {"frmAppeal", "frmProReg", "frm_tzpq", "frmUser", "frmAbout"}) {
        QWidget *window = frame->ShowRegisterWindow(QString::fromUtf8(name));
        save(frame, QString::fromUtf8(name));
        if (window)
            window->parentWidget()->close();
    }
    // The selection is shared state and has to be set before the editor opens.
    SelectedCompanyID = 1;
    QWidget *editor = frmEdit::ShowEditor();
    save(editor, QStringLiteral("frmEdit"));
    editor->close();
    frame->close();
    return g_failures == 0 ? 0 : 1;
}
