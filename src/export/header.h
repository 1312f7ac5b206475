// The Cabrillo header tags an operator gives: by option (--category-station
// FIXED) or by a line of the settings file (CATEGORY-STATION FIXED), one
// table of tags and the values Cabrillo 3.0 allows for each, and the
// defaults a log gets for the tags nobody gave.
#pragma once

#include <string>
#include <string_view>

#include "export/lines.h"

// Sets the header tag `tag` (upper case, as Cabrillo names it: "NAME",
// "CATEGORY-BAND", ...) from value; false with a message naming `given` (the
// option or the settings line) when the tag is not one of them or the value
// is not allowed. ADDRESS and SOAPBOX add a line; the others replace.
bool SetHeaderTag(std::string_view tag, const std::string& value, CabrilloHeader& h,
                  const std::string& given, std::string& error);
// True when tag is one of the tags SetHeaderTag takes.
bool IsHeaderTag(std::string_view tag);

// Every tag `over` has replaces the same tag of `base` (ADDRESS and SOAPBOX
// as a whole).
void MergeHeader(CabrilloHeader& base, const CabrilloHeader& over);

// The tags nobody gave: OPERATORS the own call, CATEGORY-OPERATOR SINGLE-OP
// (MULTI-OP when OPERATORS names more than one call), CATEGORY-ASSISTED
// NON-ASSISTED, CATEGORY-STATION FIXED, CATEGORY-TRANSMITTER ONE. The band,
// mode, power and the claimed score come from the contacts (export.h).
void DefaultHeader(CabrilloHeader& h);
