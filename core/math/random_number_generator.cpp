// RandomNumberGenerator registration and the normal distribution.
#include "core/math/random_number_generator.h"

#include "core/class_db.h"
#include "core/math/math_defs.h"

#include <cmath>

// Turns uniform draws from the object's own generator into normally distributed values and exposes
// the class to scripts. A call takes two draws, plus one for each zero radius, so changing their
// number or order changes what a seeded script gets.
float RandomNumberGenerator::randfn(float p_mean, float p_deviation) {
	double angle = double(randbase.randf());
	double radius = double(randbase.randf());
	// A draw of 0 would put log(0) = -inf into the result.
	while (radius == 0.0) {
		radius = double(randbase.randf());
	}
	// The radius lies in (0, 1], so the root's argument is never negative. The smallest nonzero
	// draw, 2^-32, limits results to about 6.7 deviations from the mean.
	return p_mean + p_deviation * float(std::cos(Math_TAU * angle) * std::sqrt(-2.0 * std::log(radius)));
}

void RandomNumberGenerator::_bind_methods() {
	ClassDB::bind_method(D_METHOD("set_seed", "seed"), &RandomNumberGenerator::set_seed);
	ClassDB::bind_method(D_METHOD("get_seed"), &RandomNumberGenerator::get_seed);
	ClassDB::bind_method(D_METHOD("set_state", "state"), &RandomNumberGenerator::set_state);
	ClassDB::bind_method(D_METHOD("get_state"), &RandomNumberGenerator::get_state);

	ClassDB::bind_method(D_METHOD("randi"), &RandomNumberGenerator::randi);
	ClassDB::bind_method(D_METHOD("randf"), &RandomNumberGenerator::randf);
	ClassDB::bind_method(D_METHOD("randfn", "mean", "deviation"), &RandomNumberGenerator::randfn, DEFVAL(0.0), DEFVAL(1.0));
	ClassDB::bind_method(D_METHOD("randf_range", "from", "to"), &RandomNumberGenerator::randf_range);
	ClassDB::bind_method(D_METHOD("randi_range", "from", "to"), &RandomNumberGenerator::randi_range);
	ClassDB::bind_method(D_METHOD("randomize"), &RandomNumberGenerator::randomize);

	// Both properties read the same state word, but writing seed also discards a draw. Only
	// writing back state resumes the stream exactly where it was read.
	ADD_PROPERTY(PropertyInfo(Variant::INT, "seed"), "set_seed", "get_seed");
	ADD_PROPERTY(PropertyInfo(Variant::INT, "state"), "set_state", "get_state");
}
