/*
 * Brings a decimal to one spelling by text steps alone, so no digit is lost to rounding. "-0.00"
 * loses its sign, then its zeros and point, and the remaining "0" returns unsigned.
 */
#include "engines/DecimalText.h"

QString PlainDecimal(QString text)
{
    text = text.trimmed();
    const bool negative = text.startsWith(QLatin1Char('-'));
    if (negative || text.startsWith(QLatin1Char('+')))
        text.remove(0, 1);
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    while (text.size() > 1 && text.startsWith(QLatin1Char('0')) && text[1] != QLatin1Char('.'))
        text.remove(0, 1);
    if (text.isEmpty() || text == QLatin1String("0"))
        return QStringLiteral("0");
    return negative ? QLatin1Char('-') + text : text;
}
