#include "ProgramStart.h"

#include "DatabaseLocation.h"
#include "Helpers.h"
#include "ProgramWindows.h"
#include "frmLogin.h"
#include "mdiFrm.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {
void loadQtTranslations(QApplication &app)
{
    auto *translator = new QTranslator(&app);
    if (translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                         QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(translator);
    else
        delete translator;
}

// The windows are designed for 宋体; fontconfig alone would pick a Latin font for that name.
void chooseChineseFont(QApplication &app)
{
    const QString cjk = QStringLiteral("Noto Serif CJK SC");
    QFont::insertSubstitution(QStringLiteral("SimSun"), cjk);
    QFont::insertSubstitution(QStringLiteral("宋体"), cjk);
    app.setFont(QFont(QStringLiteral("宋体"), 9));
}
}  // namespace

void PrepareApplication(QApplication &app)
{
    QApplication::setApplicationName(QString::fromUtf8(kAppTitle));
    // An installed program carries its icon in the icon theme and its desktop entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("pellonar"));
    if (const QIcon icon = QIcon::fromTheme(QStringLiteral("pellonar")); !icon.isNull())
        QApplication::setWindowIcon(icon);
    loadQtTranslations(app);
    chooseChineseFont(app);
    RegisterProgramWindows();
    // The data layer asks the desktop where its database is and how to tell a notice.
    ConnectDataLayerToDesktop();
}

frmLogin *OpenLoginWindow()
{
    auto *login = new frmLogin;
    login->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(login, &frmLogin::loggedIn, qApp, [] {
        auto *frame = new mdiFrm;
        frame->showMaximized();
    });
    login->show();
    return login;
}
