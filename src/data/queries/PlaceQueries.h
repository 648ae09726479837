#pragma once

#include <QString>

// The queries of the place list (tblCity), in the Access dialect: the default data sources of
// the controls that offer places, whose second column is the place.
namespace PlaceQueries {

// A combo field's default list.
QString forCombo();
// A query grid's default list (the same rows, written with a capital From).
QString forGrid();

}  // namespace PlaceQueries
