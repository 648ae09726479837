/*
 * Runs the real program with no usable display and checks that it ends by itself with status 1,
 * silent on standard output and with one line, in Chinese and English, on standard error. Each
 * data row lists the variables for one run.
 */
#include "TestMain.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

class StartTest : public QObject
{
    Q_OBJECT
private slots:
    void withoutDisplayOneLineAndStatusOne_data();
    void withoutDisplayOneLineAndStatusOne();
};

void StartTest::withoutDisplayOneLineAndStatusOne_data()
{
    QTest::addColumn<QStringList>("variables");  // NAME=value set for the run
    QTest::newRow("no display named") << QStringList();
    QTest::newRow("empty DISPLAY") << QStringList{"DISPLAY="};
    QTest::newRow("display that is not there") << QStringList{"DISPLAY=:4987", "QT_QPA_PLATFORM=xcb"};
}

void StartTest::withoutDisplayOneLineAndStatusOne()
{
    QFETCH(QStringList, variables);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Taken out first, so that the display of the desktop running the tests does not reach the
    // program.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(name);
    // Split at the first =, so DISPLAY= sets an empty value, which differs from leaving it unset.
    for (const QString &variable : variables)
        environment.insert(variable.section('=', 0, 0), variable.section('=', 1));
    QTemporaryDir home;
    environment.insert("HOME", home.path());
    environment.insert("XDG_CONFIG_HOME", home.path() + "/.config");
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(PELLONAR_PROGRAM, {});
    QVERIFY(program.waitForFinished(60000));
    // Qt aborts when no platform plugin can be started; that would show here as a crash.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    QCOMPARE(QString::fromUtf8(program.readAllStandardOutput()), QString());
    QCOMPARE(QString::fromUtf8(program.readAllStandardError()),
             QStringLiteral("Pellonar 无法启动:没有可用的图形显示(DISPLAY 或 WAYLAND_DISPLAY)。 Pellonar cannot start: "
                            "no graphical display is available (DISPLAY or WAYLAND_DISPLAY).\n"));
}

PELLONAR_TEST(StartTest)
#include "StartTest.moc"
