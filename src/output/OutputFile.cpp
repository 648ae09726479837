/*
 * Passes each step on to a StagedFile and turns the DbError that creating or placing the file may
 * throw into an OutputError with the same message.
 */
#include "OutputFile.h"

#include "engines/DbError.h"
#include "upkeep/StagedFile.h"

OutputFile::OutputFile(const QString &target)
{
    try {
        m_staged = std::make_unique<StagedFile>(target, StagedFile::Start::EmptyFile);
    } catch (const DbError &error) {
        throw OutputError(error.message());
    }
    m_staged->setRights(StagedFile::Rights::AsNewFile);
}

// Defined here, where StagedFile is complete, because the unique_ptr has to delete one.
OutputFile::~OutputFile() = default;

QString OutputFile::target() const
{
    return m_staged->target();
}

QString OutputFile::temporaryPath() const
{
    return m_staged->path();
}

void OutputFile::commit()
{
    try {
        m_staged->putInPlace(StagedFile::Existing::Replace);
    } catch (const DbError &error) {
        throw OutputError(error.message());
    }
}

QString OutputFile::reasonFor(int errorNumber)
{
    return StagedFile::reasonFor(errorNumber);
}
