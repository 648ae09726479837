/*
 * Runs one command from the arguments after the program's name; a DbError that reaches this level
 * is printed and gives exit status 1.
 */
#include "CommandTable.h"

#include "engines/DbError.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    try {
        return Admin::RunCommandLine(Admin::CommandTable(), app.arguments().mid(1), out, err);
    } catch (const DbError &error) {
        out.flush();
        err << error.message() << '\n';
        return 1;
    }
}
