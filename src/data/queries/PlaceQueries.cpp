/*
 * Returns fixed query texts that read tblCity whole, with no filter.
 */
#include "queries/PlaceQueries.h"

namespace PlaceQueries {

QString forCombo()
{
    return QStringLiteral("Select * from tblCity");
}

QString forGrid()
{
    return QStringLiteral("Select * From tblCity");
}

}  // namespace PlaceQueries
