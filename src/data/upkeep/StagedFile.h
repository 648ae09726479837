#pragma once

#include <QString>

// A file written under a hidden temporary name beside the file it is to become
// (".NAME.XXXXXX" in the same folder), and given that name only once it is whole: removed
// again when it never is.
class StagedFile
{
public:
    // Whether the temporary name holds an empty file to write into, or only the name, for a
    // tool that creates the file itself.
    enum class Start { EmptyFile, NameOnly };
    // Throws DbError(ReadOnly) when the folder cannot be written. With `sharedWith`, a
    // database file, the file gets that database's group and permissions before it takes its
    // name (SharedFolder).
    StagedFile(const QString &target, Start start, const QString &sharedWith = QString());
    ~StagedFile();
    StagedFile(const StagedFile &) = delete;
    StagedFile &operator=(const StagedFile &) = delete;

    const QString &path() const { return m_path; }
    // Gives the file its name in one step. A file of that name is replaced, or, with
    // `replace` false, refused (DbError). Throws DbError when the rename fails.
    void rename(const QString &to, bool replace);

private:
    QString m_path;
    QString m_sharedWith;
    bool m_kept = false;
};
