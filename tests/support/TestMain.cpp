/*
 * Runs the named test class once a ReportingApplication exists.
 */
#include "TestMain.h"

#include "ReportingApplication.h"

int main(int argc, char *argv[])
{
    ReportingApplication app(argc, argv);
    return runRegisteredTest(argc, argv);
}
