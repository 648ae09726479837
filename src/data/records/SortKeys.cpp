#include "records/SortKeys.h"

#include "engines/RowStore.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <iterator>
#include <thread>
#include <utility>

namespace {

struct TextKey {
    QCollatorSortKey key;
    int row;
};

struct NumberKey {
    double value;
    int row;
};

bool textBefore(const TextKey &a, const TextKey &b)
{
    return a.key.compare(b.key) < 0;
}

int threadsFor(int rows)
{
    constexpr int kRowsPerThread = 16384;
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    return std::clamp(rows / kRowsPerThread, 1, cores);
}

// Runs `work(part)` for parts 0 .. parts-1, each on a thread of its own but the last.
template <typename Work>
void inParallel(int parts, Work work)
{
    std::vector<std::thread> threads;
    threads.reserve(size_t(std::max(0, parts - 1)));
    for (int part = 0; part + 1 < parts; ++part)
        threads.emplace_back([&work, part] { work(part); });
    if (parts > 0)
        work(parts - 1);
    for (std::thread &t : threads)
        t.join();
}

// The sort keys of one chunk of rows, sorted; numbers apart.
struct Chunk {
    std::vector<TextKey> texts;
    std::vector<NumberKey> numbers;
};

Chunk keysOfChunk(const RowStore &rows, int column, int begin, int end)
{
    QCollator collator(QLocale(QLocale::Chinese, QLocale::China));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(false);
    Chunk chunk;
    chunk.texts.reserve(size_t(end - begin));
    for (int row = begin; row < end; ++row) {
        const RowStore::CellType type = rows.cellType(row, column);
        if (type == RowStore::Null)
            continue;
        if (type == RowStore::Integer || type == RowStore::Real)
            chunk.numbers.push_back({rows.storedValue(row, column).toDouble(), row});
        else
            chunk.texts.push_back({collator.sortKey(rows.displayText(row, column)), row});
    }
    std::stable_sort(chunk.texts.begin(), chunk.texts.end(), textBefore);
    return chunk;
}

// Merges the sorted chunks pairwise, the pairs of one round in parallel, into one.
std::vector<TextKey> mergeTexts(std::vector<Chunk> &chunks)
{
    std::vector<std::vector<TextKey>> runs;
    for (Chunk &c : chunks)
        runs.push_back(std::move(c.texts));
    while (runs.size() > 1) {
        std::vector<std::vector<TextKey>> merged((runs.size() + 1) / 2);
        inParallel(int(merged.size()), [&](int pair) {
            const size_t a = size_t(pair) * 2;
            if (a + 1 >= runs.size()) {
                merged[size_t(pair)] = std::move(runs[a]);
                return;
            }
            std::vector<TextKey> &out = merged[size_t(pair)];
            out.reserve(runs[a].size() + runs[a + 1].size());
            std::merge(std::make_move_iterator(runs[a].begin()), std::make_move_iterator(runs[a].end()),
                       std::make_move_iterator(runs[a + 1].begin()), std::make_move_iterator(runs[a + 1].end()),
                       std::back_inserter(out), textBefore);
            std::vector<TextKey>().swap(runs[a]);
            std::vector<TextKey>().swap(runs[a + 1]);
        });
        runs.swap(merged);
    }
    return runs.empty() ? std::vector<TextKey>() : std::move(runs.front());
}

}  // namespace

SortKeys::Ranks SortKeys::make(const RowStore &rows, int column)
{
    const int count = rows.rowCount();
    const int parts = threadsFor(count);
    std::vector<Chunk> chunks(static_cast<size_t>(parts));
    inParallel(parts, [&](int part) {
        const int begin = int(qint64(count) * part / parts);
        const int end = int(qint64(count) * (part + 1) / parts);
        chunks[size_t(part)] = keysOfChunk(rows, column, begin, end);
    });

    Ranks ranks;
    ranks.generation = rows.generation();
    ranks.ofRow.assign(size_t(count), 0);  // empty values rank 0
    std::uint32_t rank = 0;

    std::vector<NumberKey> numbers;
    for (Chunk &c : chunks)
        numbers.insert(numbers.end(), c.numbers.begin(), c.numbers.end());
    std::sort(numbers.begin(), numbers.end(),
              [](const NumberKey &a, const NumberKey &b) { return a.value < b.value; });
    for (size_t i = 0; i < numbers.size(); ++i) {
        if (i == 0 || numbers[i].value != numbers[i - 1].value)
            ++rank;
        ranks.ofRow[size_t(numbers[i].row)] = rank;
    }

    const std::vector<TextKey> texts = mergeTexts(chunks);
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i == 0 || texts[i].key.compare(texts[i - 1].key) != 0)
            ++rank;
        ranks.ofRow[size_t(texts[i].row)] = rank;
    }
    return ranks;
}

bool SortKeys::has(const RowStore &rows, int column) const
{
    const auto it = m_columns.find(column);
    return it != m_columns.end() && it->second.generation == rows.generation()
        && it->second.ofRow.size() == size_t(rows.rowCount());
}

const std::vector<std::uint32_t> &SortKeys::ranks(const RowStore &rows, int column)
{
    if (!has(rows, column))
        m_columns[column] = make(rows, column);
    return m_columns[column].ofRow;
}

void SortKeys::keep(int column, Ranks ranks)
{
    m_columns[column] = std::move(ranks);
}
