#include "OutputFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
// The process's umask, read without changing it (umask() itself would set it, for every
// thread at once); when it cannot be read, the most private one.
mode_t currentUmask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(mask & 0777);
            }
    }
    return 0077;
}
}  // namespace

OutputFile::OutputFile(const QString &target) : m_target(QFileInfo(target).absoluteFilePath())
{
    const QFileInfo info(m_target);
    if (info.isDir())
        throw OutputError(QStringLiteral("%1 是一个文件夹,不能作为文件名。").arg(m_target));
    QTemporaryFile temporary(info.absoluteDir().filePath(QStringLiteral(".") + info.fileName() + QStringLiteral(".XXXXXX")));
    temporary.setAutoRemove(false);
    if (!temporary.open()) {
        const QString reason = info.absoluteDir().exists() ? temporary.errorString() : QStringLiteral("文件夹不存在");
        throw OutputError(QStringLiteral("不能在文件夹 %1 中写入文件:%2").arg(info.absolutePath(), reason));
    }
    m_temporary = temporary.fileName();
}

OutputFile::~OutputFile()
{
    if (!m_committed && !m_temporary.isEmpty())
        QFile::remove(m_temporary);
}

void OutputFile::commit()
{
    // A temporary file is private to its owner; the finished file gets what a new file of
    // the user's gets (read and write, less the umask), never more.
    ::chmod(QFile::encodeName(m_temporary).constData(), 0666 & ~currentUmask());
    // rename replaces an existing target in one step.
    if (std::rename(QFile::encodeName(m_temporary).constData(), QFile::encodeName(m_target).constData()) != 0)
        throw OutputError(QStringLiteral("不能把文件保存为 %1:%2").arg(m_target, reasonFor(errno)));
    m_committed = true;
}

QString OutputFile::reasonFor(int errorNumber)
{
    switch (errorNumber) {
    case ENOSPC:
        return QStringLiteral("磁盘已满");
    case EACCES:
    case EPERM:
        return QStringLiteral("没有写入的权限");
    case EROFS:
        return QStringLiteral("磁盘或文件夹是只读的");
    case ENOENT:
        return QStringLiteral("文件夹不存在");
    default:
        return QString::fromLocal8Bit(std::strerror(errorNumber));
    }
}
