/*
 * Checks that open record sets of one session take up what is written elsewhere when FollowChanges
 * is called. The usual course is to open a list in the session here, write through the session
 * there, and then call followUntil, which follows again and again until the list shows the change.
 * What must not change, such as the current row or a row being edited, is checked only after that
 * wait has succeeded.
 */
#include "TestMain.h"

#include "DataFixture.h"
#include "engines/DbError.h"
#include "engines/SqliteEngine.h"
#include "queries/CompanyQueries.h"
#include "queries/HistoryQueries.h"
#include "queries/PlaceQueries.h"
#include "records/Recordset.h"
#include "records/clsCurrentDb.h"

#include <QDeadlineTimer>
#include <QTest>

#include <memory>

namespace {

const QString kName = QStringLiteral("申请单位名称");

// Two sessions on one database, as two workstations: `here` shows, `there` writes.
struct TwoSessions {
    // Declared before the sessions and so destroyed after them.
    DataFixture files;
    QString location;
    std::unique_ptr<clsCurrentDb> here;
    std::unique_ptr<clsCurrentDb> there;

    TwoSessions()
    {
        location = files.createDatabase();
        here = connect(location);
        there = connect(location);
        here->FollowChanges();  // where the history stands
    }

    static std::unique_ptr<clsCurrentDb> connect(const QString &location)
    {
        auto db = ConnectSession(location);
        if (db->ChecksLogins())
            db->ConnectAs(QString(), QString());
        return db;
    }

    // The session is a parameter, so a test can choose which of the two workstations makes the
    // insert. The returned key is what thereCompany needs to open the row again.
    qint64 addCompany(clsCurrentDb &db, const QString &name, int state = 0)
    {
        RecordsetPtr rs = db.OpenRecordset(CompanyQueries::all());
        rs->AddNew();
        rs->Collect(kName, name);
        rs->Collect(QStringLiteral("CurrentSate"), state);
        rs->Update();
        return rs->Fields(QStringLiteral("ID")).toLongLong();
    }

    // The second workstation's record set on the company `key`.
    RecordsetPtr thereCompany(qint64 key) { return there->OpenRecordset(CompanyQueries::withId(key)); }

    // Follows the database until `shown` holds (the server's notice may take a moment, far
    // longer on a loaded machine), for at most a minute.
    template <typename Condition> bool followUntil(Condition shown)
    {
        // The limit is in milliseconds. It is looked at after the condition, so a change that
        // arrives with the last follow still counts.
        const QDeadlineTimer patience(60000);
        while (true) {
            here->FollowChanges();
            if (shown())
                return true;
            if (patience.hasExpired())
                return false;
            // Unlike a plain sleep, qWait keeps the event loop running between two attempts.
            QTest::qWait(50);
        }
    }
};

// Reads by position through ValueAt and never moves the current row, which the tests check right
// after calling it.
QStringList namesShown(const Recordset &rs)
{
    QStringList names;
    for (int p = 0; p < rs.AvailableCount(); ++p)
        names << rs.ValueAt(p, rs.FieldIndex(kName)).toString();
    return names;
}

}  // namespace

class FollowTest : public QObject
{
    Q_OBJECT
private slots:
    void anotherSessionsChangeInsertAndDeleteShowWithTheCurrentRowKept()
    {
        TwoSessions s;
        const qint64 a = s.addCompany(*s.here, QStringLiteral("甲厂"));
        const qint64 b = s.addCompany(*s.here, QStringLiteral("乙厂"));
        s.addCompany(*s.here, QStringLiteral("丙厂"));
        RecordsetPtr list = s.here->OpenRecordset(CompanyQueries::all());
        // The current row is neither the first nor the last, so a reload that went back to the
        // start would be noticed.
        list->Move(1);  // 乙厂

        RecordsetPtr changed = s.thereCompany(a);
        changed->Collect(kName, QStringLiteral("甲厂(新名)"));
        changed->Update();
        QVERIFY(s.followUntil([&] { return namesShown(*list).first() == QStringLiteral("甲厂(新名)"); }));
        QCOMPARE(list->Fields(kName).toString(), QStringLiteral("乙厂"));

        s.addCompany(*s.there, QStringLiteral("丁厂"));
        QVERIFY(s.followUntil([&] { return namesShown(*list).contains(QStringLiteral("丁厂")); }));
        QCOMPARE(list->Fields(kName).toString(), QStringLiteral("乙厂"));

        // The current row deleted elsewhere: the next one becomes current.
        s.thereCompany(b)->Delete();
        QVERIFY(s.followUntil([&] { return !namesShown(*list).contains(QStringLiteral("乙厂")); }));
        // The new company stands at the end and the others kept their order, so the deletion took
        // out just the one row.
        QCOMPARE(namesShown(*list),
                 (QStringList{QStringLiteral("甲厂(新名)"), QStringLiteral("丙厂"), QStringLiteral("丁厂")}));
        QCOMPARE(list->Fields(kName).toString(), QStringLiteral("丙厂"));
    }

    // Another workstation holds the file locked just after its change: following gives up at
    // once instead of waiting out the lock, and shows the change once the lock is gone.
    void aLockHeldElsewhereNeitherHoldsFollowingNorLosesTheChange()
    {
        if (DataFixture::serverEngine())
            QSKIP("a server's reads do not wait for its writers");
        TwoSessions s;
        const qint64 a = s.addCompany(*s.here, QStringLiteral("甲厂"));
        RecordsetPtr list = s.here->OpenRecordset(CompanyQueries::all());
        RecordsetPtr changed = s.thereCompany(a);
        changed->Collect(kName, QStringLiteral("甲厂(新名)"));
        changed->Update();
        // A third connection, apart from both sessions, so the lock belongs to neither the reader
        // nor the writer.
        SqliteEngine locker;
        locker.open(s.location);
        locker.execute(QStringLiteral("BEGIN EXCLUSIVE"), {});
        s.here->FollowChanges();  // gives up on the lock, no failure
        // The old name is still shown, which proves that this call did not get at the change.
        QCOMPARE(namesShown(*list).first(), QStringLiteral("甲厂"));
        locker.execute(QStringLiteral("ROLLBACK"), {});
        // The change was saved before the lock, and nothing is written after it. A follow that
        // gave up must therefore not count the change as seen, or this wait would run out.
        QVERIFY(s.followUntil([&] { return namesShown(*list).first() == QStringLiteral("甲厂(新名)"); }));
    }

    void aRowLeavesAndEntersTheQueryItBelongsTo()
    {
        TwoSessions s;
        const qint64 waiting = s.addCompany(*s.here, QStringLiteral("甲厂"), 0);
        const qint64 passed = s.addCompany(*s.here, QStringLiteral("乙厂"), 1);
        RecordsetPtr list = s.here->OpenRecordset(CompanyQueries::waitingAt(0));
        QCOMPARE(namesShown(*list), QStringList{QStringLiteral("甲厂")});

        // The two companies trade states, so one row has to leave the list and another, not in it
        // when it was opened, has to enter. Comparing the whole list covers both at once.
        RecordsetPtr moved = s.thereCompany(waiting);
        moved->Collect(QStringLiteral("CurrentSate"), 1);
        moved->Update();
        RecordsetPtr back = s.thereCompany(passed);
        back->Collect(QStringLiteral("CurrentSate"), 0);
        back->Update();
        QVERIFY(s.followUntil([&] { return namesShown(*list) == QStringList{QStringLiteral("乙厂")}; }));
    }

    void aRowBeingEditedIsNotReplacedAndItsSaveIsAConflict()
    {
        TwoSessions s;
        const qint64 a = s.addCompany(*s.here, QStringLiteral("甲厂"));
        const qint64 b = s.addCompany(*s.here, QStringLiteral("乙厂"));
        RecordsetPtr list = s.here->OpenRecordset(CompanyQueries::all());
        // Collect without Update leaves the first row in the middle of an edit, and it stays so
        // until the Update in the try block.
        list->Collect(kName, QStringLiteral("甲厂(本机)"));

        RecordsetPtr there = s.thereCompany(a);
        there->Collect(kName, QStringLiteral("甲厂(别处)"));
        there->Update();
        RecordsetPtr other = s.thereCompany(b);
        other->Collect(kName, QStringLiteral("乙厂(别处)"));
        other->Update();
        // This change was saved after the one to 甲厂, so its arrival is the sign that following has
        // been at work before the edited row is checked.
        QVERIFY(s.followUntil([&] { return namesShown(*list).contains(QStringLiteral("乙厂(别处)")); }));
        QCOMPARE(list->Fields(kName).toString(), QStringLiteral("甲厂(本机)"));
        // The row was read before the other session saved it, so the save must be refused as a
        // conflict and not replace 甲厂(别处).
        try {
            list->Update();
            QFAIL("the change made elsewhere was overwritten");
        } catch (const DbError &error) {
            QCOMPARE(error.kind(), DbError::Kind::Conflict);
        }
    }

    void aHeldRowStaysAsReadUntilReleased()
    {
        TwoSessions s;
        const qint64 a = s.addCompany(*s.here, QStringLiteral("甲厂"));
        RecordsetPtr editor = s.here->OpenRecordset(CompanyQueries::withId(a));
        // No edit is begun here; the hold alone has to keep the row as it was read.
        editor->HoldCurrentRow(true);
        RecordsetPtr there = s.thereCompany(a);
        there->Collect(kName, QStringLiteral("甲厂(别处)"));
        there->Update();
        RecordsetPtr watcher = s.here->OpenRecordset(CompanyQueries::withId(a));
        QVERIFY(s.followUntil([&] { return watcher->Fields(kName).toString() == QStringLiteral("甲厂(别处)"); }));
        QCOMPARE(editor->Fields(kName).toString(), QStringLiteral("甲厂"));
        // Releasing brings the row up to date by itself: there is no FollowChanges between this
        // line and the check after it.
        editor->HoldCurrentRow(false);
        QCOMPARE(editor->Fields(kName).toString(), QStringLiteral("甲厂(别处)"));
    }

    void aWriteOfThisProgramShowsInItsOtherRecordSets()
    {
        TwoSessions s;
        s.addCompany(*s.here, QStringLiteral("甲厂"));
        RecordsetPtr list = s.here->OpenRecordset(CompanyQueries::all());
        // addCompany opens a record set of its own, so the list has to learn of the row although
        // both belong to the same session.
        s.addCompany(*s.here, QStringLiteral("乙厂"));
        QVERIFY(s.followUntil([&] { return list->AvailableCount() == 2; }));
    }

    void aChangeTheHistoryDoesNotNameRunsTheQueryAgain()
    {
        TwoSessions s;
        RecordsetPtr places = s.here->OpenRecordset(PlaceQueries::forGrid());
        const int before = places->RecordCount();
        // The insert goes straight to the table as a statement, not through a record set, so the
        // list can gain the row only by being read again.
        s.there->Execute(QStringLiteral("Insert Into tblCity (City) Values (?)"), {QStringLiteral("新城")});
        QVERIFY(s.followUntil([&] { return places->AvailableCount() == before + 1; }));
    }

    void aNewRowTakesItsPlaceInTheQueryOrder()
    {
        TwoSessions s;
        s.addCompany(*s.here, QStringLiteral("甲厂"));
        s.addCompany(*s.here, QStringLiteral("乙厂"));
        RecordsetPtr history = s.here->OpenRecordset(HistoryQueries::listing());  // newest first
        // Two inserts made two entries, so the oldest is at position 1. The third insert puts its
        // entry on top and pushes the current row to position 2, counted from 0.
        history->MoveLast();
        const QVariant oldest = history->Fields(QStringLiteral("ID"));
        s.addCompany(*s.there, QStringLiteral("丙厂"));
        QVERIFY(s.followUntil([&] { return history->AvailableCount() == 3; }));
        QVERIFY(history->ValueAt(0, history->FieldIndex(QStringLiteral("ID"))).toLongLong()
                > history->ValueAt(1, history->FieldIndex(QStringLiteral("ID"))).toLongLong());
        QCOMPARE(history->Fields(QStringLiteral("ID")), oldest);
        QCOMPARE(history->AbsolutePosition(), 2);
    }

    void aListNotFollowingStaysAsRead()
    {
        TwoSessions s;
        s.addCompany(*s.here, QStringLiteral("甲厂"));
        RecordsetPtr still = s.here->OpenRecordset(CompanyQueries::all());
        still->SetFollowing(false);
        RecordsetPtr following = s.here->OpenRecordset(CompanyQueries::all());
        s.addCompany(*s.there, QStringLiteral("乙厂"));
        // The second list does follow, so its new row shows that the insert has arrived; only then
        // does the unchanged count of the first list mean anything.
        QVERIFY(s.followUntil([&] { return following->AvailableCount() == 2; }));
        QCOMPARE(still->AvailableCount(), 1);
    }
};

PELLONAR_TEST_ON_BOTH_ENGINES(FollowTest)
#include "FollowTest.moc"
