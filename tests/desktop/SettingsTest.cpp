/*
 * Checks how the desktop program chooses its settings file, reads and writes it in GBK, and uses
 * it to find the database. Each test builds its own ProgramFixture, sets the executable path or
 * queues answers on its platform object, calls the program's functions, then looks at the prompts
 * and messages that were recorded. LocateDatabase ties the parts together: a database beside the
 * program comes first, then the stored DataBaseFilePath, then a prompt whose accepted answer is
 * stored. It also sets the shared AttachmentPath, so that variable has a meaning only after the
 * call.
 */
#include "TestMain.h"

#include "Fixtures.h"
#include "settings/GbkCodec.h"
#include "settings/IniFile.h"
#include "DatabaseLocation.h"
#include "settings/Settings.h"
#include "SharedState.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace {
// Compared with the whole prompt text, so a change of wording in the program must be made here
// too.
const QString kPrompt = QStringLiteral("程序同一目录下没有对应数据库,请输入数据位置!");
}  // namespace

// Qt Test runs the private slots in the order declared here. A slot whose name ends in _data fills
// a table, and the slot of the same name then runs once for each row. Q_OBJECT in a .cpp file is
// the reason why the .moc file is included at the end.
class SettingsTest : public QObject
{
    Q_OBJECT
private slots:
    void programFolderEndsInOneSlash();
    void settingsLiveBesideAWritableProgramOnly_data();
    void settingsLiveBesideAWritableProgramOnly();
    void iniValuesDefaultWhenAbsent();
    void iniIsWrittenAndReadInGbk();
    void iniKeepsOtherLinesAndSections();
    void iniWithBytesThatAreNotGbkStillReads();
    void longValuesAreReadWhole();
    void fileNotReadWholeIsNeverWritten_data();
    void fileNotReadWholeIsNeverWritten();
    void killedWriteLeavesNothingBehind();
    void databaseBesideTheProgramWins();
    void storedPathIsUsedWhenNothingIsBeside();
    void staleStoredPathAsksWithTheDefault();
    void promptRepeatsUntilAnExistingFileIsNamed();
    void emptyOrBlankAnswerEndsTheProgram_data();
    void emptyOrBlankAnswerEndsTheProgram();
    void pathWithoutFolderGivesRelativeAttachmentFolder();
    void databaseOnAServerMakesNoAttachmentFolder();
};

void SettingsTest::programFolderEndsInOneSlash()
{
    ProgramFixture f;
    QCOMPARE(ProgramFolder(), f.folder());
    QCOMPARE(SettingsFilePath(), f.folder() + "UserDefault.ini");
    // Here the folder is the root slash itself, so a slash added without a check would give "//".
    f.platform().executable = "/pellonar";
    QCOMPARE(ProgramFolder(), QStringLiteral("/"));
    // The root folder is a system folder: the settings go to the user's folder.
    QCOMPARE(SettingsFilePath(), f.platform().configFolder + "UserDefault.ini");
}

void SettingsTest::settingsLiveBesideAWritableProgramOnly_data()
{
    QTest::addColumn<QString>("programFolder");  // under the fixture's folder, or absolute
    QTest::addColumn<QFile::Permissions>("permissions");
    QTest::addColumn<bool>("beside");
    const QFile::Permissions readOnly =
        QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    // In octal the two sets are 0555 and 0775.
    const QFile::Permissions groupWritable = readOnly | QFile::WriteOwner | QFile::WriteGroup;
    QTest::newRow("copy in a shared folder") << "share/" << groupWritable << true;
    QTest::newRow("folder nobody may write") << "locked/" << readOnly << false;
    // The permissions are empty because this folder is used as it stands and its rights are not
    // changed.
    QTest::newRow("installed in /usr/bin") << "/usr/bin/" << QFile::Permissions() << false;
}

void SettingsTest::settingsLiveBesideAWritableProgramOnly()
{
    QFETCH(QString, programFolder);
    QFETCH(QFile::Permissions, permissions);
    QFETCH(bool, beside);
    ProgramFixture f;
    const QString folder = programFolder.startsWith('/') ? programFolder : f.path(programFolder);
    // Only folders under the fixture are made and given rights; the absolute one belongs to the
    // system.
    if (!programFolder.startsWith('/')) {
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::setPermissions(folder, permissions));
    }
    f.platform().executable = folder + "pellonar";
    const QString userFile = f.platform().configFolder + "UserDefault.ini";
    const QString expected = beside ? folder + "UserDefault.ini" : userFile;
    QCOMPARE(SettingsFilePath(), expected);

    // An installed program asks for the database once and finds it from the user's file next time.
    const QString database = f.createDatabase("Data.mdb");
    // Just one answer is queued, so the second call has to find the path in the settings file. The
    // database lies in the fixture's folder, not in the program's, so it is not found as a
    // neighbour of the program.
    f.platform().inputAnswers.push_back(database);
    QCOMPARE(LocateDatabase(), database);
    QCOMPARE(LocateDatabase(), database);
    QCOMPARE(f.platform().prompts.size(), size_t(1));
    QVERIFY(WriteIniValue("UserName", "张三"));
    // Reads the expected file directly instead of through ReadIniValue, so values written to the
    // wrong place make the test fail.
    QCOMPARE(IniFile::read(expected, "UserDefault", "DataBaseFilePath").value_or(""), database);
    QCOMPARE(IniFile::read(expected, "UserDefault", "UserName").value_or(""), QStringLiteral("张三"));
    // Exactly one of the two files may exist, or old values in the other could be taken for the
    // current ones.
    QCOMPARE(QFile::exists(userFile), !beside);
    QCOMPARE(QFile::exists(folder + "UserDefault.ini"), beside);
    // The test of the folder leaves nothing behind.
    QCOMPARE(QDir(folder).entryList(QDir::Hidden | QDir::Files).filter(".pellonar-write-test"), QStringList());
    if (!programFolder.startsWith('/'))
        QFile::setPermissions(folder, permissions | QFile::WriteOwner);
}

void SettingsTest::iniValuesDefaultWhenAbsent()
{
    ProgramFixture f;
    // The second argument comes back when the key is absent; without it the result is an empty
    // string.
    QCOMPARE(ReadIniValue("UserName", "admin"), QStringLiteral("admin"));
    QCOMPARE(ReadIniValue("DataBaseFilePath"), QString());
    QVERIFY(!QFile::exists(SettingsFilePath()));  // reading never writes
}

void SettingsTest::iniIsWrittenAndReadInGbk()
{
    ProgramFixture f;
    QVERIFY(WriteIniValue("UserName", "张三"));
    // The raw bytes are compared because a round trip would also succeed if writing and reading
    // shared the same wrong encoding. Each of the two characters takes two bytes, and lines end in
    // CR LF.
    QCOMPARE(fileBytes(SettingsFilePath()), QByteArray("[UserDefault]\r\nUserName=\xD5\xC5\xC8\xFD\r\n"));
    QCOMPARE(ReadIniValue("username", "admin"), QStringLiteral("张三"));  // keys ignore letter case
    QVERIFY(WriteIniValue("UserName", "李四"));
    QCOMPARE(ReadIniValue("UserName"), QStringLiteral("李四"));
    QCOMPARE(Gbk::decode(Gbk::encode("安全标志 ABC")), QStringLiteral("安全标志 ABC"));
}

void SettingsTest::iniKeepsOtherLinesAndSections()
{
    ProgramFixture f;
    // The section name is in lower case, the same key also stands in another section, and the path
    // has blanks and quotes around it. Reading has to cope with all of this.
    QVERIFY(writeBytes(SettingsFilePath(),
                       "; comment\r\n[Other]\r\nUserName=elsewhere\r\n[userdefault]\r\n"
                       "  DataBaseFilePath = \"/srv/share/Data.mdb\"  \r\n\r\n[Third]\r\nx=1\r\n"));
    QCOMPARE(ReadIniValue("DataBaseFilePath"), QStringLiteral("/srv/share/Data.mdb"));
    // UserName exists only under [Other] at this point, so getting the default proves that the
    // search stays within its own section.
    QCOMPARE(ReadIniValue("UserName", "admin"), QStringLiteral("admin"));
    QVERIFY(WriteIniValue("UserName", "王五"));
    QCOMPARE(IniFile::read(SettingsFilePath(), "Other", "UserName").value_or(""), QStringLiteral("elsewhere"));
    QCOMPARE(IniFile::read(SettingsFilePath(), "Third", "x").value_or(""), QStringLiteral("1"));
    QCOMPARE(ReadIniValue("UserName"), QStringLiteral("王五"));
    QVERIFY(fileBytes(SettingsFilePath()).startsWith("; comment\r\n"));
}

void SettingsTest::iniWithBytesThatAreNotGbkStillReads()
{
    ProgramFixture f;
    // 0xFF is never valid in GBK, and 0x81 at the end starts a character that never comes.
    const QByteArray broken = "[UserDefault]\r\nUserName=\xD5\xC5\xFF\xC8\xFD\r\nDataBaseFilePath=/a\x81";
    QVERIFY(writeBytes(SettingsFilePath(), broken));
    const QString name = ReadIniValue("UserName");
    // The three characters are the two names' signs and one replacement for 0xFF. The bad byte
    // must be consumed alone: if it took 0xC8 with it, the last character would be lost.
    QCOMPARE(name.size(), 3);
    QCOMPARE(name.front(), QChar(u'张'));
    QCOMPARE(name.back(), QChar(u'三'));
    // The slash, the letter and one replacement for the unfinished character make three.
    QCOMPARE(ReadIniValue("DataBaseFilePath").size(), 3);
    // Writing another key keeps the undecodable bytes as they were.
    QVERIFY(WriteIniValue("Other", "1"));
    // The writer must therefore carry untouched lines over as bytes. Encoding the decoded text
    // again would put replacement characters in their place.
    QVERIFY(fileBytes(SettingsFilePath()).contains("UserName=\xD5\xC5\xFF\xC8\xFD"));
    QVERIFY(fileBytes(SettingsFilePath()).contains("DataBaseFilePath=/a\x81"));
}

void SettingsTest::longValuesAreReadWhole()
{
    ProgramFixture f;
    // Eight characters repeated eight times give a folder name of 64 characters, which is 128
    // bytes in GBK and 192 in UTF-8, still within the usual limit of 255 bytes for one name.
    const QString deep = f.folder() + QString("很长的文件夹名称").repeated(8) + "/";
    QVERIFY(QDir().mkpath(deep));
    // createDatabase takes a path relative to the fixture's folder, so that prefix is cut off
    // first.
    const QString database = f.createDatabase(deep.mid(f.folder().size()) + "共享数据库.mdb");
    // Guards the test's own premise: with a shorter path it would pass without showing anything
    // about long values.
    QVERIFY(Gbk::encode(database).size() > 78);
    f.platform().inputAnswers.push_back(database);
    QCOMPARE(LocateDatabase(), database);
    QCOMPARE(ReadIniValue("DataBaseFilePath"), database);
    // The second search of the same start finds it without asking again.
    QCOMPARE(LocateDatabase(), database);
    QCOMPARE(f.platform().prompts.size(), size_t(1));
}

void SettingsTest::fileNotReadWholeIsNeverWritten_data()
{
    // The kind selects how the file is spoiled, and the message is a fragment that the user's
    // notice must contain.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("larger than 1 MiB") << "large"
                                       << "太大";
    QTest::newRow("no right to read") << "unreadable"
                                      << "无法完整读取";
    QTest::newRow("a folder of that name") << "folder"
                                           << "无法完整读取";
}

void SettingsTest::fileNotReadWholeIsNeverWritten()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    ProgramFixture f;
    QByteArray content = "[UserDefault]\r\nDataBaseFilePath=/srv/share/Data.mdb\r\nUserName=";
    // 2 << 20 is 2097152 bytes, twice the limit named in the row.
    if (kind == "large")
        content += QByteArray(2 << 20, 'x');
    content += "\r\n";
    // For the folder case the content goes into a file one level down. The mkpath below then
    // creates UserDefault.ini itself as a folder.
    const QString file = kind == "folder" ? SettingsFilePath() + "/inside" : SettingsFilePath();
    QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
    QVERIFY(writeBytes(file, content));
    if (kind == "unreadable") {
        // The right to write stays, so only the failed read can be what stops WriteIniValue from
        // replacing the content.
        QVERIFY(QFile::setPermissions(SettingsFilePath(), QFileDevice::WriteOwner));
        QFile probe(SettingsFilePath());
        if (probe.open(QIODevice::ReadOnly))
            QSKIP("this user reads files whatever their rights (root)");
    }
    QCOMPARE(ReadIniValue("UserName", "默认"), QStringLiteral("默认"));
    QVERIFY(!WriteIniValue("UserName", "张三"));
    // The right to read has to come back before fileBytes can compare the content.
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QCOMPARE(fileBytes(file), content);
    // Told once, not at every read.
    QCOMPARE(f.platform().messages().size(), 1);
    QVERIFY2(f.platform().messages()[0].contains(message), qPrintable(f.platform().messages()[0]));
}

void SettingsTest::killedWriteLeavesNothingBehind()
{
    ProgramFixture f;
    QVERIFY(WriteIniValue("DataBaseFilePath", "/srv/share/Data.mdb"));
    // What a write killed before it could put the file in place leaves beside it.
    const QString left = SettingsFilePath() + ".pellonar-tmp-abc123";
    QVERIFY(writeBytes(left, "[UserDefault]\r\nUserName=半"));
    QFile file(left);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // setFileTime needs an open file. The leftover is dated one hour back, so this test covers old
    // ones and says nothing about a temporary file made moments ago.
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    file.close();
    // An ordinary write does the cleaning up; no separate call is needed.
    QVERIFY(WriteIniValue("UserName", "张三"));
    QVERIFY(!QFile::exists(left));
    // Hidden files are listed too, so a temporary file left by this second write would also be
    // noticed.
    QCOMPARE(QDir(f.folder()).entryList({"UserDefault.ini*"}, QDir::Files | QDir::Hidden),
             QStringList{"UserDefault.ini"});
    QCOMPARE(ReadIniValue("DataBaseFilePath"), QStringLiteral("/srv/share/Data.mdb"));
    QCOMPARE(ReadIniValue("UserName"), QStringLiteral("张三"));
}

void SettingsTest::databaseBesideTheProgramWins()
{
    ProgramFixture f;
    const QString beside = f.createDatabase("Data.mdb");
    const QString other = f.createDatabase("other.mdb");
    QVERIFY(WriteIniValue("DataBaseFilePath", other));
    QCOMPARE(LocateDatabase(), beside);
    QCOMPARE(AttachmentPath, f.folder() + "Attachment/");
    QVERIFY(QFileInfo(AttachmentPath).isDir());
    // Finding the neighbour must not overwrite the stored path, which still names the other
    // database.
    QCOMPARE(ReadIniValue("DataBaseFilePath"), other);
    QVERIFY(f.platform().prompts.empty());
}

void SettingsTest::storedPathIsUsedWhenNothingIsBeside()
{
    ProgramFixture f;
    QVERIFY(QDir(f.folder()).mkdir("share"));
    // The file is in a subfolder, so it does not count as beside the program, and the attachment
    // folder follows the database instead of the executable.
    const QString stored = f.createDatabase("share/Data.mdb");
    QVERIFY(WriteIniValue("DataBaseFilePath", stored));
    QCOMPARE(LocateDatabase(), stored);
    QCOMPARE(AttachmentPath, f.folder() + "share/Attachment/");
    QVERIFY(QFileInfo(AttachmentPath).isDir());
    QVERIFY(f.platform().prompts.empty());
}

void SettingsTest::staleStoredPathAsksWithTheDefault()
{
    ProgramFixture f;
    // This file is never created, which makes the stored path stale.
    QVERIFY(WriteIniValue("DataBaseFilePath", f.path("gone.mdb")));
    const QString typed = f.createDatabase("typed.mdb");
    // The blanks must be trimmed before the path is tested, returned and stored.
    f.platform().inputAnswers.push_back("  " + typed + "  ");
    QCOMPARE(LocateDatabase(), typed);
    QCOMPARE(f.platform().prompts.size(), size_t(1));
    const auto &prompt = f.platform().prompts[0];
    QCOMPARE(prompt.text, kPrompt);
    // The prompt offers the built-in default, not the stale path from the settings.
    QCOMPARE(prompt.extra, QString::fromUtf8(kDefaultDatabaseCandidate));
    QVERIFY(prompt.title.startsWith("2006 版 "));
    QCOMPARE(ReadIniValue("DataBaseFilePath"), typed);
}

void SettingsTest::promptRepeatsUntilAnExistingFileIsNamed()
{
    ProgramFixture f;
    const QString real = f.createDatabase("real.mdb");
    // Two unusable answers come before the good one, so three prompts are expected. A wrong path
    // asks again, while an empty one ends the program.
    f.platform().inputAnswers.push_back(f.path("missing.mdb"));
    f.platform().inputAnswers.push_back(f.folder());  // a folder is not a file
    f.platform().inputAnswers.push_back(real);
    QCOMPARE(LocateDatabase(), real);
    const auto &prompts = f.platform().prompts;
    QCOMPARE(prompts.size(), size_t(3));
    QCOMPARE(prompts[1].extra, f.path("missing.mdb"));  // pre-filled with what was typed
    QCOMPARE(prompts[2].extra, f.folder());
    QVERIFY(!f.platform().endRequested);
}

void SettingsTest::emptyOrBlankAnswerEndsTheProgram_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QString>("answer");
    // Cancelling reaches the program as no value at all, clearing as an empty text; both must end
    // it the same way.
    QTest::newRow("cancelled") << true << QString();
    QTest::newRow("cleared") << false << QString();
    QTest::newRow("blanks only") << false << QString("    ");
}

void SettingsTest::emptyOrBlankAnswerEndsTheProgram()
{
    QFETCH(bool, cancel);
    QFETCH(QString, answer);
    ProgramFixture f;
    if (cancel)
        f.platform().inputAnswers.push_back(std::nullopt);
    else
        f.platform().inputAnswers.push_back(answer);
    QCOMPARE(LocateDatabase(), QString());
    QVERIFY(f.platform().endRequested);
    QCOMPARE(f.platform().messages(), QStringList());  // ends without a message
    // No path was accepted, so no settings file may appear.
    QVERIFY(!QFile::exists(SettingsFilePath()));
}

// The server keeps the attachments itself: nothing is made beside the program (for the
// installed package, no "/usr/bin/Attachment/").
void SettingsTest::databaseOnAServerMakesNoAttachmentFolder()
{
    ProgramFixture f;
    QVERIFY(WriteIniValue("DataBaseFilePath", "postgresql://server/pellonar"));
    // The address comes back as stored and without a prompt, although no such file exists on disk.
    // A plain path in that state would lead to the question.
    QCOMPARE(LocateDatabase(), QStringLiteral("postgresql://server/pellonar"));
    QVERIFY(AttachmentPath.isEmpty());
    QVERIFY(!QFileInfo::exists(f.folder() + "Attachment"));
    QVERIFY(f.platform().prompts.empty());
}

void SettingsTest::pathWithoutFolderGivesRelativeAttachmentFolder()
{
    ProgramFixture f;
    f.createDatabase("plain.mdb");
    const QString previous = QDir::currentPath();
    QDir::setCurrent(f.folder());
    f.platform().inputAnswers.push_back("plain.mdb");
    const QString found = LocateDatabase();
    // The current folder belongs to the whole process. It is put back before the comparisons
    // because a failed QCOMPARE returns at once and would leave the later tests in the wrong
    // folder.
    QDir::setCurrent(previous);
    QCOMPARE(found, QStringLiteral("plain.mdb"));
    QCOMPARE(AttachmentPath, QStringLiteral("Attachment/"));
    // The relative folder was created while the fixture's folder was current, so it is found
    // there.
    QVERIFY(QFileInfo(f.path("Attachment")).isDir());
}

PELLONAR_TEST(SettingsTest)
#include "SettingsTest.moc"
