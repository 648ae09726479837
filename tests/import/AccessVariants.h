#pragma once

#include <QByteArray>
#include <QString>

#include <random>

// Damaged copies of an Access file, made the ways files are damaged: cut short (at any byte
// or at a page's end), bytes flipped here and there, and runs of a page overwritten with
// zeros, ones or noise, most often on the first pages, where the catalogue and the table
// definitions lie. The same seed makes the same copies.
class AccessVariants
{
public:
    enum class Kind { Cut, CutAtPage, Flipped, Overwritten };

    struct Variant {
        Kind kind;
        QByteArray bytes;
        QString description;
    };

    explicit AccessVariants(unsigned seed) : m_random(seed) { }

    Variant next(const QByteArray &original, int pageSize)
    {
        const int which = pick(0, 3);
        switch (which) {
        case 0: {
            const qsizetype size = pick(1, int(original.size()) - 1);
            return {Kind::Cut, original.left(size), QStringLiteral("cut at byte %1").arg(size)};
        }
        case 1: {
            const int pages = int(original.size() / pageSize);
            const qsizetype size = qsizetype(pick(1, pages - 1)) * pageSize;
            return {Kind::CutAtPage, original.left(size), QStringLiteral("cut after page %1").arg(size / pageSize)};
        }
        case 2: {
            QByteArray bytes = original;
            QStringList places;
            for (int n = pick(1, 16); n > 0; --n) {
                const qsizetype at = place(bytes.size(), pageSize);
                bytes[at] = char(bytes[at] ^ (1 << pick(0, 7)));
                places << QString::number(at);
            }
            return {Kind::Flipped, bytes, QStringLiteral("bits flipped at %1").arg(places.join(QLatin1Char(',')))};
        }
        default: {
            QByteArray bytes = original;
            const qsizetype at = place(bytes.size(), pageSize);
            const int length = std::min<int>(pick(1, 64), int(bytes.size() - at));
            const int fill = pick(0, 2);
            for (int i = 0; i < length; ++i)
                bytes[at + i] = fill == 0 ? '\0' : fill == 1 ? char(0xff) : char(pick(0, 255));
            return {Kind::Overwritten, bytes,
                    QStringLiteral("%1 bytes at %2 overwritten (%3)").arg(length).arg(at).arg(fill)};
        }
        }
    }

private:
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }

    // Half the time on the first eight pages, else anywhere.
    qsizetype place(qsizetype size, int pageSize)
    {
        const qsizetype front = std::min<qsizetype>(size, qsizetype(pageSize) * 8);
        return pick(0, 1) ? pick(0, int(front) - 1) : pick(0, int(size) - 1);
    }

    std::mt19937 m_random;
};
