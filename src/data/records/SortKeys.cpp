#include "records/SortKeys.h"

#include "engines/RowStore.h"

#include <unicode/ucol.h>
#include <unicode/uiter.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <utility>

namespace {

// A row's collation key: ICU's sort key bytes (ending in a zero byte), compared as bytes.
struct TextKey {
    const char *key;
    int row;
};

struct NumberKey {
    double value;
    int row;
};

bool textBefore(const TextKey &a, const TextKey &b)
{
    return std::strcmp(a.key, b.key) < 0;
}

int threadsFor(int rows)
{
    constexpr int kRowsPerThread = 16384;
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    return std::clamp(rows / kRowsPerThread, 1, cores);
}

// Runs `work(part)` for parts 0 .. parts-1, each on a thread of its own but the last.
template <typename Work> void inParallel(int parts, Work work)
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

// The collator Chinese text sorts by: pinyin order, letter case aside (the strength that
// ignores case, as QCollator sets it for Qt::CaseInsensitive), digits one by one.
class Collator
{
public:
    Collator()
    {
        UErrorCode status = U_ZERO_ERROR;
        m_collator = ucol_open("zh_CN", &status);
        if (U_FAILURE(status))
            m_collator = ucol_open("", &(status = U_ZERO_ERROR));
        ucol_setAttribute(m_collator, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
        ucol_setAttribute(m_collator, UCOL_STRENGTH, UCOL_SECONDARY, &status);
        ucol_setAttribute(m_collator, UCOL_NUMERIC_COLLATION, UCOL_OFF, &status);
        ucol_setAttribute(m_collator, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
    }
    ~Collator() { ucol_close(m_collator); }
    Collator(const Collator &) = delete;
    Collator &operator=(const Collator &) = delete;

    // Appends the sort key of `text` (with its closing zero byte) to `arena`.
    void appendKey(const QString &text, std::string &arena) const
    {
        const size_t at = arena.size();
        int room = std::max(64, int(text.size()) * 4 + 16);
        for (;;) {
            arena.resize(at + size_t(room));
            const int length = ucol_getSortKey(m_collator, reinterpret_cast<const UChar *>(text.utf16()),
                                               int(text.size()), reinterpret_cast<uint8_t *>(&arena[at]), room);
            if (length <= room) {
                arena.resize(at + size_t(length));
                return;
            }
            room = length;
        }
    }

    // The same for text in UTF-8, read as it is stored.
    void appendKey(const char *utf8, int bytes, std::string &arena) const
    {
        UCharIterator text;
        uiter_setUTF8(&text, utf8, bytes);
        uint32_t state[2] = {0, 0};
        constexpr int kPart = 64;
        for (;;) {
            const size_t at = arena.size();
            arena.resize(at + kPart);
            UErrorCode status = U_ZERO_ERROR;
            const int written =
                ucol_nextSortKeyPart(m_collator, &text, state, reinterpret_cast<uint8_t *>(&arena[at]), kPart, &status);
            arena.resize(at + size_t(std::max(0, written)));
            if (written < kPart || U_FAILURE(status))
                break;
        }
        arena.push_back('\0');
    }

private:
    UCollator *m_collator = nullptr;
};

// The sort keys of one chunk of rows, sorted; numbers apart.
struct Chunk {
    std::string arena;  // the keys' bytes, one after another
    std::vector<TextKey> texts;
    std::vector<NumberKey> numbers;
};

void keysOfChunk(Chunk &chunk, const RowStore &rows, int column, int begin, int end)
{
    const Collator collator;
    std::vector<std::pair<size_t, int>> offsets;  // the arena moves while it grows
    offsets.reserve(size_t(end - begin));
    chunk.arena.reserve(size_t(end - begin) * 48);
    for (int row = begin; row < end; ++row) {
        const RowStore::CellType type = rows.cellType(row, column);
        if (type == RowStore::Null)
            continue;
        if (type == RowStore::Integer || type == RowStore::Real) {
            chunk.numbers.push_back({rows.storedValue(row, column).toDouble(), row});
        } else {
            offsets.emplace_back(chunk.arena.size(), row);
            int size = 0;
            const char *utf8 = rows.textBytes(row, column, &size);
            if (utf8 && size >= 0)
                collator.appendKey(utf8, size, chunk.arena);
            else
                collator.appendKey(rows.displayText(row, column), chunk.arena);
        }
    }
    chunk.texts.reserve(offsets.size());
    for (const auto &o : offsets)
        chunk.texts.push_back({chunk.arena.data() + o.first, o.second});
    std::sort(chunk.texts.begin(), chunk.texts.end(), textBefore);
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
        keysOfChunk(chunks[size_t(part)], rows, column, begin, end);
    });

    Ranks ranks;
    ranks.generation = rows.generation();
    ranks.ofRow.assign(size_t(count), 0);  // empty values rank 0
    std::uint32_t rank = 0;

    std::vector<NumberKey> numbers;
    for (Chunk &c : chunks)
        numbers.insert(numbers.end(), c.numbers.begin(), c.numbers.end());
    std::sort(numbers.begin(), numbers.end(), [](const NumberKey &a, const NumberKey &b) { return a.value < b.value; });
    for (size_t i = 0; i < numbers.size(); ++i) {
        if (i == 0 || numbers[i].value != numbers[i - 1].value)
            ++rank;
        ranks.ofRow[size_t(numbers[i].row)] = rank;
    }

    const std::vector<TextKey> texts = mergeTexts(chunks);
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i == 0 || std::strcmp(texts[i].key, texts[i - 1].key) != 0)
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
