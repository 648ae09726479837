#include "upkeep/StagedFile.h"

#include "engines/DbError.h"
#include "engines/SharedFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cstdio>

StagedFile::StagedFile(const QString &target, Start start, const QString &sharedWith) : m_sharedWith(sharedWith)
{
    const QFileInfo info(target);
    QTemporaryFile file(info.absoluteDir().filePath(QStringLiteral(".") + info.fileName() + QStringLiteral(".XXXXXX")));
    if (!file.open())
        throw DbError(DbError::Kind::ReadOnly,
                      QStringLiteral("不能在文件夹“%1”中写入文件:%2。").arg(info.absolutePath(), file.errorString()));
    file.setAutoRemove(false);
    m_path = file.fileName();
    file.close();
    if (start == Start::NameOnly)
        QFile::remove(m_path);
}

StagedFile::~StagedFile()
{
    if (!m_kept)
        QFile::remove(m_path);
}

void StagedFile::rename(const QString &to, bool replace)
{
    if (!replace && QFileInfo::exists(to))
        throw DbError(DbError::Kind::Other, QStringLiteral("“%1”已经存在,备份不会覆盖它。").arg(to));
    if (!m_sharedWith.isEmpty())
        SharedFolder::ShareFile(m_path, m_sharedWith);
    if (std::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(to).constData()) != 0)
        throw DbError(DbError::Kind::Other, QStringLiteral("不能把备份保存为“%1”。").arg(to));
    m_kept = true;
}
