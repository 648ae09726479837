#include "ProgramStart.h"

#include "DatabaseLocation.h"
#include "Helpers.h"
#include "ProgramWindows.h"
#include "frmLogin.h"
#include "mdiFrm.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {
// Texts of Qt's own dialogs that its Chinese translation leaves in English (the file
// dialog's type column).
class QtTextsMissingInChinese : public QTranslator
{
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        static const struct {
            const char *context, *source, *chinese;
        } texts[] = {
            {"QAbstractFileIconProvider", "Folder", "文件夹"},     {"QAbstractFileIconProvider", "Drive", "驱动器"},
            {"QAbstractFileIconProvider", "File", "文件"},         {"QAbstractFileIconProvider", "%1 File", "%1 文件"},
            {"QAbstractFileIconProvider", "Shortcut", "快捷方式"},
        };
        for (const auto &t : texts)
            if (qstrcmp(context, t.context) == 0 && qstrcmp(sourceText, t.source) == 0)
                return QString::fromUtf8(t.chinese);
        return QString();
    }
};

void loadQtTranslations(QApplication &app)
{
    app.installTranslator(new QtTextsMissingInChinese(&app));
    auto *translator = new QTranslator(&app);
    if (translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(translator);
    else
        delete translator;
}

// The program's icon, from the pictures built into it (the installed theme's otherwise).
QIcon programIcon()
{
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString file = QStringLiteral(":/icons/%1x%1/pellonar.png").arg(size);
        if (QFile::exists(file))
            icon.addFile(file, QSize(size, size));
    }
    return icon.isNull() ? QIcon::fromTheme(QStringLiteral("pellonar")) : icon;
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
    // The desktop entry names the program to the desktop; its windows carry its own icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("pellonar"));
    QApplication::setWindowIcon(programIcon());
    // Qt's own dialogs and the dates they show speak Chinese.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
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
