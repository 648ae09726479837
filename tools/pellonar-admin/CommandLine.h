#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <functional>

// The command line of pellonar-admin: a table of commands, each with its arguments and
// options, read with QCommandLineParser. Adding a command is adding one row to the table.
namespace Admin {

struct ArgumentDefinition {
    QString name;  // as the usage shows it: PATH, QUERY
    QString description;
    bool optional = false;
};

struct OptionDefinition {
    QString name;  // without the dashes: "companies" is --companies
    QString valueName;  // N; empty for a switch such as --write
    QString description;
    QString defaultValue;
};

// A command line that was not understood; its message is one line.
struct UsageError {
    QString message;
};

// What a command was given.
class Invocation
{
public:
    Invocation(QHash<QString, QString> arguments, QHash<QString, QString> values, QStringList given)
        : m_arguments(std::move(arguments)), m_values(std::move(values)), m_switches(std::move(given))
    {
    }

    // The argument of that name; empty when an optional one was not given.
    QString argument(const QString &name) const { return m_arguments.value(name); }
    // Whether the option was given on the command line.
    bool isSet(const QString &option) const { return m_switches.contains(option); }
    // The option's value, or its default when it was not given.
    QString value(const QString &option) const { return m_values.value(option); }
    // The option's value as a whole number from `min` to `max`; throws UsageError otherwise.
    int integer(const QString &option, int min, int max) const;

private:
    QHash<QString, QString> m_arguments;
    QHash<QString, QString> m_values;
    QStringList m_switches;
};

struct Command {
    QString name;
    QString summary;  // one line for the list of commands
    QList<ArgumentDefinition> arguments;
    QList<OptionDefinition> options;
    // Returns the exit status: 0 done, 1 failed (the reason on `err`).
    std::function<int(const Invocation &, QTextStream &out, QTextStream &err)> run;
};

// Reads `arguments` (without the program's name) against the table and runs the command.
// --help prints the list of commands, COMMAND --help that command's usage, --version the
// version, each on `out` with status 0. A command line that is not understood gets one line
// on `err` and status 2; otherwise the command's own status is returned.
int RunCommandLine(const QList<Command> &commands, const QStringList &arguments, QTextStream &out, QTextStream &err);

// The text of `pellonar-admin --help`, and of `pellonar-admin COMMAND --help`.
QString OverviewHelp(const QList<Command> &commands);
QString CommandHelp(const Command &command);

}  // namespace Admin
