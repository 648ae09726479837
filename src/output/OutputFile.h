#pragma once

#include <QString>

#include <stdexcept>

// A file that could not be written, with the reason in words for the user.
class OutputError : public std::runtime_error
{
public:
    explicit OutputError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

// A file written under a temporary name beside its target and put in its place only when
// it is complete: a file stopped half-way, or one that could not be finished, never stands
// under the chosen name, and a file already there is kept until the new one replaces it.
class OutputFile
{
public:
    // Creates the temporary file; throws OutputError when the folder cannot be written.
    explicit OutputFile(const QString &target);
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    QString target() const { return m_target; }
    QString temporaryPath() const { return m_temporary; }
    // Puts the finished file in place of the target. Throws OutputError.
    void commit();

    // The reason a file could not be written, in words, from the system's error number.
    static QString reasonFor(int errorNumber);

private:
    QString m_target;
    QString m_temporary;
    bool m_committed = false;
};
