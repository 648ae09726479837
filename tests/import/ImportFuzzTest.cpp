// Damaged copies of the sample Access files, read as the import reads them: none may crash
// the program or hang it, and none that lost tables or rows may be called sound.

#include "TestMain.h"

#include "AccessImport.h"
#include "AccessVariants.h"
#include "engines/DbError.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace AccessImport;

namespace {

struct Outcome {
    bool refused = false;  // the file could not be opened at all
    QString message;  // why, when refused
    Report report;
};

Outcome checkFile(const QString &path)
{
    Outcome outcome;
    try {
        const auto reader = OpenMdbReader(path);
        outcome.report = Check(*reader);
    } catch (const DbError &error) {
        outcome.refused = true;
        outcome.message = error.message();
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
    int refused = 0, damaged = 0, soundAndWhole = 0;
    // How the guard ended reading children, by what it found; and the longest a copy took
    // (told, never compared: the machine's speed is not the program's).
    const std::vector<std::pair<const char *, const char *>> ends{{"读取库异常终止", "crashed"},
                                                                  {"没有进展,已停止", "stalled"},
                                                                  {"内存超过", "grew past the memory limit"},
                                                                  {"行数超过", "read more rows than the file holds"},
                                                                  {"读取库的回答", "answered garbage"},
                                                                  {"列不符", "read rows of another table"}};
    std::vector<int> ended(ends.size(), 0);
    qint64 slowestMs = 0;
    QString slowest;
    const int count = variantCount();
    for (int i = 0; i < count; ++i) {
        const Sample &original = originals[size_t(i) % originals.size()];
        const AccessVariants::Variant variant = variants.next(original.bytes, original.pageSize);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(variant.bytes), variant.bytes.size());
        file.close();
        QElapsedTimer timer;
        timer.start();
        const Outcome outcome = checkFile(path);
        if (timer.elapsed() > slowestMs) {
            slowestMs = timer.elapsed();
            slowest = QStringLiteral("%1 #%2 (%3)").arg(original.name).arg(i).arg(variant.description);
        }
        if (outcome.refused) {
            for (size_t e = 0; e < ends.size(); ++e)
                if (outcome.message.contains(QString::fromUtf8(ends[e].first)))
                    ++ended[e];
            ++refused;
            continue;
        }
        if (!sound(outcome)) {
            ++damaged;
            // The guard ended a reading child: it crashed, stalled or grew without end.
            const QString problems = outcome.report.allProblems().join(QLatin1Char('\n'));
            for (size_t e = 0; e < ends.size(); ++e)
                if (problems.contains(QString::fromUtf8(ends[e].first))) {
                    ++ended[e];
                    qInfo("%s #%d (%s): a child %s", qPrintable(original.name), i, qPrintable(variant.description),
                          ends[e].second);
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
    QStringList endings;
    for (size_t e = 0; e < ends.size(); ++e)
        endings << QStringLiteral("%1 %2").arg(ended[e]).arg(QString::fromLatin1(ends[e].second));
    qInfo("%d variants (seed %u): %d refused, %d reported damaged, %d read whole, %lld called sound with "
          "something missing; reading children ended: %s; slowest %lld ms (%s)",
          count, seed, refused, damaged, soundAndWhole, qlonglong(calledSound.size()),
          qPrintable(endings.join(QStringLiteral(", "))), qlonglong(slowestMs), qPrintable(slowest));
    QVERIFY2(calledSound.isEmpty(),
             qPrintable(QStringLiteral("damaged copies called sound:\n") + calledSound.join(QLatin1Char('\n'))));
}

PELLONAR_TEST(ImportFuzzTest)
#include "ImportFuzzTest.moc"
