#pragma once

#include <QString>

// A file written under a hidden temporary name beside the file it is to become
// (".NAME.XXXXXX" in the same folder), and given that name in one step only once it is whole:
// a write stopped half-way or failed never stands under the chosen name, and a file already
// there stays as it was until the new one takes its place. Every file the system writes this
// way goes through it: backups, copies kept before a restore, server dumps, the import's new
// database, the settings file, the converted database, exports.
class StagedFile
{
public:
    // Whether the temporary name holds an empty file to write into, or only the name, for a
    // tool that creates the file itself.
    enum class Start { EmptyFile, NameOnly };
    // Throws DbError(ReadOnly) when the folder cannot be written (or is missing), Other when
    // the target is a folder.
    StagedFile(const QString &target, Start start);
    // Removes the file (and the side files an engine may have left beside it) unless it was
    // put in place.
    ~StagedFile();
    StagedFile(const StagedFile &) = delete;
    StagedFile &operator=(const StagedFile &) = delete;

    const QString &path() const { return m_path; }
    const QString &target() const { return m_target; }

    // Who may read and write the file once it is in place: whoever its writer let (an empty
    // file to write into is its owner's alone), as any new file of the user (the umask), or as
    // the file it replaces (as a new file when there is none).
    enum class Rights { AsWritten, AsNewFile, AsReplaced, AsDatabaseBeside };
    void setRights(Rights rights) { m_rights = rights; }
    // The rights of a file made beside the database file `database`: its group and its
    // permissions (SharedFolder), so that every account that may use it may use the file.
    void shareLike(const QString &database)
    {
        m_rights = Rights::AsDatabaseBeside;
        m_database = database;
    }

    // What becomes of a file already under the target's name: replaced in the same step, or
    // kept, even when it appeared only while the file was being written.
    enum class Existing { Replace, Refuse };
    // Writes the file to the disk, gives it the target's name and writes the folder's entry to
    // the disk. Throws DbError (Other: the target exists and is kept; ReadOnly, DiskFull: the
    // reason in words); the file is then still under its temporary name.
    void putInPlace(Existing existing);

    // Removes what writes stopped by a crash left for `target` more than a minute ago, with the
    // side files an engine kept beside them (a write running now is younger, or holds a lock
    // on its file, and is left alone).
    static void removeLeftovers(const QString &target);
    // The reason a file could not be written, in words, from the system's error number.
    static QString reasonFor(int errorNumber);

private:
    void applyRights();

    QString m_target;
    QString m_path;
    QString m_database;
    Rights m_rights = Rights::AsWritten;
    bool m_placed = false;
};

// Gives a file another name in one step, never replacing a file of that name (also on file
// systems without an atomic no-replace rename, where it links and unlinks, and without hard
// links, where it checks first). Sets errno and returns false when it did not.
bool RenameWithoutReplacing(const QString &from, const QString &to);
