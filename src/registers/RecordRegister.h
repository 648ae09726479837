#pragma once

#include "records/Recordset.h"

#include <QWidget>

class EditGuard;
class QTableView;
class RecordsetModel;
class usrBar;

// The common steps of the appeals and expert registers: a grid over every record of one
// table, fields showing the record last clicked, and the record toolbar to add, save and
// delete. A window of this kind supplies its fields and how they map to the columns.
class RecordRegister : public QWidget
{
    Q_OBJECT
public:
    // `nameField` names a record when deleting it, after `deleteLabel`.
    RecordRegister(const QString &query, const QString &nameField, const QString &deleteLabel,
                   QWidget *parent = nullptr);

    QTableView *grid() const { return m_dg; }
    usrBar *toolbar() const { return m_toolbar; }
    RecordsetPtr records() const { return m_records; }
    bool IsAdding() const { return m_adding; }

protected:
    // Opens the record set, binds the grid and shows the first record. The window calls it
    // once its fields exist.
    void Load(const QRect &gridPlace, const QPoint &toolbarPlace);

    virtual void showRecord(const Recordset &record) = 0;
    virtual void writeRecord(Recordset &record) = 0;
    virtual void clearFields() = 0;
    // The field a new record is begun in.
    virtual QWidget *firstField() const = 0;

    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void showCurrent();
    void save();
    void deleteCurrent();
    bool hasCurrentRecord() const;

    QString m_query;
    QString m_nameField;
    QString m_deleteLabel;
    RecordsetPtr m_records;
    RecordsetModel *m_model;
    QTableView *m_dg;
    usrBar *m_toolbar;
    EditGuard *m_guard = nullptr;
    bool m_adding = false;
    bool m_loaded = false;
    bool m_layoutRestored = false;
};
