/*
 * Wraps Qt's event delivery so that an exception leaving a handler becomes a message to the user
 * and the event loop carries on.
 */
#include "ReportingApplication.h"

#include "engines/DbError.h"
#include "Helpers.h"

ReportingApplication::ReportingApplication(int &argc, char **argv) : QApplication(argc, argv)
{
}

bool ReportingApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const DbError &error) {
        ReportError(QStringLiteral("这一步操作"), error);
    } catch (const std::exception &error) {
        ReportError(QStringLiteral("这一步操作"), QString::fromLocal8Bit(error.what()));
    } catch (...) {
        ReportError(QStringLiteral("这一步操作"), QStringLiteral("程序内部出现了未知的错误。"));
    }
    // Reached only after a caught exception: Qt is told the event was not handled.
    return false;
}
