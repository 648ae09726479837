/*
 * Takes one company through deletion and restoring and checks it in the database, in the lists on
 * screen and in the bytes of its attached files. The ID noted at the start ties the steps
 * together: it shows the record gone, then back, and finds its row in the reopened window. Helpers
 * look for windows, columns and rows by their text, because positions change as records come and
 * go. Answers for file choices and questions are queued before the click that uses them, and the
 * company is restored before its attachment.
 */
#include "TestMain.h"

#include "CompanyPanel.h"
#include "Journey.h"
#include "records/Recordset.h"
#include "records/clsCurrentDb.h"
#include "frmCompanyReg.h"
#include "frmHistory.h"
#include "mdiFrm.h"
#include "uctlGrid.h"
#include "usrBar.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTableView>
#include <QTest>

namespace {

// No active window gives an empty name, so the function can be polled while a window is still
// opening.
QString nameOf(QMdiSubWindow *child)
{
    return child ? child->widget()->objectName() : QString();
}

frmCompanyReg *openRegistration(Journey &j)
{
    j.press(Qt::Key_F2);
    if (!Journey::waitUntil([&] { return nameOf(j.activeChild()) == QLatin1String("frmCompanyReg"); }))
        return nullptr;
    Journey::settle();
    return qobject_cast<frmCompanyReg *>(j.activeChild()->widget());
}

// Gives the first row whose cell matches exactly, or -1 if either the column or the text is not
// there.
int rowOf(QTableView *grid, const QString &column, const QString &text)
{
    QAbstractItemModel *m = grid->model();
    for (int c = 0; c < m->columnCount(); ++c)
        if (m->headerData(c, Qt::Horizontal).toString() == column)
            for (int r = 0; r < m->rowCount(); ++r)
                if (m->index(r, c).data().toString() == text)
                    return r;
    return -1;
}

// The row of "操作记录" whose action and table read so, the newest such.
int historyRow(QTableView *grid, const QString &action, const QString &table)
{
    // The columns are found by their headers and the rows read from the top. The first match is
    // the newest only because the list puts new records first.
    QAbstractItemModel *m = grid->model();
    int actionAt = -1, tableAt = -1;
    for (int c = 0; c < m->columnCount(); ++c) {
        if (m->headerData(c, Qt::Horizontal).toString() == QStringLiteral("操作"))
            actionAt = c;
        if (m->headerData(c, Qt::Horizontal).toString() == QStringLiteral("表"))
            tableAt = c;
    }
    for (int r = 0; r < m->rowCount(); ++r)
        if (m->index(r, actionAt).data().toString() == action && m->index(r, tableAt).data().toString() == table)
            return r;
    return -1;
}

QStringList attachmentNames(frmCompanyReg *registration)
{
    auto *list = registration->panel()->findChild<QListWidget *>(QStringLiteral("lstAttachment"));
    QStringList names;
    for (int i = 0; i < list->count(); ++i)
        names << list->item(i)->text();
    return names;
}

// Runs a new query on each call, so it can be polled until a deletion has reached the database.
bool companyExists(qint64 id)
{
    return CurrentDb()
               .OpenRecordset(QStringLiteral("Select * From 基本情况表 Where ID = ?"), QVariantList{QVariant(id)})
               ->RecordCount()
        == 1;
}

// Can be called repeatedly, as mkpath also succeeds on a folder that exists. The file is closed
// when the function returns, so its content is written out before the program imports it.
QString writeFile(Journey &j, const QString &name, const QByteArray &content)
{
    QDir().mkpath(j.program().path(QStringLiteral("picked")));
    QFile file(j.program().path(QStringLiteral("picked/") + name));
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
    return file.fileName();
}

// An unreadable file gives empty bytes, which then fail the comparison with the expected content.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
}  // namespace

// A super administrator deletes an attachment and then its company in 企业登记, and brings
// both back from "操作记录" in the system menu; the attachments open again.
class HistoryJourney : public QObject
{
    Q_OBJECT
private slots:
    void deletedCompanyComesBackWithItsAttachments();
};

void HistoryJourney::deletedCompanyComesBackWithItsAttachments()
{
    Journey j;
    QVERIFY(j.logIn());
    frmCompanyReg *registration = openRegistration(j);
    QVERIFY(registration);
    j.clickRow(registration->grid(), 0);
    const qint64 id = registration->panel()->CompanyID;
    // Makes sure that a stored company is loaded before its ID is used to follow it.
    QVERIFY(id > 0);

    // Two attachments; the first is deleted again (its file goes into 已删除).
    j.platform().fileAnswers = {writeFile(j, QStringLiteral("图纸.pdf"), "PDF-1"),
                                writeFile(j, QStringLiteral("检验报告.doc"), "DOC-2")};
    auto *importButton = registration->panel()->findChild<QPushButton *>(QStringLiteral("IsBAttachment"));
    // Each click takes one of the two queued files, in their order.
    j.click(importButton);
    j.click(importButton);
    QVERIFY(Journey::waitUntil([&] { return attachmentNames(registration).size() == 2; }));
    auto *attachments = registration->panel()->findChild<QListWidget *>(QStringLiteral("lstAttachment"));
    // Selects the drawing by its name and not by its place in the list, so the delete button acts
    // on that file.
    j.click(attachments->viewport(),
            attachments->visualItemRect(attachments->findItems(QStringLiteral("图纸.pdf"), Qt::MatchExactly).first())
                .center());
    j.platform().messageAnswers = {6};
    j.click(registration->panel()->findChild<QPushButton *>(QStringLiteral("IsBDel")));
    QVERIFY(Journey::waitUntil(
        [&] { return attachmentNames(registration) == QStringList{QStringLiteral("检验报告.doc")}; }));

    int asked = j.promptCount();
    j.platform().messageAnswers = {6};
    j.click(registration->toolbar()->button(QStringLiteral("IsBDelData")));
    QVERIFY(Journey::waitUntil([&] { return !companyExists(id); }));
    QCOMPARE(j.messagesSince(asked).size(), 1);  // the question alone
    QVERIFY(j.closeByTitleBar(j.activeChild()));

    j.chooseMenu({QStringLiteral("系统(&F)"), QStringLiteral("操作记录(&H)")});
    QVERIFY(Journey::waitUntil([&] { return nameOf(j.activeChild()) == QLatin1String("frmHistory"); }));
    auto *history = qobject_cast<frmHistory *>(j.activeChild()->widget());
    QTableView *grid = history->grid()->grid();
    QVERIFY(Journey::waitUntil(
        [&] { return historyRow(grid, QStringLiteral("删除"), QStringLiteral("基本情况表")) >= 0; }));
    Journey::settle();
    j.picture(QStringLiteral("history"));
    // The result is a text that is empty when nothing is found, so a failure prints what was
    // wrong.
    QVERIFY2(j.unusable(j.activeChild(), grid).isEmpty(), qPrintable(j.unusable(j.activeChild(), grid)));
    // The keys move through the records at once, without a click into the list first.
    const int rowBefore = grid->currentIndex().row();
    j.press(Qt::Key_Down);
    QVERIFY(Journey::waitUntil([&] { return grid->currentIndex().row() == rowBefore + 1; }));
    auto *restore = history->findChild<QPushButton *>(QStringLiteral("IsBRestore"));
    for (const QString &table : {QStringLiteral("基本情况表"), QStringLiteral("tblAttaachment")}) {
        // Looked up anew in each round: a restore adds a record at the top, so a deletion that
        // stood in row 1 is then in row 2.
        j.clickRow(grid, historyRow(grid, QStringLiteral("删除"), table));
        asked = j.promptCount();
        j.platform().messageAnswers = {6};
        j.click(restore);
        // Two messages are expected, the question and then the report, and the last of them must
        // be the report of success.
        QVERIFY(Journey::waitUntil([&] { return j.promptCount() == asked + 2; }));
        QCOMPARE(j.messagesSince(asked).last(), QStringLiteral("已恢复。"));
        // The restore is itself recorded, and as the newest record it has to stand in row 0.
        QVERIFY(Journey::waitUntil([&] { return historyRow(grid, QStringLiteral("恢复"), table) == 0; }));
    }
    QVERIFY(companyExists(id));
    Journey::settle();
    j.picture(QStringLiteral("restored"));
    QVERIFY(j.closeByTitleBar(j.activeChild()));

    // The company is listed again with both attachments, and each opens.
    registration = openRegistration(j);
    QVERIFY(registration);
    // Searched by ID, since the restored company need not stand in the row it had before.
    const int row = rowOf(registration->grid(), QStringLiteral("ID"), QString::number(id));
    QVERIFY(row >= 0);
    j.clickRow(registration->grid(), row);
    // The panel must have moved to this company first, or the attachments read below could be
    // those of another record.
    QVERIFY(Journey::waitUntil([&] { return registration->panel()->CompanyID == id; }));
    attachments = registration->panel()->findChild<QListWidget *>(QStringLiteral("lstAttachment"));
    QCOMPARE(attachmentNames(registration).size(), 2);
    j.picture(QStringLiteral("registration"));
    for (const auto &[name, content] : {std::pair<QString, QByteArray>{QStringLiteral("图纸.pdf"), "PDF-1"},
                                        std::pair<QString, QByteArray>{QStringLiteral("检验报告.doc"), "DOC-2"}}) {
        const QList<QListWidgetItem *> items = attachments->findItems(name, Qt::MatchExactly);
        QVERIFY2(items.size() == 1, qPrintable(name));
        // Counted before the double click, so that the last opened document is known to come from
        // this click.
        const int opened = j.platform().openedDocuments.size();
        j.doubleClick(attachments->viewport(), attachments->visualItemRect(items.first()).center());
        QVERIFY(Journey::waitUntil([&] { return j.platform().openedDocuments.size() == opened + 1; }));
        // Comparing the bytes shows that each name leads to its own file again: the drawing must
        // give PDF-1 and the report DOC-2.
        QCOMPARE(contentOf(j.platform().openedDocuments.last()), content);
    }
}

PELLONAR_TEST(HistoryJourney)
#include "HistoryJourney.moc"
