#pragma once

class QMenu;
class QTableView;

// The entries that take a list out of the program — 导出到 Excel…, 导出为 CSV…, 打印…,
// 打印预览… — for the pop-up menu of any grid of records.
namespace ListOutputMenu {

// The property of a grid that says, in words, how its list was narrowed and sorted
// ("筛选:申请单位名称含“煤矿”;排序:按ID降序"); a printout of the list names it under its title.
inline constexpr char kDescriptionProperty[] = "listDescription";

// Adds the entries (after a separator) to a grid's own pop-up menu; they are disabled while
// the grid shows no columns. Ctrl+P anywhere in the grid's parent widget prints the list.
void AddEntries(QMenu *menu, QTableView *view);

// Gives a grid that has no pop-up menu one holding only these entries, opened by a right
// click.
void Attach(QTableView *view);

}  // namespace ListOutputMenu
