#include "WindowLayout.h"

#include "Helpers.h"
#include "Platform.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QFileInfo>
#include <QMdiSubWindow>
#include <QWidget>

#include <algorithm>
#include <optional>

namespace {
QString applicationName()
{
    return QLatin1Char('_') + QFileInfo(platform().executablePath()).completeBaseName();
}

QString sectionName(const QWidget *window)
{
    return QString::fromUtf8(kAppTitle) + window->objectName();
}

// The widget whose place is remembered: the child window of the frame, or the window itself.
QWidget *placed(QWidget *window)
{
    if (auto *sub = qobject_cast<QMdiSubWindow *>(window->parentWidget()))
        return sub;
    return window;
}

std::optional<QString> stored(const QWidget *window, const char *key)
{
    const QVariant value = platform().storedValue(applicationName(), sectionName(window), QString::fromLatin1(key));
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    return value.toString();
}

std::optional<int> storedTwips(const QWidget *window, const char *key)
{
    const auto text = stored(window, key);
    if (!text)
        return std::nullopt;
    bool ok = false;
    const int value = text->trimmed().toInt(&ok);
    if (!ok)
        return std::nullopt;  // not a number: this step is skipped
    return value;
}

// The least size, frame included, at which the window's controls are all in view: every
// control where it stands, a list (which follows the window's size) with a few rows of its
// own. A stored size below it is not applied.
QSize leastUsableSize(const QWidget *window, const QWidget *target)
{
    QRect controls;
    for (const QObject *child : window->children()) {
        const auto *control = qobject_cast<const QWidget *>(child);
        if (!control || control->isWindow() || control->isHidden())
            continue;
        QRect place = control->geometry();
        if (qobject_cast<const QAbstractItemView *>(control))
            place.setSize(
                QSize(std::min(place.width(), TwipsToPixels(2400)), std::min(place.height(), TwipsToPixels(900))));
        controls |= place;
    }
    QSize least(std::max(0, controls.right() + 1), std::max(0, controls.bottom() + 1));
    if (const auto *sub = qobject_cast<const QMdiSubWindow *>(target))
        least = least.grownBy(sub->contentsMargins());
    return least;
}

// The frame a window manager put around a top-level window, as last seen in this run: a
// window that is not shown yet has none, and is sized with this one until it is shown.
QMargins &lastKnownFrame()
{
    static QMargins frame;
    return frame;
}

QMargins frameOf(const QWidget *target)
{
    const QRect outer = target->frameGeometry();
    const QRect inner = target->geometry();
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                    outer.bottom() - inner.bottom());
}

bool hasFrame(const QWidget *target)
{
    return target->isWindow() && target->frameGeometry() != target->geometry();
}

// The outer rectangle: a child of the frame is its own outer frame; a top-level window's
// place and size include the title bar and borders of the window manager.
QRect outerGeometry(const QWidget *target)
{
    if (!target->isWindow())
        return target->geometry();
    if (hasFrame(target))
        return target->frameGeometry();
    return QRect(target->pos(), target->size().grownBy(lastKnownFrame()));
}

// Where the window must lie: the frame's client area for a child window, the screen for a
// window of its own.
QRect boundsOf(const QWidget *target)
{
    if (!target->isWindow() && target->parentWidget())
        return target->parentWidget()->rect();
    return platform().screenGeometry();
}

QRect broughtInside(QRect outer, const QRect &bounds)
{
    if (bounds.isEmpty())
        return outer;
    outer.setSize(outer.size().boundedTo(bounds.size()));
    outer.moveLeft(std::clamp(outer.left(), bounds.left(), bounds.right() + 1 - outer.width()));
    outer.moveTop(std::clamp(outer.top(), bounds.top(), bounds.bottom() + 1 - outer.height()));
    return outer;
}

// Sizes a top-level window again once the window manager has framed it, so that its outer
// size is the one stored however thick the frame turns out to be; then it goes.
class FramedSizeKeeper : public QObject
{
public:
    FramedSizeKeeper(QWidget *window, const QRect &outer) : QObject(window), m_window(window), m_outer(outer)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (watched == m_window && (type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize)
            && hasFrame(m_window)) {
            m_window->removeEventFilter(this);
            lastKnownFrame() = frameOf(m_window);
            if (!m_window->isMaximized() && !m_window->isMinimized()) {
                m_window->resize(m_outer.size().shrunkBy(lastKnownFrame()));
                m_window->move(m_outer.topLeft());
            }
            deleteLater();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget *m_window;
    QRect m_outer;
};

void applyOuterGeometry(QWidget *target, const QRect &outer)
{
    if (!target->isWindow()) {
        target->setGeometry(outer);
        return;
    }
    // move() places a top-level window's outer corner; resize() sizes its inside.
    const QMargins frame = hasFrame(target) ? frameOf(target) : lastKnownFrame();
    target->move(outer.topLeft());
    target->resize(outer.size().shrunkBy(frame));
    if (!target->isVisible() || !hasFrame(target))
        new FramedSizeKeeper(target, outer);
}

void store(const QWidget *window, const char *key, int twips)
{
    platform().storeValue(applicationName(), sectionName(window), QString::fromLatin1(key), QString::number(twips));
}
}  // namespace

void RestoreWindowLayout(QWidget *window)
{
    if (!window)
        return;
    ApplyCaptionBanner();
    QWidget *target = placed(window);
    const auto height = stored(window, "Height");
    if (height && height->trimmed() == QLatin1String("-1")) {
        target->showMaximized();
        return;
    }
    // A maximized or minimized window cannot be moved or sized: each step is skipped.
    if (target->isMaximized() || target->isMinimized())
        return;
    // Every stored value is of the outer rectangle, title bar and borders included.
    QRect outer = outerGeometry(target);
    if (const auto left = storedTwips(window, "Left"))
        outer.moveLeft(TwipsToPixels(*left));
    if (const auto top = storedTwips(window, "Top"))
        outer.moveTop(TwipsToPixels(*top));
    const auto width = storedTwips(window, "Width");
    const auto h = storedTwips(window, "Height");
    // A size too small to show the window's controls (a window stored collapsed) is not
    // applied: the window keeps the size it opened with.
    const QSize least = leastUsableSize(window, target);
    const bool usable =
        (!width || TwipsToPixels(*width) >= least.width()) && (!h || TwipsToPixels(*h) >= least.height());
    if (usable && width && *width > 0)
        outer.setWidth(TwipsToPixels(*width));
    if (usable && h && *h > 0)
        outer.setHeight(TwipsToPixels(*h));
    // A place stored on a larger screen (or a frame since made smaller) is brought inside.
    outer = broughtInside(outer, boundsOf(target));
    applyOuterGeometry(target, outer);
}

void SaveWindowLayout(QWidget *window)
{
    if (!window)
        return;
    QWidget *target = placed(window);
    if (target->isMinimized())
        return;
    if (target->isMaximized()) {
        platform().storeValue(applicationName(), sectionName(window), QStringLiteral("Height"), QStringLiteral("-1"));
        return;
    }
    const QRect screen = platform().screenGeometry();
    if (hasFrame(target))
        lastKnownFrame() = frameOf(target);
    const QRect outer = outerGeometry(target);
    const int width = PixelsToTwips(outer.width());
    const int height = PixelsToTwips(outer.height());
    if (width > PixelsToTwips(screen.width()) - 100 || height > PixelsToTwips(screen.height()) - 100)
        return;
    QPoint position = outer.topLeft();
    if (position.y() < 0)
        position.setY(0);
    if (position.x() < 0)
        position.setX(0);
    if (position != outer.topLeft())
        target->move(position);  // a window's move() places its outer corner too
    store(window, "Left", PixelsToTwips(position.x()));
    store(window, "Top", PixelsToTwips(position.y()));
    store(window, "Width", width);
    store(window, "Height", height);
}

bool StoredFollowing(const QWidget *window)
{
    const auto text = stored(window, "AutoRefresh");
    return !text || text->trimmed() != QLatin1String("0");
}

void StoreFollowing(const QWidget *window, bool on)
{
    platform().storeValue(applicationName(), sectionName(window), QStringLiteral("AutoRefresh"),
                          on ? QStringLiteral("1") : QStringLiteral("0"));
}

QWidget *LayoutWindowOf(QWidget *widget)
{
    QWidget *w = widget;
    while (w->parentWidget() && !w->isWindow() && !qobject_cast<QMdiSubWindow *>(w->parentWidget()))
        w = w->parentWidget();
    return w;
}
