/*
 * Gathers the free functions the desktop windows share: titled messages, work over all open
 * windows, required-field checks, focus and closing, layout in twips, and small conversions.
 * Messages and requests to open a document go through platform(), so whichever platform is
 * installed answers them. The functions keep no state of their own; they find windows through
 * QApplication and read marks the controls carry, such as the properties "textField" and "Tag". A
 * step run through ReportFailures turns the exceptions caught there into one critical box. The
 * layout helpers measure geometry and fonts at the moment of the call and do not follow later
 * changes.
 */
#include "Helpers.h"

#include "engines/DbError.h"
#include "records/Statistics.h"
#include "Platform.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QGroupBox>
#include <QAbstractSpinBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QVariant>
#include <QPointer>
#include <QScreen>
#include <QTextEdit>

#include <algorithm>
#include <cmath>

#ifndef PELLONAR_HOME_PAGE
// The fallback for a build that defines no address. A build that does must define it as a quoted
// string literal, because QStringLiteral accepts nothing else.
#define PELLONAR_HOME_PAGE "www.pellonar.example.cn"
#endif

const char *const kAppTitle = "Pellonar";

QString HomePageAddress()
{
    return QStringLiteral(PELLONAR_HOME_PAGE);
}

QString BannerText()
{
    return QStringLiteral("2006 版 ") + HomePageAddress() + QStringLiteral("演示程序");
}

QString MessageBoxTitle()
{
    return QStringLiteral("Talvisk演示程序Orlenvia-") + BannerText();
}

// The answer comes back in the numbering of Platform::Answer, which MsgAnswer repeats, so callers
// can compare it with AnswerYes (6) or AnswerNo (7).
int AppMsgBox(const QString &prompt, int style)
{
    return platform().messageBox(prompt, MessageBoxTitle(), style);
}

namespace {

// Every window that carries a caption: top-level windows and the child windows of any
// multiple-document area.
QList<QWidget *> openWindows()
{
    QList<QWidget *> windows;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        // Windows and dialogs, also while they load and are not shown yet; never menus or tips.
        const Qt::WindowType type = w->windowType();
        if (type == Qt::Window || type == Qt::Dialog)
            windows << w;
        // The search is recursive, so an area at any depth is found. The inner widget is listed
        // rather than its QMdiSubWindow, so callers that need the child window itself must go
        // through parentWidget().
        for (QMdiArea *area : w->findChildren<QMdiArea *>())
            for (QMdiSubWindow *sub : area->subWindowList())
                if (sub->widget())
                    windows << sub->widget();
    }
    return windows;
}

// Combo and spin boxes contain a line edit of their own that findChildren also returns; this keeps
// it from being taken for a text box. The walk starts at the parent, so the composite control
// itself does not count as inside one.
bool isInsideCompositeControl(const QWidget *w)
{
    for (const QWidget *p = w->parentWidget(); p; p = p->parentWidget())
        if (qobject_cast<const QComboBox *>(p) || qobject_cast<const QAbstractSpinBox *>(p))
            return true;
    return false;
}

// Text fields mark themselves with the property "textField"; plain text boxes are line
// edits without an input mask and the multi-line text editors.
bool isExaminedTextControl(const QWidget *w)
{
    // The mark is tested first, so a marked field is examined even if it has an input mask or sits
    // inside a combo box.
    if (w->property("textField").toBool())
        return true;
    if (isInsideCompositeControl(w))
        return false;
    // A line edit with an input mask can return the mask's separators as text with nothing typed,
    // so an emptiness test would say little about it.
    if (auto edit = qobject_cast<const QLineEdit *>(w))
        return edit->inputMask().isEmpty();
    return qobject_cast<const QPlainTextEdit *>(w) || qobject_cast<const QTextEdit *>(w);
}

QString textOf(const QWidget *w)
{
    if (auto edit = qobject_cast<const QLineEdit *>(w))
        return edit->text();
    if (auto edit = qobject_cast<const QPlainTextEdit *>(w))
        return edit->toPlainText();
    if (auto edit = qobject_cast<const QTextEdit *>(w))
        return edit->toPlainText();
    // Marked fields of other classes are read through their "text" property. A widget without one
    // gives an empty text and so counts as not filled in.
    return w->property("text").toString();
}

QString withLineFeeds(QString text)
{
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

qreal twipsPerPixel()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    // Falls back to 96 dpi when there is no screen or it reports no usable resolution, which also
    // keeps the division valid. At 120 dpi a pixel is 1440 / 120 = 12 twips.
    const qreal dpi = screen ? screen->logicalDotsPerInch() : 96.0;
    return 1440.0 / (dpi > 0 ? dpi : 96.0);
}

}  // namespace

void ApplyCaptionBanner()
{
    const QString banner = BannerText();
    for (QWidget *w : openWindows()) {
        const QString caption = w->windowTitle();
        // This test makes repeated calls harmless: a caption that has the banner is left alone,
        // and one that was set anew since gets it again.
        if (!caption.contains(banner, Qt::CaseSensitive))
            w->setWindowTitle(caption + QLatin1Char('-') + banner);
    }
}

bool CheckRequiredFields(QWidget *window)
{
    if (!window)
        return true;
    // findChildren walks the children depth first in the order they were created, which is
    // the window's control order.
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!isExaminedTextControl(w) || w->property("Tag").toString() != QLatin1String("1"))
            continue;
        // Nothing is trimmed, so a single space counts as filled in. The check stops at the first
        // empty field, giving one message per call.
        if (textOf(w).isEmpty()) {
            AppMsgBox(QStringLiteral("必填项,不允许为空!"), MsgInformation);
            // The focus is set after the message box has returned, since the box takes the focus
            // while it is open.
            w->setFocus(Qt::OtherFocusReason);
            return false;
        }
    }
    return true;
}

QString DepartmentName(int code)
{
    switch (code) {
    case -1:
    case 0:
        return QStringLiteral("综合管理部");
    case 1:
    case 2:
    case 3:
        return Statistics::DepartmentName(code);
    case 4:
        return QStringLiteral("合格企业查看");
    default:
        return QString();
    }
}

void CloseDepartmentWindows(int code)
{
    const QString name = DepartmentName(code);
    // Every caption contains the empty text, so going on with an unknown code would close all the
    // windows.
    if (name.isEmpty())
        return;
    // Closing one window or running events below can destroy others in the list; a QPointer turns
    // null then, where a plain pointer would dangle.
    QList<QPointer<QWidget>> candidates;
    for (QWidget *w : openWindows())
        candidates << w;
    for (const QPointer<QWidget> &w : candidates) {
        if (!w || qobject_cast<QMainWindow *>(w.data()))
            continue;
        if (w->windowTitle().contains(name)) {
            // Inside a multiple-document area the surrounding child window is closed, so that its
            // frame goes together with the content.
            if (auto sub = qobject_cast<QMdiSubWindow *>(w->parentWidget()))
                sub->close();
            else
                w->close();
        }
        QApplication::processEvents();
    }
}

void SetWindowTopmost(QWidget *window, int mode)
{
    if (!window || (mode != -1 && mode != -2))
        return;
    // Changing a window flag makes Qt hide the window and may move it, so its place and visibility
    // are noted first and restored afterwards. A window that was hidden stays hidden.
    const QRect geometry = window->geometry();
    const bool wasVisible = window->isVisible();
    window->setWindowFlag(Qt::WindowStaysOnTopHint, mode == -1);
    window->setGeometry(geometry);
    if (wasVisible)
        window->show();
}

void CloseWindow(QWidget *widget)
{
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        // Must be tested before isWindow(): a child window of an area is not a top-level window,
        // so the walk would otherwise run on to the main frame and close that.
        if (auto *sub = qobject_cast<QMdiSubWindow *>(w)) {
            sub->close();
            return;
        }
        if (w->isWindow()) {
            w->close();
            return;
        }
    }
}

void MoveFocusToNextInput(QWidget *from)
{
    QWidget *window = from->window();
    // The focus chain is a ring, so the loop ends when it comes back to the start; the focus then
    // stays where it was. `from` must not be null.
    for (QWidget *next = from->nextInFocusChain(); next && next != from; next = next->nextInFocusChain()) {
        if (from->isAncestorOf(next))
            continue;
        // The bit test accepts StrongFocus as well as TabFocus, but not ClickFocus. isVisibleTo
        // also works while the window itself is not shown yet.
        if ((next->focusPolicy() & Qt::TabFocus) && next->isEnabled() && next->isVisibleTo(window)
            && next->window() == window) {
            next->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

void FitToParent(QWidget *child, int rightTwips, int bottomTwips)
{
    const QWidget *parent = child->parentWidget();
    if (!parent)
        return;
    // At 96 dpi, a parent of 800 by 600 with the child at y 40, rightTwips 150 (10 pixels) and
    // bottomTwips 300 (20 pixels) gives 790 by 540.
    const int width = parent->width() - TwipsToPixels(rightTwips);
    const int height = parent->height() - child->y() - TwipsToPixels(bottomTwips);
    if (width > 0 && height > 0)
        child->resize(width, height);
}

QLabel *AddLabel(QWidget *parent, const QString &name, const QString &text, int leftTwips, int topTwips)
{
    auto *label = new QLabel(text, parent);
    if (!name.isEmpty())
        label->setObjectName(name);
    label->move(TwipsToPixels(leftTwips), TwipsToPixels(topTwips));
    label->adjustSize();
    return label;
}

void KeepLabelsAboveTheirBoxes(QWidget *parent)
{
    // Direct children only: their geometries share one coordinate system, and stackUnder needs
    // both widgets to have the same parent.
    const QList<QWidget *> siblings = parent->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (QLabel *label : parent->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly)) {
        QWidget *below = nullptr;
        for (QWidget *box : siblings) {
            if (qobject_cast<QLabel *>(box) || box->y() <= label->y() || !box->geometry().intersects(label->geometry()))
                continue;
            // Of several overlapping boxes the topmost one sets the limit, so the label clears
            // them all.
            if (!below || box->y() < below->y())
                below = box;
        }
        if (!below)
            continue;
        // The text's lowest ink just above the box, the line's empty descent behind it; the
        // label lies in front of any box above it (it draws only its text).
        const QFontMetrics metrics = label->fontMetrics();
        const QRect ink = metrics.tightBoundingRect(label->text());
        // With a descent of 4, text without descenders (ink bottom -1) may reach 4 pixels behind
        // the box, while ink reaching down to 2 leaves 4 - 2 - 1 = 1.
        const int bottom = below->y() + std::max(0, metrics.descent() - ink.bottom() - 1);
        label->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
        label->setGeometry(label->x(), bottom - metrics.height(), label->width(), metrics.height());
        label->stackUnder(below);
    }
}

// A font height of 16 gives a top margin of 8, which puts the line through the middle of the
// caption. The value is fixed at the call, so a later font change needs another call. The call
// replaces any style sheet the frame had.
void PutCaptionOnFrameLine(QGroupBox *frame)
{
    // The line at half the caption's height; the caption on the frame's background over it.
    frame->setStyleSheet(
        QStringLiteral("QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: %1px; }"
                       "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: 6px;"
                       " padding: 0px 2px; }")
            .arg(frame->fontMetrics().height() / 2));
}

QString MultiLineTextToStore(const QPlainTextEdit *box, const QVariant &stored)
{
    const QString typed = withLineFeeds(box->toPlainText());
    const QString before = stored.toString();
    // Both sides are compared with LF breaks, because the box never gives back CR LF. For a stored
    // null and an empty box the typed text is returned, not the string made from the null.
    if (withLineFeeds(before) == typed)
        return stored.isNull() && typed.isEmpty() ? typed : before;
    if (!before.contains(QStringLiteral("\r\n")))
        return typed;
    // Stored "a\r\nb" edited to "a\nc" is written as "a\r\nc"; had the stored text held no CR LF,
    // the line above would have returned "a\nc".
    return QString(typed).replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
}

bool ShellOpen(const QString &target)
{
    return platform().openDocument(target);
}

void ReportError(const QString &action, const QString &reason)
{
    platform().messageBox(action + QStringLiteral("失败:\r\n") + reason, MessageBoxTitle(), MsgCritical);
}

void ReportError(const QString &action, const DbError &error)
{
    ReportError(action, error.message());
}

bool ReportFailures(const QString &action, const std::function<void()> &step)
{
    // The step is not undone on failure: whatever it did before throwing stays done. The DbError
    // handler stands first so that its own message() is used wherever both handlers would match.
    try {
        step();
        return true;
    } catch (const DbError &error) {
        ReportError(action, error);
    } catch (const std::exception &error) {
        ReportError(action, QString::fromLocal8Bit(error.what()));
    }
    return false;
}

QColor ColorFromValue(quint32 value)
{
    // The top bit selects a system colour, so 0x80000005 gives the palette's Base. Without it the
    // bytes are the colour: 0x00FF8000 is red 0, green 128, blue 255.
    if (value & 0x80000000u) {
        const QPalette palette = QApplication::palette();
        switch (value & 0xFF) {
        case 5:
            return palette.color(QPalette::Base);  // window background
        case 8:
            return palette.color(QPalette::Text);  // window text
        case 15:
            return palette.color(QPalette::Button);  // button face
        case 18:
            return palette.color(QPalette::ButtonText);
        case 13:
            return palette.color(QPalette::Highlight);
        case 14:
            return palette.color(QPalette::HighlightedText);
        default:
            return palette.color(QPalette::Window);
        }
    }
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

// The first 14 digits have a fixed width and the tail adds two to four more. Two calls within the
// same second give the same text.
QString TimeStampText(const QDateTime &now)
{
    const QDate d = now.date();
    const QTime t = now.time();
    return QStringLiteral("%1%2%3%4%5%6%7%8")
        .arg(d.year(), 4, 10, QLatin1Char('0'))
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(t.hour(), 2, 10, QLatin1Char('0'))
        .arg(t.minute(), 2, 10, QLatin1Char('0'))
        .arg(t.second(), 2, 10, QLatin1Char('0'))
        .arg(d.month())
        .arg(t.second());
}

int TwipsToPixels(int twips)
{
    // Rounds to the nearest pixel: at 96 dpi, 100 twips are 6.67 and become 7. Converting back
    // gives 105, so repeated conversion can drift.
    return static_cast<int>(std::lround(twips / twipsPerPixel()));
}

int PixelsToTwips(int pixels)
{
    return static_cast<int>(std::lround(pixels * twipsPerPixel()));
}

QRect TwipsRect(int left, int top, int width, int height)
{
    // Each value is rounded by itself, so edges can differ by a pixel: at 96 dpi, left 100 and
    // width 100 end at 7 + 7 = 14, while a left of 200 lies at 13.
    return QRect(TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width), TwipsToPixels(height));
}
