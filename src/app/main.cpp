#include "Helpers.h"
#include "Platform.h"
#include "Settings.h"
#include "clsCurrentDb.h"
#include "Recordset.h"
#include "DbError.h"

#include <QApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdio>

namespace {
void loadQtTranslations(QApplication &app)
{
    auto *translator = new QTranslator(&app);
    if (translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                         QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(translator);
}

// The windows are designed for 宋体; fontconfig alone would pick a Latin font for that name.
void chooseChineseFont(QApplication &app)
{
    const QString cjk = QStringLiteral("Noto Serif CJK SC");
    QFont::insertSubstitution(QStringLiteral("SimSun"), cjk);
    QFont::insertSubstitution(QStringLiteral("宋体"), cjk);
    QFont font(QStringLiteral("宋体"), 9);
    app.setFont(font);
}
}  // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(kAppTitle));
    loadQtTranslations(app);
    chooseChineseFont(app);

    const QString path = LocateDatabase();
    if (path.isEmpty())
        return 0;
    clsCurrentDb &db = CurrentDb();
    if (!db.IsConnected()) {
        ReportError(QStringLiteral("打开数据库"), db.ConnectionError());
        return 1;
    }
    try {
        const RecordsetPtr companies = db.OpenRecordset(QStringLiteral("Select ID From 基本情况表"));
        std::printf("%s\n", qPrintable(QStringLiteral("已打开数据库 %1(%2 家申请单位)。登录窗口尚未提供。")
                                           .arg(db.DatabasePath()).arg(companies->RecordCount())));
    } catch (const DbError &error) {
        ReportError(QStringLiteral("读取数据库"), error);
        return 1;
    }
    ReleaseCurrentDb();
    return 0;
}
