#include "records/SortKeys.h"

#include "engines/RowStore.h"

#include <unicode/ucol.h>

#include <unicode/ustring.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

namespace {

// A row's collation key: ICU's sort key bytes (ending in a zero byte, the only zero in them),
// compared as bytes. `head` holds the first eight of them, the first in its highest byte and
// zeros after the key's end, so that most comparisons end without reading the key itself.
struct TextKey {
    std::uint64_t head;
    const char *key;
    int row;
};

struct NumberKey {
    double value;
    int row;
};

std::uint64_t headOf(const char *key)
{
    std::uint64_t head = 0;
    for (int i = 0; i < 8; ++i) {
        const auto byte = static_cast<unsigned char>(key[i]);
        head |= std::uint64_t(byte) << (56 - 8 * i);
        if (byte == 0)
            break;
    }
    return head;
}

int compareTexts(const TextKey &a, const TextKey &b)
{
    if (a.head != b.head)
        return a.head < b.head ? -1 : 1;
    if ((a.head & 0xff) == 0)  // both keys end within the head
        return 0;
    return std::strcmp(a.key + 8, b.key + 8);
}

bool textBefore(const TextKey &a, const TextKey &b)
{
    return compareTexts(a, b) < 0;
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

// Runs `work(item)` for items 0 .. items-1 on `threads` threads, each taking the next item
// left when it is done with one (items of uneven size keep every thread busy).
template <typename Work> void eachOnThreads(int items, int threads, Work work)
{
    std::atomic<int> next{0};
    inParallel(std::min(items, threads), [&](int) {
        for (int item = next++; item < items; item = next++)
            work(item);
    });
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
    void appendKey(const UChar *text, int length, std::string &arena) const
    {
        const size_t at = arena.size();
        int room = std::max(64, length * 4 + 16);
        for (;;) {
            arena.resize(at + size_t(room));
            const int written =
                ucol_getSortKey(m_collator, text, length, reinterpret_cast<uint8_t *>(&arena[at]), room);
            if (written <= room) {
                arena.resize(at + size_t(written));
                return;
            }
            room = written;
        }
    }

    void appendKey(const QString &text, std::string &arena) const
    {
        appendKey(reinterpret_cast<const UChar *>(text.utf16()), int(text.size()), arena);
    }

    // The same for text in UTF-8, read as it is stored (a malformed sequence counts as
    // U+FFFD), through `buffer`, which it reuses.
    void appendKey(const char *utf8, int bytes, std::string &arena, std::vector<UChar> &buffer) const
    {
        buffer.resize(size_t(bytes) + 1);  // never more UTF-16 units than UTF-8 bytes
        UErrorCode status = U_ZERO_ERROR;
        int32_t length = 0;
        u_strFromUTF8WithSub(buffer.data(), int32_t(buffer.size()), &length, utf8, bytes, 0xFFFD, nullptr, &status);
        if (U_FAILURE(status))
            length = 0;
        appendKey(buffer.data(), length, arena);
    }

private:
    UCollator *m_collator = nullptr;
};

// The sort keys of one chunk of rows, unsorted; numbers apart.
struct Chunk {
    std::string arena;  // the keys' bytes, one after another
    std::vector<TextKey> texts;
    std::vector<NumberKey> numbers;
    std::vector<std::uint16_t> bucketOf;  // of each text, once the buckets are chosen
};

void keysOfChunk(Chunk &chunk, const RowStore &rows, int column, int begin, int end)
{
    const Collator collator;
    std::vector<UChar> buffer;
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
                collator.appendKey(utf8, size, chunk.arena, buffer);
            else
                collator.appendKey(rows.displayText(row, column), chunk.arena);
        }
    }
    chunk.texts.reserve(offsets.size());
    for (const auto &o : offsets) {
        const char *key = chunk.arena.data() + o.first;
        chunk.texts.push_back({headOf(key), key, o.second});
    }
}

// The keys of every chunk sorted as one, in buckets of key ranges: a sample of the keys
// chooses where the buckets part (equal keys always fall into the same one), each chunk's keys
// are put into their buckets, then each bucket is sorted on its own. The buckets, in order,
// are the keys in order.
class SortedTexts
{
public:
    SortedTexts(std::vector<Chunk> &chunks, int threads)
    {
        chooseBounds(chunks, std::min(threads * 4, 4096));
        fillBuckets(chunks);
        eachOnThreads(buckets(), threads, [this](int b) {
            std::sort(m_keys.begin() + m_begin[size_t(b)], m_keys.begin() + m_begin[size_t(b) + 1], textBefore);
        });
    }

    int buckets() const { return int(m_begin.size()) - 1; }
    const TextKey *begin(int bucket) const { return m_keys.data() + m_begin[size_t(bucket)]; }
    const TextKey *end(int bucket) const { return m_keys.data() + m_begin[size_t(bucket) + 1]; }

private:
    void chooseBounds(const std::vector<Chunk> &chunks, int wanted)
    {
        constexpr size_t kSamplesPerBucket = 16;
        std::vector<TextKey> samples;
        for (const Chunk &c : chunks) {
            const size_t step = std::max<size_t>(1, c.texts.size() / (size_t(wanted) * kSamplesPerBucket));
            for (size_t i = step / 2; i < c.texts.size(); i += step)
                samples.push_back(c.texts[i]);
        }
        std::sort(samples.begin(), samples.end(), textBefore);
        for (int b = 1; b < wanted && !samples.empty(); ++b) {
            const TextKey &bound = samples[samples.size() * size_t(b) / size_t(wanted)];
            if (m_bounds.empty() || textBefore(m_bounds.back(), bound))
                m_bounds.push_back(bound);
        }
    }

    // A key's bucket: the number of bounds it is not before (equal keys, equal buckets).
    std::uint16_t bucketOf(const TextKey &key) const
    {
        return std::uint16_t(std::upper_bound(m_bounds.begin(), m_bounds.end(), key, textBefore) - m_bounds.begin());
    }

    void fillBuckets(std::vector<Chunk> &chunks)
    {
        const size_t count = m_bounds.size() + 1;
        std::vector<std::vector<size_t>> sizes(chunks.size(), std::vector<size_t>(count, 0));
        inParallel(int(chunks.size()), [&](int part) {
            Chunk &c = chunks[size_t(part)];
            c.bucketOf.resize(c.texts.size());
            for (size_t i = 0; i < c.texts.size(); ++i)
                ++sizes[size_t(part)][c.bucketOf[i] = bucketOf(c.texts[i])];
        });
        // Where each chunk's keys of each bucket go: the buckets one after another, within a
        // bucket the chunks one after another.
        std::vector<std::vector<size_t>> at(chunks.size(), std::vector<size_t>(count, 0));
        size_t total = 0;
        m_begin.assign(count + 1, 0);
        for (size_t b = 0; b < count; ++b) {
            m_begin[b] = total;
            for (size_t part = 0; part < chunks.size(); ++part) {
                at[part][b] = total;
                total += sizes[part][b];
            }
        }
        m_begin[count] = total;
        m_keys.resize(total);
        inParallel(int(chunks.size()), [&](int part) {
            Chunk &c = chunks[size_t(part)];
            std::vector<size_t> &next = at[size_t(part)];
            for (size_t i = 0; i < c.texts.size(); ++i)
                m_keys[next[c.bucketOf[i]]++] = c.texts[i];
            std::vector<TextKey>().swap(c.texts);
            std::vector<std::uint16_t>().swap(c.bucketOf);
        });
    }

    std::vector<TextKey> m_bounds;
    std::vector<TextKey> m_keys;
    std::vector<size_t> m_begin;  // of each bucket in m_keys, and the end
};

// Gives the rows of numbers ranks from 1 on, equal values equal ranks; returns the last rank.
std::uint32_t rankNumbers(std::vector<Chunk> &chunks, std::vector<std::uint32_t> &ofRow)
{
    std::vector<NumberKey> numbers;
    for (Chunk &c : chunks)
        numbers.insert(numbers.end(), c.numbers.begin(), c.numbers.end());
    std::sort(numbers.begin(), numbers.end(), [](const NumberKey &a, const NumberKey &b) { return a.value < b.value; });
    std::uint32_t rank = 0;
    for (size_t i = 0; i < numbers.size(); ++i) {
        if (i == 0 || numbers[i].value != numbers[i - 1].value)
            ++rank;
        ofRow[size_t(numbers[i].row)] = rank;
    }
    return rank;
}

// Gives the rows of texts ranks after `last`, bucket by bucket in parallel: a bucket's first
// rank follows the distinct keys of the buckets before it.
void rankTexts(const SortedTexts &texts, std::uint32_t last, int threads, std::vector<std::uint32_t> &ofRow)
{
    const int buckets = texts.buckets();
    std::vector<std::uint32_t> distinct(size_t(buckets), 0);
    eachOnThreads(buckets, threads, [&](int b) {
        for (const TextKey *k = texts.begin(b); k != texts.end(b); ++k)
            distinct[size_t(b)] += (k == texts.begin(b) || compareTexts(k[-1], *k) != 0) ? 1 : 0;
    });
    std::vector<std::uint32_t> first(size_t(buckets), 0);
    for (int b = 0; b < buckets; ++b) {
        first[size_t(b)] = last;
        last += distinct[size_t(b)];
    }
    eachOnThreads(buckets, threads, [&](int b) {
        std::uint32_t rank = first[size_t(b)];
        for (const TextKey *k = texts.begin(b); k != texts.end(b); ++k) {
            if (k == texts.begin(b) || compareTexts(k[-1], *k) != 0)
                ++rank;
            ofRow[size_t(k->row)] = rank;
        }
    });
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
    const std::uint32_t lastNumber = rankNumbers(chunks, ranks.ofRow);
    const SortedTexts texts(chunks, parts);
    rankTexts(texts, lastNumber, parts, ranks.ofRow);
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
