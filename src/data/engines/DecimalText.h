#pragma once

#include <QString>

// A decimal's digits in one form whichever engine gave them back: no sign for zero, no leading
// zeros, no trailing zeros after the point ("-012.50" is "-12.5"), so that two decimals compare
// equal as texts exactly when they are the same number.
QString PlainDecimal(QString text);
