#pragma once

#include <QString>

#include <memory>
#include <stdexcept>

class StagedFile;

// A file that could not be written, with the reason in words for the user.
class OutputError : public std::runtime_error
{
public:
    explicit OutputError(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) { }
    QString message() const { return m_message; }

private:
    QString m_message;
};

// An export's file, staged beside its target (StagedFile) and put in its place only when it is
// complete: a file stopped half-way, or one that could not be finished, never stands under the
// chosen name, and a file already there is kept until the new one replaces it. Failures come
// as OutputError, with the reason in words.
class OutputFile
{
public:
    // Creates the temporary file; throws OutputError when the folder cannot be written.
    explicit OutputFile(const QString &target);
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    QString target() const;
    QString temporaryPath() const;
    // Puts the finished file in place of the target, readable as any new file of the user.
    // Throws OutputError.
    void commit();

    // The reason a file could not be written, in words, from the system's error number.
    static QString reasonFor(int errorNumber);

private:
    std::unique_ptr<StagedFile> m_staged;
};
