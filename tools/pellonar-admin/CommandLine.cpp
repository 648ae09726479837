/*
 * Reads the command line in two passes and answers with help, the version, an error line or a
 * command's run. RunCommandLine parses the words up to the command's name and looks that name up
 * in the table; runCommand then parses the rest against that command's own arguments and options
 * and hands them over as an Invocation. A line that makes no sense ends in refuse, whose
 * UsageError travels up to RunCommandLine, which prints it and returns 2. The help texts are built
 * from the same table as the parsing, so the two agree.
 */
#include "CommandLine.h"

#include "engines/Engines.h"
#include "upkeep/StagedFile.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

#ifndef PELLONAR_VERSION
// Applies only when the build does not define the version itself.
#define PELLONAR_VERSION "1.0.0"
#endif

namespace Admin {

namespace {
// What killed runs of any command left in the folders this run works in (a folder given, or a
// file's folder) goes first; a write another process is still doing is left alone.
void removeLeftoversBeside(const QStringList &paths)
{
    for (const QString &path : paths) {
        // A server address names no folder on this machine, so there is nothing beside it to
        // clear.
        if (IsServerLocation(path))
            continue;
        const QFileInfo info(path);
        // The path of a database still to be created is not a directory either, so it takes the
        // second branch and its folder is cleared, provided that folder exists.
        if (info.isDir())
            StagedFile::removeLeftoversIn(info.absoluteFilePath());
        else if (info.absoluteDir().exists())
            StagedFile::removeLeftoversIn(info.absolutePath());
    }
}
}  // namespace

namespace {

// Serves in the help texts and also as the first word handed to QCommandLineParser, which takes
// that word as the program's name and does not parse it.
const QString kProgram = QStringLiteral("pellonar-admin");

QString optionUsage(const OptionDefinition &option)
{
    // Gives "--companies N" for an option with a value and "--write" for a switch.
    QString text = QStringLiteral("--") + option.name;
    if (!option.valueName.isEmpty())
        text += QLatin1Char(' ') + option.valueName;
    return text;
}

// "demo PATH [--companies N]"
QString commandSynopsis(const Command &command)
{
    QStringList parts{command.name};
    for (const ArgumentDefinition &argument : command.arguments)
        parts << (argument.optional ? QStringLiteral("[%1]").arg(argument.name) : argument.name);
    for (const OptionDefinition &option : command.options)
        parts << QStringLiteral("[%1]").arg(optionUsage(option));
    return parts.join(QLatin1Char(' '));
}

// Two columns: the left ones padded to one width. A left text too long to leave room on an
// 80-column terminal stands on a line of its own, its right text on the next at the column.
QString table(const QList<QPair<QString, QString>> &rows)
{
    // Only left texts of up to 32 characters set the width, so one long synopsis does not push
    // every right column outwards. If the longest of them has 20, the right texts start after 24:
    // two of indent, 20 of text, two of gap.
    constexpr qsizetype kWidest = 32;
    qsizetype width = 0;
    for (const auto &row : rows)
        if (row.first.size() <= kWidest)
            width = std::max(width, row.first.size());
    const QString column(width + 4, QLatin1Char(' '));
    QString text;
    for (const auto &row : rows) {
        // Longer than `width` means longer than kWidest here, since every shorter text was counted
        // in the loop above.
        if (row.first.size() > width)
            text += QStringLiteral("  ") + row.first + QLatin1Char('\n') + column + row.second + QLatin1Char('\n');
        else
            text += QStringLiteral("  ") + row.first.leftJustified(width + 2) + row.second + QLatin1Char('\n');
    }
    return text;
}

const QString kExitStatuses = QStringLiteral("退出状态:0 成功;1 命令失败(原因在标准错误上);2 命令行无法理解。\n");

[[noreturn]] void refuse(const QString &message)
{
    // Being [[noreturn]], this lets callers carry on after the check without an else; the code
    // behind it may rely on the condition.
    throw UsageError{message};
}

QString helpHint(const QString &commandName)
{
    // With no command recognised yet the name is empty, and the hint points to the program's own
    // help.
    const QString line = commandName.isEmpty() ? kProgram : kProgram + QLatin1Char(' ') + commandName;
    return QStringLiteral("可用“%1 --help”查看用法。").arg(line);
}

QString displayedOption(const QString &name)
{
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

// Why the parser refused `arguments`, in one line.
QString parseFailure(const QCommandLineParser &parser, const QStringList &arguments,
                     const QList<OptionDefinition> &options)
{
    // The cases are tried from the most exact message to the least; the parser's own text is the
    // last resort.
    if (!parser.unknownOptionNames().isEmpty())
        return QStringLiteral("未知的选项“%1”。").arg(displayedOption(parser.unknownOptionNames().first()));
    // Starts at 1 because the first word stands for the program.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &word = arguments[i];
        // After a bare "--" every word is an argument, even one that starts with dashes.
        if (word == QLatin1String("--"))
            break;
        if (!word.startsWith(QLatin1String("--")))
            continue;
        // "--companies=5" yields "companies"; a word without "=" yields all that follows the
        // dashes.
        const QString name = word.mid(2).section(QLatin1Char('='), 0, 0);
        const auto known =
            std::find_if(options.begin(), options.end(), [&](const OptionDefinition &o) { return o.name == name; });
        if (known == options.end())
            continue;
        if (known->valueName.isEmpty() && word.contains(QLatin1Char('=')))
            return QStringLiteral("选项“--%1”不带值。").arg(name);
        // Only the last word can lack its value: anywhere else the parser takes the next word as
        // the value, whatever it looks like.
        if (!known->valueName.isEmpty() && !word.contains(QLatin1Char('=')) && i + 1 == arguments.size())
            return QStringLiteral("选项“--%1”后面缺少 %2。").arg(name, known->valueName);
    }
    return QStringLiteral("命令行有误:%1").arg(parser.errorText());
}

// The help option is in no command's table, so it is added to the list parseFailure searches;
// without it "--help=x" would get only the general message.
const OptionDefinition kHelpOption{QStringLiteral("help"), {}, {}, {}};

QCommandLineOption helpOption()
{
    return QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")});
}

int runCommand(const Command &command, const QStringList &words, QTextStream &out, QTextStream &err)
{
    // Uses parse() and not process(), which would print its own message and end the program on an
    // error.
    QCommandLineParser parser;
    parser.addOption(helpOption());
    // For Qt, a non-empty value name is what makes an option take a value; without one it is a
    // switch.
    for (const OptionDefinition &option : command.options)
        parser.addOption(option.valueName.isEmpty() ? QCommandLineOption(option.name)
                                                    : QCommandLineOption(option.name, option.description,
                                                                         option.valueName, option.defaultValue));
    const QStringList arguments = QStringList{kProgram + QLatin1Char(' ') + command.name} + words;
    if (!parser.parse(arguments))
        refuse(parseFailure(parser, arguments, command.options + QList<OptionDefinition>{kHelpOption}));
    // Help comes before the arguments are counted, so that "demo --help" works without a PATH.
    if (parser.isSet(QStringLiteral("help"))) {
        out << CommandHelp(command);
        out.flush();
        return 0;
    }
    const QStringList given = parser.positionalArguments();
    const auto required = std::count_if(command.arguments.begin(), command.arguments.end(),
                                        [](const ArgumentDefinition &a) { return !a.optional; });
    // The first missing argument is the one at index given.size(): "copy" with one word reports
    // TO. This relies on optional arguments standing last in the table.
    if (given.size() < required)
        refuse(QStringLiteral("缺少参数 %1。").arg(command.arguments[given.size()].name));
    if (given.size() > command.arguments.size())
        refuse(QStringLiteral("多余的参数“%1”。").arg(given[command.arguments.size()]));

    QHash<QString, QString> values;
    QStringList switches;
    // Words are matched to names by position; an optional argument left out gets no entry, and
    // argument() then returns an empty string.
    for (qsizetype i = 0; i < given.size(); ++i)
        values.insert(command.arguments[i].name, given[i]);
    QHash<QString, QString> optionValues;
    for (const OptionDefinition &option : command.options) {
        // Options with a value are listed here too when given, so isSet() can tell a value typed
        // by the user from the default stored below.
        if (parser.isSet(option.name))
            switches << option.name;
        if (!option.valueName.isEmpty())
            optionValues.insert(option.name, parser.value(option.name));
    }
    // Runs only once the line has been accepted; a refused line or a request for help touches no
    // folder.
    removeLeftoversBeside(given);
    return command.run(Invocation(values, optionValues, switches), out, err);
}

}  // namespace

int Invocation::integer(const QString &option, int min, int max) const
{
    bool ok = false;
    const QString text = value(option);
    // Read as 64 bits so that 3000000000 is seen as too large and not wrapped into an int. An
    // empty value, as from an option without a default, is refused as well.
    const qlonglong number = text.toLongLong(&ok);
    // The user's text is filled in last, so a "%1" inside it is not taken for a placeholder.
    if (!ok || number < min || number > max)
        refuse(QStringLiteral("--%1 需要 %2 到 %3 之间的整数,而不是“%4”。").arg(option).arg(min).arg(max).arg(text));
    return int(number);
}

QString OverviewHelp(const QList<Command> &commands)
{
    QList<QPair<QString, QString>> rows;
    for (const Command &command : commands)
        rows.append({commandSynopsis(command), command.summary});
    return QStringLiteral("用法:%1 命令 参数… [选项]\n"
                          "在窗口之外处理 Pellonar 的数据库文件(PATH 是数据库文件,通常名为 "
                          "Data.mdb;或数据库服务器上的数据库的地址,如 postgresql://服务器/pellonar)。\n\n"
                          "命令:\n")
               .arg(kProgram)
        + table(rows) + QStringLiteral("\n选项:\n")
        + table({{QStringLiteral("-h, --help"), QStringLiteral("显示这份帮助;写在命令之后,显示该命令的用法")},
                 {QStringLiteral("--version"), QStringLiteral("显示版本")}})
        + QStringLiteral("\n选项可写成“--companies 5”或“--companies=5”。\n") + kExitStatuses;
}

QString CommandHelp(const Command &command)
{
    QString text = QStringLiteral("用法:%1 %2\n%3。\n").arg(kProgram, commandSynopsis(command), command.summary);
    if (!command.arguments.isEmpty()) {
        QList<QPair<QString, QString>> rows;
        for (const ArgumentDefinition &argument : command.arguments)
            rows.append({argument.name, argument.description});
        text += QStringLiteral("\n参数:\n") + table(rows);
    }
    QList<QPair<QString, QString>> rows;
    for (const OptionDefinition &option : command.options) {
        QString description = option.description;
        // An option without a default says nothing about one, which leaves its description to
        // explain what happens when it is omitted.
        if (!option.defaultValue.isEmpty())
            description += QStringLiteral("(默认 %1)").arg(option.defaultValue);
        rows.append({optionUsage(option), description});
    }
    rows.append({QStringLiteral("-h, --help"), QStringLiteral("显示这份帮助")});
    return text + QStringLiteral("\n选项:\n") + table(rows) + QLatin1Char('\n') + kExitStatuses;
}

int RunCommandLine(const QList<Command> &commands, const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    // Declared outside the try so that the handler can name the command; it stays empty until the
    // command is known.
    QString commandName;
    try {
        QCommandLineParser parser;
        // Makes the parser stop at the command's name. Otherwise "--companies" in "demo PATH
        // --companies 5" would be refused here as unknown, since this pass knows only help and
        // version.
        parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
        parser.addOption(helpOption());
        parser.addOption(QCommandLineOption(QStringLiteral("version")));
        const QStringList line = QStringList{kProgram} + arguments;
        if (!parser.parse(line))
            refuse(parseFailure(parser, line, {kHelpOption, {QStringLiteral("version"), {}, {}, {}}}));
        const QStringList words = parser.positionalArguments();
        // end() stands for both no word at all and an unknown name; the two are told apart further
        // down.
        const auto command = words.isEmpty()
            ? commands.end()
            : std::find_if(commands.begin(), commands.end(), [&](const Command &c) { return c.name == words.first(); });
        if (parser.isSet(QStringLiteral("version"))) {
            out << kProgram << ' ' << PELLONAR_VERSION << '\n';
            out.flush();
            return 0;
        }
        // Reached for "--help demo", with the option first. An unknown name after --help gets the
        // list of commands and status 0.
        if (parser.isSet(QStringLiteral("help"))) {
            out << (command != commands.end() ? CommandHelp(*command) : OverviewHelp(commands));
            out.flush();
            return 0;
        }
        if (words.isEmpty()) {
            err << OverviewHelp(commands);
            err.flush();
            return 2;
        }
        if (command == commands.end())
            refuse(QStringLiteral("没有“%1”这个命令。").arg(words.first()));
        commandName = command->name;
        // Called inside the try, so refusals from the second pass and from Invocation::integer
        // within a command are reported here too. Other exceptions pass on to the caller.
        return runCommand(*command, words.mid(1), out, err);
    } catch (const UsageError &error) {
        const QString who = commandName.isEmpty() ? kProgram : kProgram + QLatin1Char(' ') + commandName;
        err << who << QStringLiteral(":") << error.message << helpHint(commandName) << '\n';
        err.flush();
        return 2;
    }
}

}  // namespace Admin
