#pragma once

#include "GridQuery.h"

#include <QWidget>

#include <functional>

class QAction;
class QComboBox;
class QDateEdit;
class QLabel;
class QMenu;
class QPushButton;
class QRadioButton;
class QTableView;
class RecordsetModel;

// The list control: a grid over the result of one query with a search bar above it for
// finding, filtering, excluding, limiting to a date range and sorting. A double-click on a
// company opens the company record editor.
class uctlGrid : public QWidget
{
    Q_OBJECT
public:
    explicit uctlGrid(QWidget *parent = nullptr, GridQuery::Clock clock = {});
    ~uctlGrid() override;

    QString DataSource() const { return m_query.DataSource(); }
    // Stores the query and loads it at once.
    void setDataSource(const QString &query);
    QString IsDate() const { return m_query.IsDate(); }
    void setIsDate(const QString &column) { m_query.setIsDate(column); }

    GridQuery &query() { return m_query; }
    QTableView *grid() const { return m_dg; }
    // Whether the list follows the database (the pop-up menu's 自动刷新).
    bool isFollowing() const { return m_following; }

    // What a double-click on a company does; the company register installs it. It returns
    // false when the company is no longer stored.
    static void SetCompanyEditorOpener(std::function<bool()> opener);

signals:
    // 自动刷新 switched on or off by the user (or restored with the window's layout), so that
    // the window's other lists follow or stand still with this one.
    void followingChanged(bool on);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildSearchBar();
    void buildGrid();
    void buildMenu();
    void reload();
    void showReloadedList();
    void showCurrentList();
    // The count label: the rows read so far while the list loads, then the count.
    void showCount();
    void followLoading();
    void readRestOfList();
    void findNext();
    void findPrevious();
    void filter(bool exclude);
    void sort(GridQuery::SortOrder order);
    void returnToList();
    // How one filter narrowed the list, in words: 申请单位名称含“煤矿”.
    QString filterStep(bool exclude, const QString &column, const QString &text) const;
    void describeList();
    void fillSearchBarFromCurrentCell();
    void openCompanyOfCurrentRow();
    void remember(QComboBox *box);
    void setFollowing(bool on);
    bool showsCompanies() const;
    bool isListed(int column) const;

    GridQuery m_query;
    RecordsetModel *m_model;
    QComboBox *m_combo1;
    QComboBox *m_usrText1;
    QComboBox *m_usrText2;
    QDateEdit *m_dpkStart;
    QDateEdit *m_dpkEnd;
    QRadioButton *m_optCurrent;
    QRadioButton *m_optAll;
    QLabel *m_lblCount;
    QTableView *m_dg;
    QMenu *m_menu;
    QAction *m_autoRefresh = nullptr;
    bool m_following = true;
    bool m_followingRestored = false;
    QList<QMetaObject::Connection> m_loadConnections;
    bool m_loadedWhileHidden = false;
    QStringList m_filterSteps;  // the filters since the whole list, in words
    QString m_dateStep;
    QString m_sortStep;  // DataSource was loaded since the grid was last shown
};
