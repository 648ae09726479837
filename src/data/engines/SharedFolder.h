#pragma once

#include <QString>

#include <sys/types.h>

// Files and folders made beside a database file serve every account that may use it: they
// get the database file's group and its permissions (never more for others), and folders are
// set-group-ID, so what any account makes in them keeps that group. A database file of mode
// 0660 gives files of 0660 and folders of 2770. Only what this account owns is changed; a
// group this account is not a member of cannot be given and is left as it is.
namespace SharedFolder {

struct Rights {
    bool known = false;  // false when the database file cannot be read (nothing is changed)
    gid_t group = 0;
    mode_t file = 0600;
    mode_t folder = 02700;
};

// The rights of what is made beside `database`, from the database file's group and mode.
Rights RightsBeside(const QString &database);
// The modes that follow from a database file's mode.
mode_t FileModeFor(mode_t databaseMode);
mode_t FolderModeFor(mode_t databaseMode);

// Gives a file or folder made beside `database` those rights. A symbolic link is never
// followed. Returns false when they could not be given (told nowhere: the file works for
// this account all the same).
bool ShareFile(const QString &path, const QString &database);
bool ShareFolder(const QString &path, const QString &database);
// The same for a file this account has open (the presence lock).
bool ShareOpenFile(int descriptor, const QString &database);

// Makes `path` and any missing folder above it (beside `database`), each given the rights
// of a folder; a folder that is already there and owned by this account gets them too.
// True when the folder is there.
bool MakeFolder(const QString &path, const QString &database);

// Makes SQLite give the journal it writes beside a database the database file's group (its
// mode SQLite takes from the database file itself), so that another account can roll back a
// journal left by a workstation that stopped halfway. Done once for every connection opened
// after it; call it before opening a database file.
void GiveJournalsTheDatabaseGroup();

}  // namespace SharedFolder
