/*
 * Reads a new password from standard input, either as one plain line or, on a terminal, twice with
 * echo switched off. The saved terminal settings and the echo flag are shared with a signal
 * handler, so an interrupt during typing does not leave the terminal silent.
 */
#include "PasswordInput.h"

#include "settings/Passwords.h"

#include <QByteArray>

#include <csignal>
#include <cstdio>

#include <termios.h>
#include <unistd.h>

namespace Admin {

namespace {

// The terminal settings to put back if the user interrupts while echo is off.
termios g_savedTerminal;
// Set only after g_savedTerminal is filled, so the handler never applies settings that were not
// read.
volatile sig_atomic_t g_echoOff = 0;

void restoreTerminalAndStop(int signal)
{
    if (g_echoOff)
        tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
    // With the default action back in place, raising the signal again ends the process as that
    // signal normally would.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// One line of standard input without its line break; nothing at the end of input. The bytes
// read are wiped.
std::optional<QString> readLine()
{
    QByteArray line;
    line.reserve(256);
    int c;
    bool any = false;
    while ((c = std::fgetc(stdin)) != EOF) {
        // Tells an empty line from the end of input: a lone line break gives an empty string, no
        // bytes at all give nothing.
        any = true;
        if (c == '\n')
            break;
        line.append(char(c));
    }
    if (!any)
        return std::nullopt;
    if (line.endsWith('\r'))
        line.chop(1);
    QString text = QString::fromUtf8(line);
    Passwords::Wipe(line);
    return text;
}

std::optional<QString> readWithoutEcho(const QString &prompt, QTextStream &err)
{
    err << prompt;
    err.flush();
    termios quiet;
    if (tcgetattr(STDIN_FILENO, &g_savedTerminal) != 0)
        return std::nullopt;
    quiet = g_savedTerminal;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    // Still echoes the line break, so the next output starts on a new line after Enter.
    quiet.c_lflag |= ECHONL;
    // The handlers and the flag are in place before echo goes off; the reverse order would leave a
    // gap in which an interrupt kept it off.
    const auto previousInt = std::signal(SIGINT, restoreTerminalAndStop);
    const auto previousTerm = std::signal(SIGTERM, restoreTerminalAndStop);
    g_echoOff = 1;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    std::optional<QString> line = readLine();
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
    g_echoOff = 0;
    std::signal(SIGINT, previousInt);
    std::signal(SIGTERM, previousTerm);
    if (!line) {
        // No line break was typed at the end of input, so one is written here.
        err << '\n';
        err.flush();
    }
    return line;
}

}  // namespace

std::optional<QString> ReadNewPassword(QTextStream &err)
{
    if (!isatty(STDIN_FILENO)) {
        std::optional<QString> line = readLine();
        if (!line)
            err << QStringLiteral("标准输入中没有新密码,密码未改变。\n");
        return line;
    }
    std::optional<QString> first = readWithoutEcho(QStringLiteral("新密码:"), err);
    if (!first) {
        err << QStringLiteral("没有输入新密码,密码未改变。\n");
        return std::nullopt;
    }
    std::optional<QString> second = readWithoutEcho(QStringLiteral("再输入一次新密码:"), err);
    const bool same = second && *second == *first;
    // The second entry is needed only for the comparison; the first is wiped too unless it is
    // returned.
    if (second)
        Passwords::Wipe(*second);
    if (!same) {
        Passwords::Wipe(*first);
        err << QStringLiteral("两次输入的密码不一致,密码未改变。\n");
        return std::nullopt;
    }
    return first;
}

}  // namespace Admin
