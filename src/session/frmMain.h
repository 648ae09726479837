#pragma once

#include <QWidget>

class uctlGrid;

// A list window: one query in a query grid. It takes its query and caption from
// ListDataSource and ListCaption when it loads, so each list window keeps its own.
class frmMain : public QWidget
{
    Q_OBJECT
public:
    explicit frmMain(QWidget *parent = nullptr);
    uctlGrid *grid() const { return m_dg; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    uctlGrid *m_dg;
};
