/*
 * Builds the output entries of a grid's pop-up menu and, for a grid without a menu of its own, the
 * menu itself. The entries hold the grid through a guarded pointer and pass it to ListExporter or
 * ListPrinter when triggered. Event filters do the rest: one on the viewport opens the menu at a
 * right click, another on the view restores the stored 自动刷新 setting at the first show. Attach ties
 * these together and AddEntries can also be used alone.
 */
#include "ListOutputMenu.h"

#include "ListExporter.h"
#include "ListPrinter.h"
#include "RecordsetModel.h"
#include "WindowLayout.h"

#include "Helpers.h"
#include "engines/DbError.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QShortcut>
#include <QTableView>

namespace ListOutputMenu {

void AddEntries(QMenu *menu, QTableView *view)
{
    // QPointer becomes null when the grid is destroyed, so an entry of a menu that outlives its
    // grid does nothing instead of using a dangling pointer.
    QPointer<QTableView> grid(view);
    auto entry = [menu, grid](const char *name, const QString &caption, void (*action)(QTableView *)) {
        QAction *a = menu->addAction(caption);
        a->setObjectName(QLatin1String(name));
        QObject::connect(a, &QAction::triggered, menu, [grid, action] {
            if (grid)
                action(grid);
        });
        return a;
    };
    // An empty menu gets no separator, which would otherwise stand at its top with nothing above
    // it.
    if (!menu->isEmpty())
        menu->addSeparator()->setObjectName(QStringLiteral("barExport"));
    QList<QAction *> entries;
    entries << entry("mnu_ExportExcel", QStringLiteral("导出到 Excel…"),
                     [](QTableView *v) { ListExporter::run(v, ListExporter::Format::Excel); });
    entries << entry("mnu_ExportCsv", QStringLiteral("导出为 CSV…"),
                     [](QTableView *v) { ListExporter::run(v, ListExporter::Format::Csv); });
    menu->addSeparator()->setObjectName(QStringLiteral("barPrint"));
    QAction *print = entry("mnu_Print", QStringLiteral("打印…"), [](QTableView *v) { ListPrinter::print(v); });
    // The key is shown in the menu; it works through the shortcut of the grid's parent below.
    print->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    // Narrowed to the widget context so that it does not compete with the QShortcut below. Qt
    // reports two matching shortcuts as ambiguous and would then not emit activated for the key.
    print->setShortcutContext(Qt::WidgetShortcut);
    entries << print;
    if (QWidget *scope = view->parentWidget()) {
        auto *key = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_P), scope);
        key->setContext(Qt::WidgetWithChildrenShortcut);
        // The key bypasses the menu entry, whose enabled state is refreshed only when the menu
        // opens, so the check for columns is repeated here.
        QObject::connect(key, &QShortcut::activated, scope, [grid] {
            if (grid && grid->model() && grid->model()->columnCount() > 0)
                ListPrinter::print(grid);
        });
    }
    entries << entry("mnu_PrintPreview", QStringLiteral("打印预览…"), [](QTableView *v) { ListPrinter::preview(v); });
    // A list that could not be read has nothing to take out.
    QObject::connect(menu, &QMenu::aboutToShow, menu, [grid, entries] {
        // Worked out at each opening, because the grid's model or its columns may have changed
        // since the entries were added.
        const bool hasColumns = grid && grid->model() && grid->model()->columnCount() > 0;
        for (QAction *a : entries)
            a->setEnabled(hasColumns);
    });
}

namespace {
// Opens the menu at a right click on the grid's rows, as the list control opens its own.
class RightClickOpener : public QObject
{
public:
    RightClickOpener(QMenu *menu, QObject *parent) : QObject(parent), m_menu(menu) { }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::RightButton) {
                // Opens at the global position of the press. Returning true afterwards consumes
                // the press, so the grid does not handle it and its selection stays as it was.
                m_menu->popup(mouse->globalPosition().toPoint());
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QMenu *m_menu;
};

// Null when there is no view, or when its model is not a RecordsetModel; callers must test the
// result.
RecordsetPtr recordsetOf(QTableView *view)
{
    auto *model = view ? qobject_cast<RecordsetModel *>(view->model()) : nullptr;
    return model ? model->recordset() : nullptr;
}

// Applies the window's stored 自动刷新 to the grid's record set when the grid is first shown
// (its window is framed by then).
class FollowingRestorer : public QObject
{
public:
    FollowingRestorer(QTableView *view, QAction *entry) : QObject(view), m_view(view), m_entry(entry) { }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched == m_view) {
            const bool on = StoredFollowing(LayoutWindowOf(m_view));
            // setChecked does not emit triggered, so restoring the state does not run the handler
            // that stores it.
            m_entry->setChecked(on);
            if (const RecordsetPtr rs = recordsetOf(m_view)) {
                try {
                    rs->SetFollowing(on);
                } catch (const DbError &error) {
                    ReportError(QStringLiteral("刷新列表"), error);
                }
            }
            // Once is enough: a later hide and show must not reset what the user has chosen
            // meanwhile. The object itself stays a child of the view.
            m_view->removeEventFilter(this);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QTableView *m_view;
    QAction *m_entry;
};

// 自动刷新: whether the grid's record set follows the database, remembered with its window.
void addFollowingEntry(QMenu *menu, QTableView *view)
{
    QAction *entry = menu->addAction(QStringLiteral("自动刷新"));
    entry->setObjectName(QStringLiteral("mnu_AutoRefresh"));
    entry->setCheckable(true);
    entry->setChecked(true);
    QPointer<QTableView> grid(view);
    QObject::connect(entry, &QAction::triggered, menu, [grid](bool on) {
        if (!grid)
            return;
        // The choice is stored even when the grid has no record set at the moment, so that it
        // applies the next time the window's grid is shown.
        StoreFollowing(LayoutWindowOf(grid), on);
        const RecordsetPtr rs = recordsetOf(grid);
        if (!rs || rs->IsFollowing() == on)
            return;
        try {
            rs->SetFollowing(on);  // what changed while the list stood still is shown now
        } catch (const DbError &error) {
            ReportError(QStringLiteral("刷新列表"), error);
        }
    });
    view->installEventFilter(new FollowingRestorer(view, entry));
}
}  // namespace

// The order matters: the 自动刷新 entry goes in first, so AddEntries finds a menu that is not empty
// and sets a separator between the two. The mouse filter sits on the viewport because an item view
// receives its mouse presses there, not on the view itself.
void Attach(QTableView *view)
{
    auto *menu = new QMenu(view);
    menu->setObjectName(QStringLiteral("mnuListOutput"));
    addFollowingEntry(menu, view);
    AddEntries(menu, view);
    view->viewport()->installEventFilter(new RightClickOpener(menu, view));
}

}  // namespace ListOutputMenu
