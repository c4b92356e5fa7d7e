// The era arithmetic: shifting the year to start in March puts the leap day at
// its end, so the day of the year follows from the month by one linear formula
// (153 days per five months) and a 400-year era has a fixed 146097 days.
#include "core/bind/calendar.h"

namespace Calendar {

namespace {

constexpr int64_t DAYS_PER_ERA = 146097;
// Days from 0000-03-01 to 1970-01-01.
constexpr int64_t EPOCH_SHIFT = 719468;

int64_t floor_div(int64_t p_a, int64_t p_b) {
	int64_t q = p_a / p_b;
	return (p_a % p_b != 0 && ((p_a < 0) != (p_b < 0))) ? q - 1 : q;
}

} // namespace

bool is_leap_year(int64_t p_year) {
	return (p_year % 4 == 0) && ((p_year % 100 != 0) || (p_year % 400 == 0));
}

int64_t days_from_civil(int64_t p_year, int p_month, int p_day) {
	const int64_t y = p_year - (p_month <= 2 ? 1 : 0);
	const int64_t era = floor_div(y, 400);
	const int64_t yoe = y - era * 400; // 0..399
	const int64_t doy = (153 * (p_month > 2 ? p_month - 3 : p_month + 9) + 2) / 5 + p_day - 1; // 0..365
	const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy; // 0..146096
	return era * DAYS_PER_ERA + doe - EPOCH_SHIFT;
}

Civil civil_from_days(int64_t p_days) {
	const int64_t z = p_days + EPOCH_SHIFT;
	const int64_t era = floor_div(z, DAYS_PER_ERA);
	const int64_t doe = z - era * DAYS_PER_ERA; // 0..146096
	const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365; // 0..399
	const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100); // 0..365
	const int64_t mp = (5 * doy + 2) / 153; // 0..11, from March
	Civil c;
	c.day = int(doy - (153 * mp + 2) / 5 + 1);
	c.month = int(mp < 10 ? mp + 3 : mp - 9);
	c.year = yoe + era * 400 + (c.month <= 2 ? 1 : 0);
	return c;
}

int weekday_from_days(int64_t p_days) {
	int64_t w = (p_days + 4) % 7;
	return int(w < 0 ? w + 7 : w);
}

} // namespace Calendar
