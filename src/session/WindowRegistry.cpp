/*
 * Keeps the window factories by name in one hash for the whole process.
 */
#include "WindowRegistry.h"

#include <QHash>

namespace {
QHash<QString, WindowFactory> &factories()
{
    static QHash<QString, WindowFactory> map;
    return map;
}
}  // namespace

void RegisterWindowFactory(const QString &windowName, WindowFactory factory)
{
    // Registering a name again replaces its earlier factory.
    factories().insert(windowName, std::move(factory));
}

WindowFactory FindWindowFactory(const QString &windowName)
{
    // An unknown name yields an empty function; test it before calling.
    return factories().value(windowName);
}

void ClearWindowFactories()
{
    factories().clear();
}
