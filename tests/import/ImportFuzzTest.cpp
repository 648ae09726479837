// Damaged copies of the sample Access files, read as the import reads them: none may crash
// the program or hang it, and none that lost tables or rows may be called sound.

#include "TestMain.h"

#include "AccessImport.h"
#include "AccessVariants.h"
#include "engines/DbError.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace AccessImport;

namespace {

struct Outcome {
    bool refused = false;  // the file could not be opened at all
    Report report;
};

Outcome checkFile(const QString &path)
{
    Outcome outcome;
    try {
        const auto reader = OpenMdbReader(path);
        outcome.report = Check(*reader);
    } catch (const DbError &) {
        outcome.refused = true;
    }
    return outcome;
}

bool sound(const Outcome &o)
{
    return !o.refused && !o.report.damaged();
}

// The rows read from each table, in order of their number. Not the tables' names: a flipped
// bit in a name is a change of content, like one in any text, that no reader can see in a file
// without checksums; a table or rows missing are what must never pass.
std::vector<qint64> rowsPerTable(const Report &report)
{
    std::vector<qint64> rows;
    for (const TableReport &t : report.tables)
        rows.push_back(t.rowsRead);
    std::sort(rows.begin(), rows.end());
    return rows;
}

// With PELLONAR_FUZZ_KEEP naming a folder, a copy called sound is kept there to look at.
void keepForALook(const QByteArray &bytes, const QString &name)
{
    const QString folder = qEnvironmentVariable("PELLONAR_FUZZ_KEEP");
    if (folder.isEmpty())
        return;
    QFile file(QDir(folder).filePath(name));
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

int variantCount()
{
    const int wanted = qEnvironmentVariableIntValue("PELLONAR_FUZZ_VARIANTS");
    return wanted > 0 ? wanted : 300;
}

}  // namespace

class ImportFuzzTest : public QObject
{
    Q_OBJECT
private slots:
    void damagedCopiesAreRefusedNeverCalledSound();
};

void ImportFuzzTest::damagedCopiesAreRefusedNeverCalledSound()
{
    const QDir samples(QStringLiteral(PELLONAR_TESTDATA_DIR "/access"));
    struct Sample {
        QString name;
        QByteArray bytes;
        int pageSize;
        std::vector<qint64> rows;
    };
    std::vector<Sample> originals;
    for (const QString &name : samples.entryList({QStringLiteral("*.mdb")}, QDir::Files, QDir::Name)) {
        QFile file(samples.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const Outcome whole = checkFile(file.fileName());
        QVERIFY2(sound(whole),
                 qPrintable(name + QStringLiteral(": ") + whole.report.allProblems().join(QLatin1Char('\n'))));
        originals.push_back(
            {name, file.readAll(), whole.report.jetVersion == 3 ? 2048 : 4096, rowsPerTable(whole.report)});
    }
    QVERIFY(!originals.empty());

    const unsigned seed = qEnvironmentVariableIsSet("PELLONAR_FUZZ_SEED")
        ? unsigned(qEnvironmentVariableIntValue("PELLONAR_FUZZ_SEED"))
        : 20270102u;
    AccessVariants variants(seed);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("variant.mdb"));
    QStringList calledSound;
    int refused = 0, damaged = 0, soundAndWhole = 0, libraryStopped = 0;
    const int count = variantCount();
    for (int i = 0; i < count; ++i) {
        const Sample &original = originals[size_t(i) % originals.size()];
        const AccessVariants::Variant variant = variants.next(original.bytes, original.pageSize);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(variant.bytes), variant.bytes.size());
        file.close();
        const Outcome outcome = checkFile(path);
        if (outcome.refused) {
            ++refused;
            continue;
        }
        if (!sound(outcome)) {
            ++damaged;
            // The guard ended a reading child: it crashed, stalled or grew without end.
            const QString problems = outcome.report.allProblems().join(QLatin1Char('\n'));
            for (const char *ended : {"读取库异常终止", "没有进展,已停止", "内存超过", "行数超过"})
                if (problems.contains(QString::fromUtf8(ended))) {
                    ++libraryStopped;
                    qInfo("%s #%d (%s): %s", qPrintable(original.name), i, qPrintable(variant.description), ended);
                    break;
                }
            continue;
        }
        // Called sound: then nothing may be missing. A cut file always misses something.
        const bool cut = variant.kind == AccessVariants::Kind::Cut || variant.kind == AccessVariants::Kind::CutAtPage;
        if (cut || rowsPerTable(outcome.report) != original.rows) {
            calledSound << QStringLiteral("%1 #%2 (%3)").arg(original.name).arg(i).arg(variant.description);
            keepForALook(variant.bytes, QStringLiteral("%1-%2").arg(i).arg(original.name));
        } else
            ++soundAndWhole;
    }
    qInfo("%d variants (seed %u): %d refused, %d reported damaged (%d of them with a reading child ended), "
          "%d read whole",
          count, seed, refused, damaged, libraryStopped, soundAndWhole);
    QVERIFY2(calledSound.isEmpty(),
             qPrintable(QStringLiteral("damaged copies called sound:\n") + calledSound.join(QLatin1Char('\n'))));
}

PELLONAR_TEST(ImportFuzzTest)
#include "ImportFuzzTest.moc"
