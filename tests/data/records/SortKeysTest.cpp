/*
 * Checks the ranks that stand in for cell values when rows are sorted. One test ranks a large
 * column of mixed cells and compares the result with a plain sort by a single collator, which
 * knows nothing of chunks or merging. The other goes through RowView and checks that a replaced
 * cell moves to its new place once the view is rebuilt.
 */
#include "TestMain.h"

#include "engines/RowStore.h"
#include "records/RowView.h"
#include "records/SortKeys.h"

#include <QCollator>
#include <QLocale>
#include <QTest>

#include <algorithm>
#include <memory>
#include <random>

namespace {

// The column is set before any row is added, and the builders below then make rows of exactly one
// cell to match it.
std::shared_ptr<RowStore> storeOfOneColumn()
{
    auto rows = std::make_shared<RowStore>();
    RowStore::Column column;
    column.name = QStringLiteral("名称");
    rows->setColumns({column});
    return rows;
}

void appendText(RowStore &rows, const QString &text)
{
    RowStore::RowBuilder b;
    b.reset(1);
    // Kept in a variable because the builder is given a bare pointer into it. The size counts
    // bytes, not characters: 北京 has 2 characters but 6 bytes.
    const QByteArray utf8 = text.toUtf8();
    b.addText(utf8.constData(), int(utf8.size()));
    rows.appendRow(b);
}

// Enough rows of mixed values that the ranks are made over several chunks and merged.
std::shared_ptr<RowStore> manyMixedRows()
{
    // abc and ABC, Zeta and zeta are there to make texts that differ only in case and must share a
    // rank.
    const QStringList parts{"张",  "王",  "李",   "赵",   "安泰", "电器", "煤矿", "机械",
                            "abc", "ABC", "Zeta", "zeta", "1",    "9",    " "};
    // The seed is fixed and this generator is defined by the standard, so every run sorts the same
    // rows and a failure can be repeated.
    std::mt19937 random(7);
    auto rows = storeOfOneColumn();
    for (int i = 0; i < 70000; ++i) {
        RowStore::RowBuilder b;
        b.reset(1);
        const unsigned kind = random() % 20;
        if (kind == 0) {
            b.addNull();
            rows->appendRow(b);
        } else if (kind == 1) {
            b.addInteger(qint64(random() % 50) - 25);
            rows->appendRow(b);
        } else if (kind == 2) {
            // Steps of an eighth are exact in binary, so a real such as 8 / 8.0 equals the integer
            // 1 exactly and both cells must get the same rank.
            b.addReal(double(random() % 1000) / 8.0);
            rows->appendRow(b);
        } else {
            QString text;
            for (unsigned n = random() % 3 + 1; n > 0; --n)
                text += parts[int(random() % unsigned(parts.size()))];
            appendText(*rows, text);
        }
    }
    return rows;
}

// How one collator on its own orders two cells: empty first, then numbers, then text.
int compareCells(const RowStore &rows, const QCollator &collator, int a, int b)
{
    // Gives 0 for null, 2 for text and 1 for the rest, so integers and reals fall into one group
    // and are compared by value.
    auto kind = [&](int r) {
        const RowStore::CellType t = rows.cellType(r, 0);
        return t == RowStore::Null ? 0 : (t == RowStore::Text ? 2 : 1);
    };
    if (kind(a) != kind(b))
        return kind(a) < kind(b) ? -1 : 1;
    if (kind(a) == 1) {
        const double x = rows.storedValue(a, 0).toDouble(), y = rows.storedValue(b, 0).toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (kind(a) == 2)
        return collator.compare(rows.displayText(a, 0), rows.displayText(b, 0));
    // Reached only by two nulls, which count as equal.
    return 0;
}

}  // namespace

// The ranks a sort compares, made in parallel over chunks of the rows.
class SortKeysTest : public QObject
{
    Q_OBJECT
private slots:
    void ranksOrderRowsAsTheCollatorDoes();
    void aChangedValueIsSortedAnew();
};

void SortKeysTest::ranksOrderRowsAsTheCollatorDoes()
{
    const auto rows = manyMixedRows();
    const SortKeys::Ranks ranks = SortKeys::make(*rows, 0);
    QCOMPARE(int(ranks.ofRow.size()), rows->rowCount());

    // Language, country and case rule must agree with those used for the ranks, or the two orders
    // differ without any fault in the merging.
    QCollator collator(QLocale(QLocale::Chinese, QLocale::China));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<int> order(size_t(rows->rowCount()));
    for (int i = 0; i < rows->rowCount(); ++i)
        order[size_t(i)] = i;
    // Sorts row numbers, not rows, so each entry can be looked up directly in the ranks.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return compareCells(*rows, collator, a, b) < 0; });
    // Along the collator's order the ranks rise, and stay equal exactly where the values are.
    for (size_t i = 1; i < order.size(); ++i) {
        const int a = order[i - 1], b = order[i];
        const bool equal = compareCells(*rows, collator, a, b) == 0;
        const std::uint32_t x = ranks.ofRow[size_t(a)], y = ranks.ofRow[size_t(b)];
        // Neighbours are enough, since the order carries over along the list. Ranks may have gaps:
        // for two equal cells and a greater one, 0 0 5 passes, while 0 0 0 and 0 1 2 fail.
        if (equal ? x != y : x >= y)
            QFAIL(qPrintable(QStringLiteral("“%1” (rank %2) and “%3” (rank %4)")
                                 .arg(rows->displayText(a, 0))
                                 .arg(x)
                                 .arg(rows->displayText(b, 0))
                                 .arg(y)));
    }
}

void SortKeysTest::aChangedValueIsSortedAnew()
{
    auto rows = storeOfOneColumn();
    for (const char *name : {"北京", "上海", "太原"})
        appendText(*rows, QString::fromUtf8(name));
    RowView view(rows);
    view.setSort(QStringLiteral("[名称] ASC"), -1);
    // rowAt gives the row of the store at a place in the view. The inner parentheses keep the
    // commas from splitting the macro's arguments.
    QCOMPARE((std::vector<int>{view.rowAt(0), view.rowAt(1), view.rowAt(2)}), (std::vector<int>{0, 1, 2}));
    view.setSort(QStringLiteral("[名称] DESC"), -1);
    QCOMPARE((std::vector<int>{view.rowAt(0), view.rowAt(1), view.rowAt(2)}), (std::vector<int>{2, 1, 0}));
    // 北京 becomes 郑州: the kept ranks no longer fit, and the order follows the new value.
    RowStore::RowBuilder b;
    b.reset(1);
    const QByteArray utf8 = QStringLiteral("郑州").toUtf8();
    b.addText(utf8.constData(), int(utf8.size()));
    // The view shares this store, so it can notice the change, but its order stays as it was until
    // rebuild is called.
    rows->replaceRow(0, b);
    QVERIFY(view.outOfDate());
    view.rebuild(-1);
    // Still descending: 郑州 (row 0), 太原 (row 2), 上海 (row 1). With the old ranks it would have
    // stayed 2, 1, 0.
    QCOMPARE((std::vector<int>{view.rowAt(0), view.rowAt(1), view.rowAt(2)}), (std::vector<int>{0, 2, 1}));
}

PELLONAR_TEST(SortKeysTest)
#include "SortKeysTest.moc"
