/*
 * Holds the registered test classes and runs the one named on the command line.
 */
#include "TestMain.h"

#include <QTest>

#include <cstdio>
#include <vector>

std::map<std::string, TestFactory> &testRegistry()
{
    // Built on first use, so registrations made during static initialisation work in whatever
    // order the files are initialised.
    static std::map<std::string, TestFactory> registry;
    return registry;
}

int runRegisteredTest(int argc, char *argv[])
{
    if (argc < 2 || !testRegistry().count(argv[1])) {
        std::fprintf(stderr, "usage: %s TESTCLASS [QTest options]\nclasses:", argv[0]);
        for (const auto &entry : testRegistry())
            std::fprintf(stderr, " %s", entry.first.c_str());
        std::fprintf(stderr, "\n");
        return 2;
    }
    std::unique_ptr<QObject> test = testRegistry()[argv[1]]();
    // QTest must not see the class name: "prog StatesTest -v2" becomes "prog -v2".
    std::vector<char *> args{argv[0]};
    for (int i = 2; i < argc; ++i)
        args.push_back(argv[i]);
    return QTest::qExec(test.get(), int(args.size()), args.data());
}
