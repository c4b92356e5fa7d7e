// Calendar: the proleptic Gregorian calendar in closed form (years numbered
// astronomically: year 0 exists and is a leap year). Whole 400-year eras are
// counted by division, never by looping over years, so a date of any 64-bit
// time converts in constant time.
#pragma once

#include "core/typedefs.h"

namespace Calendar {

constexpr int64_t SECONDS_PER_DAY = 86400;

struct Civil {
	int64_t year;
	int month; // 1..12
	int day; // 1..31
};

// Divisible by 4 and not by 100 unless by 400, for negative years too.
bool is_leap_year(int64_t p_year);
// Days since 1970-01-01 of a valid date; exact for |year| up to 10^15.
int64_t days_from_civil(int64_t p_year, int p_month, int p_day);
// The date of a day counted from 1970-01-01; exact for every 64-bit day count
// that a 64-bit second count can produce.
Civil civil_from_days(int64_t p_days);
// 0 = Sunday; 1970-01-01 was a Thursday.
int weekday_from_days(int64_t p_days);

} // namespace Calendar
