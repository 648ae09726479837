#include "DisplayCheck.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <cstring>

const char *const kNoDisplayMessage =
    "Pellonar 无法启动:没有可用的图形显示(DISPLAY 或 WAYLAND_DISPLAY)。"
    " Pellonar cannot start: no graphical display is available (DISPLAY or WAYLAND_DISPLAY).\n";

namespace {
// Qt platforms that draw without a display server.
bool needsNoDisplayServer(const QByteArray &platform)
{
    static const QByteArrayList headless = {"offscreen", "minimal", "minimalegl",  "vnc",
                                            "linuxfb",   "eglfs",   "vkkhrdisplay"};
    return headless.contains(platform.split(':').first());
}

// The platforms asked for: -platform NAME on the command line, else QT_QPA_PLATFORM (a list
// separated by ";" that Qt tries in turn).
QByteArrayList chosenPlatforms(int argc, char **argv)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return {QByteArray(argv[i + 1])};
    return qgetenv("QT_QPA_PLATFORM").split(';');
}

QtMessageHandler g_previousHandler = nullptr;
QStringList g_heldBack;

void holdBackOrEnd(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtFatalMsg) {
        // The platform plugin could not be started: nothing more can be shown.
        std::fputs(kNoDisplayMessage, stderr);
        std::fflush(stderr);
        std::_Exit(1);
    }
    g_heldBack << qFormatLogMessage(type, context, message);
}
}  // namespace

bool DisplayNamed(int argc, char **argv)
{
    for (const QByteArray &platform : chosenPlatforms(argc, argv))
        if (needsNoDisplayServer(platform.trimmed()))
            return true;
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

void BeginDisplayConnection()
{
    g_heldBack.clear();
    g_previousHandler = qInstallMessageHandler(holdBackOrEnd);
}

void EndDisplayConnection()
{
    qInstallMessageHandler(g_previousHandler);
    for (const QString &line : std::as_const(g_heldBack))
        std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    g_heldBack.clear();
}
