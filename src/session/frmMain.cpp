#include "frmMain.h"

#include "Helpers.h"
#include "SharedState.h"
#include "uctlGrid.h"

#include <QTableView>

frmMain::frmMain(QWidget *parent) : QWidget(parent), m_dg(new uctlGrid(this))
{
    setObjectName(QStringLiteral("frmMain"));
    setAttribute(Qt::WA_DeleteOnClose);
    m_dg->setObjectName(QStringLiteral("dg"));
    m_dg->move(0, 0);
    m_dg->setIsDate(QStringLiteral("营业执照注册日期"));
    m_dg->setDataSource(ListDataSource);
    setWindowTitle(ListCaption);
    // The focus the window is given goes to its list, so the keys move through the rows at once.
    setFocusProxy(m_dg->grid());
    resize(TwipsToPixels(11400), TwipsToPixels(7800));
}

void frmMain::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    FitToParent(m_dg, 600, 600);
}
