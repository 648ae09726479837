/*
 * Sets up a registration window the way a user meets it and offers the clicks, typing and queries
 * the tests share. The constructor creates the database, logs in and adds companies before it
 * makes the window, since the window reads them as it opens. Input goes to the widgets as mouse
 * and key events, except in fillRequired, and results are read back from the widgets or with fresh
 * queries.
 */
#pragma once

#include "Companies.h"
#include "CompanyPanel.h"
#include "Fixtures.h"
#include "records/Recordset.h"
#include "UsrText.h"
#include "records/clsCurrentDb.h"
#include "frmCompanyReg.h"
#include "usrBar.h"
#include "usrCombo.h"

#include <QApplication>
#include <QDateEdit>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>

// A registration window in a frame, on a database with the standard companies.
struct RegistrationFixture {
    // Declared first so that it is destroyed last: the frame and the windows in it go while the
    // database and platform still exist.
    ProgramFixture program;
    QMainWindow frame;
    QMdiArea *area = new QMdiArea;
    // Closing the subwindow deletes this window, and the pointer then turns null instead of
    // dangling.
    QPointer<frmCompanyReg> window;

    // What the window showed as it opened, before the event loop had a turn.
    int rowsAtOpening = 0;
    QString companyAtOpening;

    // By default the standard companies are present; moreCompanies adds numbered ones to them, or
    // stands alone when withCompanies is false.
    explicit RegistrationFixture(bool withCompanies = true, int level = 2, int moreCompanies = 0)
    {
        program.createDatabase();
        program.logInAs("admin", level);
        if (withCompanies)
            addCompanies(standardCompanies());
        if (moreCompanies > 0)
            addNumberedCompanies(moreCompanies);
        frame.setCentralWidget(area);
        frame.resize(1400, 900);
        frame.show();
        window = new frmCompanyReg;
        // Read straight after construction, before the window is shown, so that work left to the
        // event loop would be missed here.
        rowsAtOpening = window->grid()->model()->rowCount();
        companyAtOpening = text("UsrApplyCompany")->Text();
        QMdiSubWindow *sub = area->addSubWindow(window);
        sub->setAttribute(Qt::WA_DeleteOnClose);
        sub->resize(1300, 850);
        sub->show();
        QApplication::setActiveWindow(&frame);
        // Only warns, so tests that need no focus can still run; those that follow the focus may
        // fail afterwards.
        if (!QTest::qWaitForWindowActive(&frame))
            qWarning("the frame did not become active");
    }
    CompanyPanel *panel() { return window->panel(); }
    UsrText *text(const QString &name) { return panel()->findChild<UsrText *>(name); }
    QPlainTextEdit *memo(const QString &name) { return panel()->findChild<QPlainTextEdit *>(name); }
    void click(const char *name) { QTest::mouseClick(window->toolbar()->button(name), Qt::LeftButton); }
    // The click goes to the cell's place in the viewport, so the row has to be scrolled into view.
    void selectRow(int row)
    {
        QTableView *dg = window->grid();
        QTest::mouseClick(dg->viewport(), Qt::LeftButton, {}, dg->visualRect(dg->model()->index(row, 2)).center());
    }
    // Clicks into a text field, selects what it holds and types over it.
    void type(const QString &input, const QString &text)
    {
        QWidget *box = panel()->findChild<QWidget *>(input);
        // UsrText wraps the actual edit box, which is the widget that must receive the click and
        // the keys.
        if (auto *field = qobject_cast<UsrText *>(box))
            box = field->textBox();
        QTest::mouseClick(box, Qt::LeftButton);
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        enterText(box, text);
    }
    // Presses Tab until the grid has the focus (as a user tabs into it).
    bool tabIntoGrid()
    {
        // The limit of 80 ends the loop when the grid cannot be reached, and the result is then
        // false. Without a focused widget the key goes to the window.
        for (int i = 0; i < 80 && !window->grid()->hasFocus(); ++i)
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window.data(), Qt::Key_Tab);
        return window->grid()->hasFocus();
    }
    // Gives -1 when no row is current.
    int currentGridRow() { return window->grid()->selectionModel()->currentIndex().row(); }
    // Sets the fields directly, without key events, and does not save; the caller clicks IsBSave.
    void fillRequired(const QString &name)
    {
        text("UsrApplyCompany")->setText(name);
        text("UsrManger")->setText("张三");
        text("UsrContacter")->setText("李四");
        text("UsrTel")->setText("0351-1234567");
        memo("txtProduct")->setPlainText("矿用隔爆型电动机");
    }
    RecordsetPtr row(const QString &name)
    {
        return CurrentDb().OpenRecordset("Select * From 基本情况表 Where 申请单位名称 = ?", {name});
    }
    int companies() { return CurrentDb().OpenRecordset("Select * From 基本情况表")->RecordCount(); }
    QStringList messages() { return program.platform().messages(); }
};
