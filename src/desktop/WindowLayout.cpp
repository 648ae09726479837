#include "WindowLayout.h"

#include "Helpers.h"
#include "Platform.h"

#include <QAbstractItemView>
#include <QFileInfo>
#include <QMdiSubWindow>
#include <QWidget>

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
            place.setSize(QSize(std::min(place.width(), TwipsToPixels(2400)), std::min(place.height(), TwipsToPixels(900))));
        controls |= place;
    }
    QSize least(std::max(0, controls.right() + 1), std::max(0, controls.bottom() + 1));
    if (const auto *sub = qobject_cast<const QMdiSubWindow *>(target))
        least = least.grownBy(sub->contentsMargins());
    return least;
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
    QRect geometry = target->geometry();
    if (const auto left = storedTwips(window, "Left"))
        geometry.moveLeft(TwipsToPixels(*left));
    if (const auto top = storedTwips(window, "Top"))
        geometry.moveTop(TwipsToPixels(*top));
    const auto width = storedTwips(window, "Width");
    const auto h = storedTwips(window, "Height");
    // A size too small to show the window's controls (a window stored collapsed) is not
    // applied: the window keeps the size it opened with.
    const QSize least = leastUsableSize(window, target);
    const bool usable = (!width || TwipsToPixels(*width) >= least.width()) && (!h || TwipsToPixels(*h) >= least.height());
    if (usable && width && *width > 0)
        geometry.setWidth(TwipsToPixels(*width));
    if (usable && h && *h > 0)
        geometry.setHeight(TwipsToPixels(*h));
    target->move(geometry.topLeft());
    target->resize(geometry.size());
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
    const QRect frame = target->isWindow() ? target->frameGeometry() : target->geometry();
    const int width = PixelsToTwips(frame.width());
    const int height = PixelsToTwips(frame.height());
    if (width > PixelsToTwips(screen.width()) - 100 || height > PixelsToTwips(screen.height()) - 100)
        return;
    QPoint position = target->isWindow() ? target->pos() : target->geometry().topLeft();
    if (position.y() < 0)
        position.setY(0);
    if (position.x() < 0)
        position.setX(0);
    if (position != (target->isWindow() ? target->pos() : target->geometry().topLeft()))
        target->move(position);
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
