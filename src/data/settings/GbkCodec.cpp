/*
 * Converts between GBK bytes and QString with iconv, in runs: convertRun goes as far as the input
 * allows, then decode or encode deals with the one unit that stopped it and starts again behind
 * it. Undecodable bytes travel through the text as code units from U+DC80 to U+DCFF, a range both
 * directions must agree on.
 */
#include "settings/GbkCodec.h"

#include <iconv.h>

#include <cerrno>
#include <vector>

namespace {
constexpr char16_t kEscapeBase = 0xDC00;

class Iconv
{
public:
    // iconv_open reports failure with the value -1, not null, which is what valid() tests. Copying
    // is deleted because two owners would close the same handle twice.
    Iconv(const char *to, const char *from) : m_handle(iconv_open(to, from)) { }
    ~Iconv()
    {
        if (valid())
            iconv_close(m_handle);
    }
    Iconv(const Iconv &) = delete;
    Iconv &operator=(const Iconv &) = delete;
    bool valid() const { return m_handle != reinterpret_cast<iconv_t>(-1); }
    iconv_t handle() const { return m_handle; }

private:
    iconv_t m_handle;
};

// Converts as much of [in, in+len) as converts; returns the bytes consumed.
size_t convertRun(iconv_t cd, const char *in, size_t len, std::vector<char> &out)
{
    char *src = const_cast<char *>(in);
    size_t srcLeft = len;
    char buffer[4096];
    // iconv moves src and dst itself. A full buffer (E2BIG) just means another round: 5000 ASCII
    // bytes become 10000 bytes of UTF-16, taken out in three rounds. Output is appended before the
    // error test, so what converted ahead of a bad sequence is kept.
    while (srcLeft > 0) {
        char *dst = buffer;
        size_t dstLeft = sizeof buffer;
        const size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.insert(out.end(), buffer, dst);
        if (rc == static_cast<size_t>(-1) && errno != E2BIG)
            break;  // invalid or incomplete sequence at src
    }
    return len - srcLeft;
}
}  // namespace

namespace Gbk {

QString decode(const QByteArray &bytes)
{
    Iconv cd("UTF-16LE", "GBK");
    QString result;
    if (!cd.valid()) {
        for (char c : bytes)
            result += static_cast<unsigned char>(c) < 0x80
                ? QChar(c)
                : QChar(char16_t(kEscapeBase + static_cast<unsigned char>(c)));
        return result;
    }
    std::vector<char> out;
    size_t pos = 0;
    const size_t total = static_cast<size_t>(bytes.size());
    // The bytes 41 FF 42 give "A", then U+DCFF for the bad byte, then "B". Each round ends the
    // input or steps over one byte, so the loop ends.
    while (pos < total) {
        out.clear();
        const size_t used = convertRun(cd.handle(), bytes.constData() + pos, total - pos, out);
        // Two bytes make one QChar, which takes a machine that stores UTF-16 low byte first.
        result.append(reinterpret_cast<const QChar *>(out.data()), static_cast<qsizetype>(out.size() / 2));
        pos += used;
        if (pos < total) {
            const auto bad = static_cast<unsigned char>(bytes[static_cast<qsizetype>(pos)]);
            result += QChar(char16_t(kEscapeBase + bad));
            ++pos;
            // Puts the converter back in its initial state before it goes on behind the bad byte.
            iconv(cd.handle(), nullptr, nullptr, nullptr, nullptr);
        }
    }
    return result;
}

QByteArray encode(const QString &text)
{
    Iconv cd("GBK", "UTF-16LE");
    QByteArray result;
    std::vector<char> out;
    qsizetype i = 0;
    while (i < text.size()) {
        const char16_t c = text[i].unicode();
        // Starts at 0x80 because decode escapes no ASCII byte; U+DCFF becomes 0xFF again.
        if (c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF) {
            result += static_cast<char>(c - kEscapeBase);
            ++i;
            continue;
        }
        // Take the run up to the next escaped byte and convert it in one go.
        qsizetype end = i;
        while (end < text.size()) {
            const char16_t e = text[end].unicode();
            if (e >= kEscapeBase + 0x80 && e <= kEscapeBase + 0xFF)
                break;
            ++end;
        }
        const char *runStart = reinterpret_cast<const char *>(text.constData() + i);
        const size_t runBytes = static_cast<size_t>(end - i) * 2;
        size_t done = 0;
        // `done` counts bytes, two to a code unit. If the second of three units has no GBK form,
        // the first call uses 2 bytes, "?" moves `done` to 4, and the next call converts the
        // third.
        while (done < runBytes) {
            out.clear();
            size_t used = cd.valid() ? convertRun(cd.handle(), runStart + done, runBytes - done, out) : 0;
            result.append(out.data(), static_cast<qsizetype>(out.size()));
            done += used;
            if (done < runBytes) {
                // A character GBK cannot hold (or a broken surrogate pair): write "?".
                result += '?';
                done += 2;
                if (cd.valid())
                    iconv(cd.handle(), nullptr, nullptr, nullptr, nullptr);
            }
        }
        i = end;
    }
    return result;
}

}  // namespace Gbk
