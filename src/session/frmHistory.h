#pragma once

#include <QWidget>

class QPushButton;
class uctlGrid;

// "操作记录": the whole history of changes in a query grid (search, filter, date range, sort,
// export as every list), newest first, for super administrators; a deleted row chosen in it
// can be restored under its old key.
class frmHistory : public QWidget
{
    Q_OBJECT
public:
    explicit frmHistory(QWidget *parent = nullptr);
    ~frmHistory() override;
    uctlGrid *grid() const { return m_dg; }

    // The list's query: every record but the stored values, newest first.
    static QString ListQuery();

    // Restores the row whose deletion is the chosen record, after asking (super administrators
    // only; anyone else is told).
    void RestoreClicked();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // The chosen record's key and action; false when no record is chosen.
    bool chosenRecord(qint64 *id, QString *action, QString *description) const;
    // Each short column as wide as what it holds, the description of the change over the rest.
    void layOutColumns();

    uctlGrid *m_dg;
    QPushButton *m_restore;
};
