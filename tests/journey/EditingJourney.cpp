#include "TestMain.h"

#include "CompanyPanel.h"
#include "Journey.h"
#include "UsrText.h"
#include "frmEdit.h"
#include "mdiFrm.h"
#include "usrBar.h"

#include <QApplication>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTableView>
#include <QTest>

namespace {
frmEdit *shownEditor()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *e = qobject_cast<frmEdit *>(w); e && e->isVisible())
            return e;
    return nullptr;
}

// The company list of the search menu, with the keyboard in its grid.
QTableView *openCompanyList(Journey &j)
{
    const int before = j.children().size();
    j.chooseMenu({QStringLiteral("数据查找(&F)"), QStringLiteral("企业登记(&C)")});
    if (!Journey::waitUntil([&] { return j.children().size() == before + 1; }))
        return nullptr;
    Journey::settle();
    return j.activeChild()->widget()->findChild<QTableView *>();
}

frmEdit *openEditorOn(Journey &j, QTableView *list, int row)
{
    j.doubleClickRow(list, row);
    frmEdit *editor = nullptr;
    Journey::waitUntil([&] { return (editor = shownEditor()) != nullptr; });
    // Until the window manager has framed and placed it.
    Journey::waitUntil([&] { return editor && editor->frameGeometry() != editor->geometry(); });
    Journey::settle(300);
    return editor;
}
}  // namespace

// Windows opened and closed through a working day come back as they were left.
class EditingJourney : public QObject
{
    Q_OBJECT
private slots:
    void recordEditorKeepsItsOuterGeometry();
};

void EditingJourney::recordEditorKeepsItsOuterGeometry()
{
    Journey j;
    QVERIFY(j.logIn());
    QTableView *list = openCompanyList(j);
    QVERIFY(list);
    j.clickRow(list, 0);
    QRect first;
    for (int opening = 1; opening <= 20; ++opening) {
        frmEdit *editor = openEditorOn(j, list, opening % 3);
        QVERIFY2(editor, qPrintable(QString::number(opening)));
        const QRect outer = editor->frameGeometry();
        if (opening == 1)
            first = outer;
        QVERIFY2(outer == first, qPrintable(QStringLiteral("opening %1: %2,%3 %4x%5, first %6,%7 %8x%9")
                                                .arg(opening).arg(outer.x()).arg(outer.y()).arg(outer.width())
                                                .arg(outer.height()).arg(first.x()).arg(first.y())
                                                .arg(first.width()).arg(first.height())));
        QVERIFY(QRect(QPoint(0, 0), QSize(1280, 1024)).contains(outer));
        j.click(editor->toolbar()->button(QStringLiteral("IsBClose")));
        QVERIFY(Journey::waitUntil([] { return shownEditor() == nullptr; }));
        Journey::settle();
    }
}

PELLONAR_TEST(EditingJourney)
#include "EditingJourney.moc"
