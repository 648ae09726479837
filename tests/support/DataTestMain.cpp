#include "TestMain.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    // The data library needs no window system: the tests run without one.
    QCoreApplication app(argc, argv);
    return runRegisteredTest(argc, argv);
}
