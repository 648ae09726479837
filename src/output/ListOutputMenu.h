#pragma once

class QMenu;
class QTableView;

// The entries that take a list out of the program — 导出到 Excel…, 导出为 CSV…, 打印…,
// 打印预览… — for the pop-up menu of any grid of records.
namespace ListOutputMenu {

// Adds the entries (after a separator) to a grid's own pop-up menu; they are disabled while
// the grid shows no columns. Ctrl+P anywhere in the grid's parent widget prints the list.
void AddEntries(QMenu *menu, QTableView *view);

// Gives a grid that has no pop-up menu one holding these entries, opened by a right click,
// after a checked 自动刷新 (whether the grid's record set follows the database, remembered
// with its window's layout).
void Attach(QTableView *view);

}  // namespace ListOutputMenu
