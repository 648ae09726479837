#pragma once

#include <QByteArray>
#include <QString>

// Code page 936 (GBK), the text encoding of the settings files written on Chinese Windows.
// Bytes that are not valid GBK are kept: each becomes U+DC00 + byte when decoding and turns
// back into the same byte when encoding, so a damaged file survives a read and a write.
namespace Gbk {
QString decode(const QByteArray &bytes);
QByteArray encode(const QString &text);
}  // namespace Gbk
