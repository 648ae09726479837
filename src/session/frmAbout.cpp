/*
 * Shows the About window and, when it is left with OK or its picture is clicked, the edition
 * notice followed by the home page. The notice and the page are free functions that share one flag
 * for the whole run, so the page is opened once however often the notice appears. The window
 * places its labels and buttons by hand in twips, and its mouse and key handling lead to the same
 * few click methods. The system information button starts a separate tool.
 */
#include "frmAbout.h"

#include "Helpers.h"
#include "Platform.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#ifndef PELLONAR_EDITION_NOTICE
// Used when the build does not define its own text. A replacement has to be a string literal too,
// because it is pasted into QStringLiteral.
#define PELLONAR_EDITION_NOTICE "本程序为演示版。"
#endif
#ifndef PELLONAR_SYSINFO_PROGRAM
#define PELLONAR_SYSINFO_PROGRAM ""
#endif
#ifndef PELLONAR_VERSION
#define PELLONAR_VERSION "1.0.0"
#endif

bool HomePageOpened = false;

void OpenHomePageOnce(const QString &address)
{
    if (address.isEmpty() || HomePageOpened)
        return;
    ShellOpen(address);
    // Set after the attempt, whatever came of it. An empty address has returned above and leaves
    // the flag alone.
    HomePageOpened = true;
}

void ShowEditionNotice(bool openPage)
{
    AppMsgBox(QStringLiteral(PELLONAR_EDITION_NOTICE), MsgInformation);
    if (openPage)
        OpenHomePageOnce(HomePageAddress());
}

namespace {
QLabel *label(QWidget *parent, const QString &name, const QString &text, QRect place)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setGeometry(place);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return l;
}

QPixmap applicationPicture(const QSize &size)
{
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The shield is given in fractions of the picture: in one of 100 by 100 it covers x from 20 to
    // 80 and y from 15 to 85.
    const QRectF shield(size.width() * 0.2, size.height() * 0.15, size.width() * 0.6, size.height() * 0.7);
    p.setBrush(QColor(0x24, 0x47, 0x6b));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(shield, 12, 12);
    p.setPen(QColor(Qt::yellow));
    QFont font(QStringLiteral("宋体"));
    // A size in pixels keeps the character in proportion to the shield whatever the screen's
    // resolution; a picture 100 high gives 22.
    font.setPixelSize(int(size.height() * 0.22));
    font.setBold(true);
    p.setFont(font);
    p.drawText(shield, Qt::AlignCenter, QStringLiteral("安"));
    return pixmap;
}
}  // namespace

frmAbout::frmAbout(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmAbout"));
    setAttribute(Qt::WA_DeleteOnClose);
    setProperty("fixedDialog", true);
    const QString title = QString::fromUtf8(kAppTitle);
    setWindowTitle(QStringLiteral("关于 ") + title);
    setFixedSize(TwipsToPixels(5865), TwipsToPixels(3600));

    m_picture = new QLabel(this);
    m_picture->setObjectName(QStringLiteral("picIcon"));
    m_picture->setGeometry(TwipsRect(0, 0, 2055, 2175));
    m_picture->setPixmap(applicationPicture(m_picture->size()));
    // A QLabel has no clicked signal, so eventFilter watches the picture's mouse events instead.
    m_picture->installEventFilter(this);

    QLabel *titleLabel = label(this, QStringLiteral("lblTitle"), title, TwipsRect(2130, 120, 3885, 480));
    QFont big = titleLabel->font();
    big.setPointSize(14);
    big.setBold(true);
    titleLabel->setFont(big);
    QLabel *version = label(this, QStringLiteral("lblVersion"), VersionLine(), TwipsRect(2130, 660, 3885, 225));
    QLabel *description =
        label(this, QStringLiteral("lblDescription"),
              QStringLiteral("应用程序描述:\n代码编写: Pellonar 开发组\n- - - - - - - - - - - -\n"
                             "数据库设计: Pellonar 数据组\n- - - - - - - - - - - -\n开发环境: Qt 6、SQLite、C++17"),
              TwipsRect(2130, 1005, 3885, 1420));
    description->setFont(QFont(QStringLiteral("宋体"), 8));
    // Its six lines are taller in this font than in the design: the label takes the room from
    // the version line down to the rule, so the last line is whole.
    const int rule = TwipsToPixels(2445);
    // QRect::bottom() is the last row inside the rectangle, so the label starts one row below it.
    // In twips it then reaches from 885 (660 + 225) to the rule at 2445, 1560 high instead of
    // 1420.
    if (description->heightForWidth(description->width()) > description->height())
        description->setGeometry(description->x(), version->geometry().bottom() + 1, description->width(),
                                 rule - version->geometry().bottom() - 1);
    // A grey line with a white one 15 twips lower, one pixel at 96 dpi, looks like an engraved
    // rule. Taking 200 twips off the width leaves 100 free at each side.
    for (const auto &[name, top, color] :
         {std::tuple{"Line1(1)", 2445, "grey"}, std::tuple{"Line1(0)", 2460, "white"}}) {
        auto *line = new QFrame(this);
        line->setObjectName(QString::fromUtf8(name));
        line->setGeometry(TwipsToPixels(100), TwipsToPixels(top), width() - TwipsToPixels(200), 1);
        line->setStyleSheet(QStringLiteral("background: %1;").arg(QString::fromUtf8(color)));
    }
    label(this, QStringLiteral("lblDisclaimer"),
          QStringLiteral("警告: 本计算机程序受著作权法保护。未经授权而复制或传播本程序的全部或部分,"
                         "将依法承担民事和刑事责任。"),
          TwipsRect(240, 2625, 3855, 1305));

    auto *ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setObjectName(QStringLiteral("cmdOK"));
    ok->setGeometry(TwipsRect(4125, 2625, 1500, 345));
    ok->setDefault(true);
    auto *sysInfo = new QPushButton(QStringLiteral("系统信息(&S)..."), this);
    sysInfo->setObjectName(QStringLiteral("cmdSysInfo"));
    sysInfo->setGeometry(TwipsRect(4140, 3075, 1485, 345));
    connect(ok, &QPushButton::clicked, this, &frmAbout::OkClicked);
    connect(sysInfo, &QPushButton::clicked, this, &frmAbout::SystemInformationClicked);
}

QString frmAbout::VersionLine()
{
    return QStringLiteral("版本 ") + QStringLiteral(PELLONAR_VERSION);
}

void frmAbout::OkClicked()
{
    ShowEditionNotice(true);
    // Comes last because the window is deleted on closing; nothing may use its members after this.
    CloseWindow(this);
}

void frmAbout::SystemInformationClicked()
{
    // The tool set when the program was built, else one found on the system.
    QString program = QStringLiteral(PELLONAR_SYSINFO_PROGRAM);
    if (program.isEmpty())
        program = platform().findProgram({QStringLiteral("hardinfo2"), QStringLiteral("hardinfo"),
                                          QStringLiteral("kinfocenter"), QStringLiteral("gnome-system-monitor")});
    // One message covers both cases, no tool found and a tool that does not start. The empty name
    // is tested first, so startProgram is not called with it.
    if (program.isEmpty() || !platform().startProgram(program))
        platform().messageBox(QStringLiteral("此时系统信息不可用"), QString::fromUtf8(kAppTitle), 0);
}

bool frmAbout::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_picture && event->type() == QEvent::MouseButtonRelease)
        ShowEditionNotice(true);
    // The event is passed on even after the notice, so the label still gets its own mouse
    // handling.
    return QWidget::eventFilter(watched, event);
}

// A plain QWidget, unlike a QDialog, gives Esc and Enter no meaning of its own, so the keys that
// reach the window are turned into a click on OK here.
void frmAbout::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        OkClicked();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}
