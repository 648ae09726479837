#pragma once

#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <string>

// Each test class registers itself; the area's test executable runs the class named on its
// command line, so that CTest runs every class as a test of its own.
using TestFactory = std::function<std::unique_ptr<QObject>()>;
std::map<std::string, TestFactory> &testRegistry();
// Runs the class named by argv[1] with the QTest options after it; 2 with the usage when
// there is no such class. Called by the test executable's main once its application exists.
int runRegisteredTest(int argc, char *argv[]);

struct TestRegistration {
    TestRegistration(const char *name, TestFactory factory) { testRegistry().emplace(name, std::move(factory)); }
};

#define PELLONAR_TEST(Class)                                                                                           \
    static TestRegistration registration_##Class(#Class, [] { return std::unique_ptr<QObject>(new Class); });
// A class that the build also runs with its databases on the test run's PostgreSQL cluster
// (PELLONAR_TEST_ENGINE=postgresql).
#define PELLONAR_TEST_ON_BOTH_ENGINES(Class) PELLONAR_TEST(Class)
