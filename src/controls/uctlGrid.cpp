/*
 * Puts a search bar, a table and a context menu around a GridQuery and keeps them in step with its
 * recordset. Buttons, menu entries and keys have GridQuery open a list, showCurrentList hands the
 * recordset to the model, and followLoading ties the count label to its signals. Rows still
 * loading are read to the end before a find, filter or sort. Filter, date and sort steps are also
 * kept as readable text for printouts. The list is read by setDataSource and on showing, with a
 * flag that spares reading it twice.
 */
#include "uctlGrid.h"

#include "DateBox.h"
#include "engines/DbError.h"
#include "schema/Schema.h"
#include "Helpers.h"
#include "ListOutputMenu.h"
#include "ListPrinter.h"
#include "RecordsetModel.h"
#include "SharedState.h"
#include "WindowLayout.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QTableView>

namespace {
std::function<bool()> &companyEditorOpener()
{
    // A local static is built on first use, so the one opener is shared by all grids and can be
    // set before any exists.
    static std::function<bool()> opener;
    return opener;
}
}  // namespace

void uctlGrid::SetCompanyEditorOpener(std::function<bool()> opener)
{
    companyEditorOpener() = std::move(opener);
}

uctlGrid::uctlGrid(QWidget *parent, GridQuery::Clock clock)
    : QWidget(parent), m_query(std::move(clock)), m_model(new RecordsetModel(this))
{
    setObjectName(QStringLiteral("uctlGrid"));
    // The control paints its own background: whatever lies behind it (the input area of a
    // department window in its list views) does not show through the search bar.
    setAutoFillBackground(true);
    // The order matters: buildMenu passes the table made in buildGrid on to ListOutputMenu.
    buildSearchBar();
    buildGrid();
    buildMenu();
    // Ctrl+F, as in other programs: to the find box, its text selected to be typed over.
    auto *find = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this);
    // The shortcut answers only while the focus is in this widget or its children, so two grids in
    // one window do not compete for it.
    find->setContext(Qt::WidgetWithChildrenShortcut);
    connect(find, &QShortcut::activated, this, [this] {
        m_usrText1->setFocus(Qt::ShortcutFocusReason);
        m_usrText1->lineEdit()->selectAll();
    });
    setMinimumWidth(TwipsToPixels(8670));
    resize(TwipsToPixels(10575), TwipsToPixels(6075));
}

uctlGrid::~uctlGrid()
{
    // The model lets go of the recordset before it is closed, so the table does not read from a
    // closed one.
    if (!CurrentUserName.isEmpty() && m_query.rsGrid()) {
        m_model->setRecordset(nullptr);
        m_query.rsGrid()->Close();
    }
}

void uctlGrid::buildSearchBar()
{
    // The children are placed by fixed rectangles in twips, without a layout. resizeEvent later
    // moves just the table, so the search bar keeps its place at any window size.
    auto label = [this](int index, const QString &text, QRect place) {
        auto *l = new QLabel(text, this);
        l->setObjectName(QStringLiteral("lbl(%1)").arg(index));
        l->setGeometry(place);
    };
    auto combo = [this](const QString &name, QRect place) {
        auto *c = new QComboBox(this);
        c->setObjectName(name);
        c->setEditable(true);
        // Enter would otherwise add the text to the box by itself; remember() does that here,
        // without duplicates.
        c->setInsertPolicy(QComboBox::NoInsert);
        c->setGeometry(place);
        return c;
    };
    auto button = [this](const QString &name, const QString &caption, QRect place) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(name);
        b->setGeometry(place);
        return b;
    };

    label(0, QStringLiteral("对应字段:"), TwipsRect(120, 60, 810, 180));
    m_combo1 = combo(QStringLiteral("Combo1"), TwipsRect(1080, 0, 3135, 300));
    label(1, QStringLiteral("查找的内容"), TwipsRect(120, 360, 900, 180));
    m_usrText1 = combo(QStringLiteral("UsrText1"), TwipsRect(1080, 300, 3135, 300));
    label(2, QStringLiteral("筛选的内容:"), TwipsRect(120, 660, 990, 180));
    m_usrText2 = combo(QStringLiteral("UsrText2"), TwipsRect(1080, 600, 3135, 300));
    label(3, QStringLiteral("自:"), TwipsRect(4320, 60, 270, 180));
    label(4, QStringLiteral("至:"), TwipsRect(4320, 360, 270, 180));
    for (QLabel *l : findChildren<QLabel *>())
        l->adjustSize();

    auto datePicker = [this](const QString &name, QRect place) {
        auto *d = new DateBox(QDate(2006, 1, 17), this);
        d->setObjectName(name);
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("yyyy-M-d"));
        d->setGeometry(place);
        return d;
    };
    m_dpkStart = datePicker(QStringLiteral("dpkStart"), TwipsRect(4680, 0, 1455, 300));
    m_dpkEnd = datePicker(QStringLiteral("dpkEnd"), TwipsRect(4680, 300, 1455, 300));

    m_optCurrent = new QRadioButton(QStringLiteral("当前"), this);
    m_optCurrent->setObjectName(QStringLiteral("Opt(0)"));
    m_optCurrent->setGeometry(TwipsRect(4320, 720, 735, 180).adjusted(0, -2, 0, 2));
    m_optAll = new QRadioButton(QStringLiteral("全部"), this);
    m_optAll->setObjectName(QStringLiteral("Opt(1)"));
    m_optAll->setGeometry(TwipsRect(5280, 720, 735, 180).adjusted(0, -2, 0, 2));
    m_optAll->setChecked(true);
    // clicked also comes when the option was already selected, so pressing it again likewise makes
    // the next filter start from the whole list.
    connect(m_optCurrent, &QRadioButton::clicked, this, [this] { m_query.OptionClicked(); });
    connect(m_optAll, &QRadioButton::clicked, this, [this] { m_query.OptionClicked(); });

    connect(button(QStringLiteral("isButton5"), QStringLiteral("向前查找"), TwipsRect(6255, 0, 975, 300)),
            &QPushButton::clicked, this, &uctlGrid::findPrevious);
    connect(button(QStringLiteral("IsButton1"), QStringLiteral("向后查找"), TwipsRect(6255, 360, 975, 300)),
            &QPushButton::clicked, this, &uctlGrid::findNext);
    m_lblCount = new QLabel(this);
    m_lblCount->setObjectName(QStringLiteral("lblCount"));
    m_lblCount->move(TwipsToPixels(6360), TwipsToPixels(720));
    connect(button(QStringLiteral("IsBUP"), QStringLiteral("升序"), TwipsRect(7350, 0, 600, 300)),
            &QPushButton::clicked, this, [this] { sort(GridQuery::SortOrder::Ascending); });
    connect(button(QStringLiteral("IsBDown"), QStringLiteral("降序"), TwipsRect(7350, 360, 600, 300)),
            &QPushButton::clicked, this, [this] { sort(GridQuery::SortOrder::Descending); });
    connect(button(QStringLiteral("isButton2"), QStringLiteral("筛选"), TwipsRect(8070, 0, 600, 300)),
            &QPushButton::clicked, this, [this] {
                // The text is remembered even when the filter was refused, since filter() gives no
                // result to go by.
                filter(false);
                remember(m_usrText2);
            });
    connect(button(QStringLiteral("IsButton3"), QStringLiteral("返回"), TwipsRect(8070, 360, 600, 300)),
            &QPushButton::clicked, this, &uctlGrid::returnToList);

    // Keys arrive at the combo boxes, which hand them on to their line edits.
    m_usrText1->installEventFilter(this);
    m_usrText2->installEventFilter(this);
}

void uctlGrid::buildGrid()
{
    m_dg = new QTableView(this);
    m_dg->setObjectName(QStringLiteral("dg"));
    m_dg->setFont(QFont(QStringLiteral("宋体"), 9));
    m_dg->horizontalHeader()->setFont(QFont(QStringLiteral("宋体"), 9));
    ConfigureRecordGrid(m_dg);
    m_dg->horizontalHeader()->setDefaultSectionSize(TwipsToPixels(1500));
    m_dg->setGeometry(TwipsRect(0, 960, 8895, 5175));
    m_model->attachView(m_dg);
    // Mouse presses land on the viewport, not on the table itself; the filter sees them before the
    // view does.
    m_dg->viewport()->installEventFilter(this);
    connect(m_dg, &QTableView::clicked, this, [this] { fillSearchBarFromCurrentCell(); });
    connect(m_dg, &QTableView::doubleClicked, this, [this] { openCompanyOfCurrentRow(); });
    connect(m_model, &RecordsetModel::writeFailed, this,
            [](const QString &message) { ReportError(QStringLiteral("保存"), message); });
}

void uctlGrid::buildMenu()
{
    m_menu = new QMenu(QStringLiteral("0"), this);
    m_menu->setObjectName(QStringLiteral("mnu_"));
    auto entry = [this](const QString &name, const QString &caption, std::function<void()> action) {
        QAction *a = m_menu->addAction(caption);
        a->setObjectName(name);
        if (action)
            connect(a, &QAction::triggered, this, action);
    };
    entry(QStringLiteral("mnu_Find"), QStringLiteral("查找"), {});
    entry(QStringLiteral("mnu_Filter"), QStringLiteral("筛选"), [this] { filter(false); });
    entry(QStringLiteral("mnu_NotFiter"), QStringLiteral("排除"), [this] { filter(true); });
    m_menu->addSeparator()->setObjectName(QStringLiteral("bar0"));
    entry(QStringLiteral("mnu_up"), QStringLiteral("升序"), [this] { sort(GridQuery::SortOrder::Ascending); });
    entry(QStringLiteral("mnu_Down"), QStringLiteral("降序"), [this] { sort(GridQuery::SortOrder::Descending); });
    m_menu->addSeparator()->setObjectName(QStringLiteral("bar1"));
    entry(QStringLiteral("mnu_Refresh"), QStringLiteral("返回"), [this] { returnToList(); });
    m_autoRefresh = m_menu->addAction(QStringLiteral("自动刷新"));
    m_autoRefresh->setObjectName(QStringLiteral("mnu_AutoRefresh"));
    m_autoRefresh->setCheckable(true);
    m_autoRefresh->setChecked(m_following);
    // triggered does not come from setChecked, so setFollowing can set the tick without running
    // this again. The choice is stored here and not in setFollowing, so a change made by code is
    // not kept.
    connect(m_autoRefresh, &QAction::triggered, this, [this](bool on) {
        setFollowing(on);
        StoreFollowing(LayoutWindowOf(this), on);
    });
    ListOutputMenu::AddEntries(m_menu, m_dg);
}

void uctlGrid::setDataSource(const QString &query)
{
    m_query.setDataSource(query);
    reload();
    // Tells showEvent to skip its reading once. With no recordset open the flag stays false, and
    // showing the widget tries again.
    m_loadedWhileHidden = !isVisible() && m_query.rsGrid();
}

void uctlGrid::reload()
{
    // On failure the table, the steps and the description stay as they are, in keeping with the
    // recordset still held.
    if (m_query.ReloadGrid()) {
        m_filterSteps.clear();
        m_dateStep.clear();
        m_sortStep.clear();
        describeList();
        showReloadedList();
    }
}

void uctlGrid::showReloadedList()
{
    showCurrentList();
    m_combo1->clear();
    m_combo1->clearEditText();
    if (const RecordsetPtr rs = m_query.rsGrid())
        for (int c = 0; c < rs->FieldCount(); ++c)
            if (isListed(c))
                m_combo1->addItem(rs->FieldName(c));
    // The first item added to an empty combo box becomes current, so the choice is taken back:
    // after a reload no column is chosen.
    m_combo1->setCurrentIndex(-1);
}

bool uctlGrid::isListed(int column) const
{
    const RecordsetPtr rs = m_query.rsGrid();
    // A column is listed unless the schema says otherwise: one without a table, from a table the
    // schema does not know, or not declared there counts as listed. The lookup goes by the
    // column's origin, not by the name the query shows.
    if (!rs || column >= rs->Rows().columns().size())
        return true;
    const RowStore::Column &c = rs->Rows().columns()[column];
    const Schema::Table *table = c.table.isEmpty() ? nullptr : Schema::FindTable(c.table);
    const Schema::Column *declared = table ? table->column(c.origin) : nullptr;
    return !declared || declared->listed;
}

void uctlGrid::showCurrentList()
{
    // For the recordset already in the model, source and connections stay as they are.
    if (m_model->recordset() != m_query.rsGrid()) {
        m_model->setRecordset(m_query.rsGrid());
        followLoading();
    }
    // A column the program keeps for itself is no part of the list, its prints or exports.
    for (int c = 0; c < m_model->columnCount(); ++c)
        m_dg->setColumnHidden(c, !isListed(c));
    // The setting is kept in m_following and not in GridQuery, so each new recordset has to be
    // told of it.
    if (m_query.rsGrid())
        m_query.rsGrid()->SetFollowing(m_following);
    // Only a list of companies opens one on a double-click, and only it says so.
    m_dg->setToolTip(showsCompanies() ? QStringLiteral("(双击显示该公司的详细信息!)") : QString());
    showCount();
}

void uctlGrid::setFollowing(bool on)
{
    // The signal goes out only for a real change and after m_following is set, so a slot that
    // calls back with the same value does not loop. The recordset is told in either case.
    const bool changed = m_following != on;
    m_following = on;
    m_autoRefresh->setChecked(on);
    if (changed)
        emit followingChanged(on);
    const RecordsetPtr rs = m_query.rsGrid();
    if (!rs)
        return;
    try {
        rs->SetFollowing(on);  // what changed while the list stood still is shown now
    } catch (const DbError &error) {
        ReportError(QStringLiteral("刷新列表"), error);
    }
    showCount();
}

void uctlGrid::showCount()
{
    m_lblCount->setText(m_query.CountCaption());
    // No layout manages the label, so it has to be fitted to each new text.
    m_lblCount->adjustSize();
}

void uctlGrid::followLoading()
{
    // The handles are kept so that just these connections are cut. The former recordset may live
    // on with another holder, and its signals must no longer touch this label.
    for (const auto &c : std::as_const(m_loadConnections))
        disconnect(c);
    m_loadConnections.clear();
    const RecordsetPtr rs = m_query.rsGrid();
    if (!rs)
        return;
    m_loadConnections << connect(rs.get(), &Recordset::loadProgress, this, &uctlGrid::showCount);
    m_loadConnections << connect(rs.get(), &Recordset::loadFinished, this, &uctlGrid::showCount);
    m_loadConnections << connect(rs.get(), &Recordset::changesApplied, this, &uctlGrid::showCount);
    m_loadConnections << connect(rs.get(), &Recordset::sortFinished, this, &uctlGrid::showCount);
    m_loadConnections << connect(rs.get(), &Recordset::loadFailed, this, [this](const QString &message) {
        showCount();
        ReportError(QStringLiteral("打开列表"), message);
    });
}

void uctlGrid::readRestOfList()
{
    const RecordsetPtr rs = m_query.rsGrid();
    if (!rs || !rs->IsLoading())
        return;
    // Searching, filtering and sorting need every row: the rest is read at once, with the
    // wait cursor meanwhile.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        rs->FinishLoading();
    } catch (const DbError &error) {
        // Override cursors stack, so each way out restores exactly once, and here before the
        // report, so that the message does not stand under a wait cursor.
        QApplication::restoreOverrideCursor();
        showCount();
        ReportError(QStringLiteral("打开列表"), error);
        return;
    }
    QApplication::restoreOverrideCursor();
    showCount();
}

void uctlGrid::findNext()
{
    readRestOfList();
    // Remembered before the search, so the text is kept whether or not a row matches. GridQuery
    // tells the user about a miss itself, so its result is not looked at.
    remember(m_usrText1);
    m_query.FindNext(m_combo1->currentText(), m_usrText1->currentText());
}

void uctlGrid::findPrevious()
{
    readRestOfList();
    remember(m_usrText1);
    m_query.FindPrevious(m_combo1->currentText(), m_usrText1->currentText());
}

void uctlGrid::filter(bool exclude)
{
    readRestOfList();
    const GridQuery::DateRange range{m_optCurrent->isChecked(), m_dpkStart->date(), m_dpkEnd->date()};
    // Both this and the step text are taken before ApplyFilter, which fills the filter query and
    // replaces the recordset whose current row decides the wording.
    const bool fromWholeList = m_query.FilterSql().isEmpty();
    const QString step = filterStep(exclude, m_combo1->currentText(), m_usrText2->currentText());
    if (!m_query.ApplyFilter(exclude, m_combo1->currentText(), m_usrText2->currentText(), range))
        return;
    // With no filter in force before, the new query started from the data source, as after a click
    // on a date option, so the earlier steps no longer apply. Otherwise the new step joins them,
    // as the new query wraps the old one.
    if (fromWholeList) {
        m_filterSteps.clear();
        m_dateStep.clear();
    }
    m_filterSteps << step;
    if (range.current && !m_query.IsDate().isEmpty())
        m_dateStep = QStringLiteral("%1 自 %2 至 %3")
                         .arg(m_query.IsDate(), GridQuery::DateText(range.start), GridQuery::DateText(range.end));
    m_sortStep.clear();  // the filtered list comes in the order of its query
    describeList();
    // Not showReloadedList, which would empty the column box; the chosen column stays for the next
    // filter.
    showCurrentList();
}

QString uctlGrid::filterStep(bool exclude, const QString &column, const QString &text) const
{
    // Texts are matched by containing, numbers and dates by equality.
    bool byEquality = false;
    if (const RecordsetPtr rs = m_query.rsGrid()) {
        // An error is passed over because ApplyFilter, called next, asks for the same value and
        // tells the user. A column without a value counts as equality here, but ApplyFilter
        // refuses it and the step is dropped.
        try {
            const int index = rs->FieldIndex(column);
            if (index >= 0)
                byEquality = GridQuery::KindOfValue(rs->Fields(index)) != GridQuery::ColumnKind::Text;
        } catch (const DbError &) {
        }
    }
    const QString how = byEquality ? (exclude ? QStringLiteral("不等于") : QStringLiteral("等于"))
                                   : (exclude ? QStringLiteral("不含") : QStringLiteral("含"));
    // Column 名称 with the text ab gives 名称含“ab”.
    return QStringLiteral("%1%2“%3”").arg(column, how, text);
}

void uctlGrid::sort(GridQuery::SortOrder order)
{
    readRestOfList();
    const QString column = m_combo1->currentText();
    if (!m_query.Sort(column, order))
        return;
    m_sortStep = QStringLiteral("按%1%2").arg(
        column, order == GridQuery::SortOrder::Ascending ? QStringLiteral("升序") : QStringLiteral("降序"));
    describeList();
    // The recordset is still the same one, so only the caption needs renewing: it shows a sort in
    // progress, and sortFinished renews it again at the end.
    showCount();
}

void uctlGrid::returnToList()
{
    // Unlike reload(), this clears the steps whatever the outcome, because Return() empties the
    // filter whatever the outcome.
    m_query.Return();
    m_filterSteps.clear();
    m_dateStep.clear();
    m_sortStep.clear();
    describeList();
    showReloadedList();
}

void uctlGrid::describeList()
{
    // A printout of the list names what narrowed and ordered it.
    QStringList parts;
    if (!m_filterSteps.isEmpty())
        parts << QStringLiteral("筛选:") + m_filterSteps.join(QStringLiteral(",并且"));
    if (!m_dateStep.isEmpty())
        parts << QStringLiteral("日期:") + m_dateStep;
    if (!m_sortStep.isEmpty())
        parts << QStringLiteral("排序:") + m_sortStep;
    // Parts that are empty were left out, so a list neither filtered nor sorted gets an empty
    // description.
    m_dg->setProperty(ListPrinter::kDescriptionProperty, parts.join(QStringLiteral(";")));
}

void uctlGrid::remember(QComboBox *box)
{
    // The box's own items are the memory, so it lasts as long as the widget. RememberEntry refuses
    // empty and repeated texts, and the box is then left alone.
    QStringList entries;
    for (int i = 0; i < box->count(); ++i)
        entries << box->itemText(i);
    const QString text = box->currentText();
    if (GridQuery::RememberEntry(entries, text)) {
        box->addItem(text);
        box->setEditText(text);
    }
}

void uctlGrid::fillSearchBarFromCurrentCell()
{
    const QModelIndex current = m_dg->currentIndex();
    // A click in the first column leaves the search bar as it was, like one that hits no cell.
    if (!current.isValid() || current.column() <= 0)
        return;
    const QString column = m_model->headerData(current.column(), Qt::Horizontal).toString();
    const QString text = m_model->data(current).toString();
    m_combo1->setEditText(column);
    m_usrText1->setEditText(text);
    // Both boxes get the text, so either a find or a filter can follow directly.
    m_usrText2->setEditText(text);
}

// Recognised by where the first column comes from, not by its caption: it must be the key of the
// companies table, letter case aside. openCompanyOfCurrentRow relies on this when it reads the ID
// from column 0.
bool uctlGrid::showsCompanies() const
{
    const RecordsetPtr rs = m_query.rsGrid();
    // first() below needs at least one column.
    if (!rs || rs->FieldCount() == 0)
        return false;
    const RowStore::Column &first = rs->Rows().columns().first();
    const Schema::Table &companies = Schema::TableNamed(Schema::kCompanies);
    return first.table.compare(companies.name, Qt::CaseInsensitive) == 0
        && first.origin.compare(companies.key, Qt::CaseInsensitive) == 0;
}

void uctlGrid::openCompanyOfCurrentRow()
{
    const QModelIndex current = m_dg->currentIndex();
    if (!current.isValid() || !showsCompanies())
        return;
    bool ok = false;
    const qint64 id = m_model->data(m_model->index(current.row(), 0)).toString().toLongLong(&ok);
    // A key that does not read as a whole number, such as an empty one, opens nothing.
    if (!ok)
        return;
    // The opener takes no argument, so the ID has to be in place before it is called.
    SelectedCompanyID = id;
    // A company deleted since the list was read: the list is read again, so that it and its
    // count show what is stored.
    if (companyEditorOpener() && !companyEditorOpener()())
        reload();
}

bool uctlGrid::eventFilter(QObject *watched, QEvent *event)
{
    // Enter in the find box searches forward and in the filter box filters, like the buttons 向后查找
    // and 筛选.
    if ((watched == m_usrText1 || watched == m_usrText2) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == m_usrText1) {
                findNext();
            } else {
                remember(m_usrText2);
                filter(false);
            }
        }
        return false;  // the key goes on to the box
    }
    if (watched == m_dg->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // The view has not handled this press yet, so the cell under the pointer is made current
        // first; a right click then fills the bar from that cell. A press beside the cells keeps
        // the former one.
        const QModelIndex at = m_dg->indexAt(mouse->position().toPoint());
        if (at.isValid())
            m_dg->setCurrentIndex(at);
        fillSearchBarFromCurrentCell();
        if (mouse->button() == Qt::RightButton) {
            m_dg->setEnabled(false);
            m_dg->setEnabled(true);
            m_menu->popup(mouse->globalPosition().toPoint());
            // The right press ends here and the view does not handle it; a left press goes on to
            // it.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void uctlGrid::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Done once, at the first showing, when the widget stands in the window whose stored setting
    // is asked for.
    if (!m_followingRestored) {
        m_followingRestored = true;
        const bool stored = StoredFollowing(LayoutWindowOf(this));
        const bool changed = stored != m_following;
        m_following = stored;
        m_autoRefresh->setChecked(m_following);
        if (m_query.rsGrid())
            m_query.rsGrid()->SetFollowing(m_following);
        if (changed)
            emit followingChanged(m_following);
    }
    // A list loaded just before the window appears is not read a second time.
    if (m_loadedWhileHidden) {
        m_loadedWhileHidden = false;
        return;
    }
    // A later showing runs the data source again, so a list that was hidden comes back with
    // current rows.
    reload();
}

void uctlGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int barRight = TwipsToPixels(8070 + 600);
    // A widget narrower than the bar's last buttons, which end at 8670 twips, is widened. That
    // resize brings another call with a width that passes the test, so it does not repeat.
    if (width() < barRight)
        resize(barRight, height());
    // The table starts at 960 twips and is 1100 lower than the widget, which leaves about 140 free
    // beneath it. In a very low widget its height becomes 0, not negative.
    const int gridHeight = height() - TwipsToPixels(720 + 180 + 200);
    m_dg->setGeometry(0, TwipsToPixels(960), width(), std::max(0, gridHeight));
}
