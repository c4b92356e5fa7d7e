// Color: four 32-bit float channels r, g, b, a, nominally 0..1 but never clamped when
// stored; the default is opaque black. Packing to integers rounds and wraps to the field
// width, HTML text clamps. Printed as "r,g,b,a" (no spaces).
#pragma once

#include "core/math/math_funcs.h"

#include <type_traits>

class String;

struct Color {
	union {
		struct {
			float r;
			float g;
			float b;
			float a;
		};
		float components[4];
	};

	_FORCE_INLINE_ float &operator[](int p_idx) { return components[p_idx]; }
	_FORCE_INLINE_ const float &operator[](int p_idx) const { return components[p_idx]; }

	// Channels from the most significant field down in the order of the name; each is
	// round(x * 255) (or 65535) taken to its low 8 (16) bits.
	uint32_t to_rgba32() const;
	uint32_t to_argb32() const;
	uint32_t to_abgr32() const;
	uint64_t to_rgba64() const;
	uint64_t to_argb64() const;
	uint64_t to_abgr64() const;

	// HSV view: value is the largest channel; hue in [0, 1).
	float get_h() const;
	float get_s() const;
	float get_v() const;
	// Recompute r, g, b from the changed component and the other two; alpha is kept.
	void set_h(float p_h) { set_hsv(p_h, get_s(), get_v(), a); }
	void set_s(float p_s) { set_hsv(get_h(), p_s, get_v(), a); }
	void set_v(float p_v) { set_hsv(get_h(), get_s(), p_v, a); }
	void set_hsv(float p_h, float p_s, float p_v, float p_alpha = 1.0f);
	// The colour of the given HSV; the colour it is called on is not used.
	Color from_hsv(float p_h, float p_s, float p_v, float p_a = 1.0f) const;

	// Channels times 255 as integers, and back.
	int get_r8() const { return Math::safe_ftoi(Math::round(r * 255.0f)); }
	int get_g8() const { return Math::safe_ftoi(Math::round(g * 255.0f)); }
	int get_b8() const { return Math::safe_ftoi(Math::round(b * 255.0f)); }
	int get_a8() const { return Math::safe_ftoi(Math::round(a * 255.0f)); }
	void set_r8(int p_r8) { r = p_r8 / 255.0f; }
	void set_g8(int p_g8) { g = p_g8 / 255.0f; }
	void set_b8(int p_b8) { b = p_b8 / 255.0f; }
	void set_a8(int p_a8) { a = p_a8 / 255.0f; }

	void invert();
	Color inverted() const;
	// Each of r, g, b moved half-way round the unit interval.
	void contrast();
	Color contrasted() const;
	Color lightened(float p_amount) const;
	Color darkened(float p_amount) const;
	Color linear_interpolate(const Color &p_to, float p_weight) const;
	// p_over composited on top of this colour.
	Color blend(const Color &p_over) const;
	// The mean of r, g and b; reports a deprecation warning on its first use.
	float gray() const;

	// Lower-case hex digits, aarrggbb with alpha, else rrggbb; no "#".
	String to_html(bool p_alpha = true) const;

	bool operator==(const Color &p_color) const { return r == p_color.r && g == p_color.g && b == p_color.b && a == p_color.a; }
	bool operator!=(const Color &p_color) const { return !(*this == p_color); }
	Color operator+(const Color &p_color) const { return Color(r + p_color.r, g + p_color.g, b + p_color.b, a + p_color.a); }
	void operator+=(const Color &p_color) { *this = *this + p_color; }
	Color operator-(const Color &p_color) const { return Color(r - p_color.r, g - p_color.g, b - p_color.b, a - p_color.a); }
	void operator-=(const Color &p_color) { *this = *this - p_color; }
	Color operator*(const Color &p_color) const { return Color(r * p_color.r, g * p_color.g, b * p_color.b, a * p_color.a); }
	Color operator*(float p_rvalue) const { return Color(r * p_rvalue, g * p_rvalue, b * p_rvalue, a * p_rvalue); }
	void operator*=(const Color &p_color) { *this = *this * p_color; }
	void operator*=(float p_rvalue) { *this = *this * p_rvalue; }
	Color operator/(const Color &p_color) const { return Color(r / p_color.r, g / p_color.g, b / p_color.b, a / p_color.a); }
	Color operator/(float p_rvalue) const { return Color(r / p_rvalue, g / p_rvalue, b / p_rvalue, a / p_rvalue); }
	void operator/=(const Color &p_color) { *this = *this / p_color; }
	void operator/=(float p_rvalue) { *this = *this / p_rvalue; }
	// Every channel, alpha included, becomes 1 - x.
	Color operator-() const { return Color(1.0f - r, 1.0f - g, 1.0f - b, 1.0f - a); }

	// "r,g,b,a".
	operator String() const;

	// A 32-bit 0xRRGGBBAA word, each byte / 255.
	static Color hex(uint32_t p_hex);
	// 0xRRRRGGGGBBBBAAAA, each 16-bit field / 65535.
	static Color hex64(uint64_t p_hex);
	// Shared-exponent 9-9-9-5 HDR form; alpha 1.
	static Color from_rgbe9995(uint32_t p_rgbe);
	// "#" optional; 3 or 4 digits double up; 6 are RRGGBB, 8 are AARRGGBB. Anything else
	// is reported and gives opaque black.
	static Color html(const String &p_color);
	// Exactly 6 or 8 hex digits after an optional "#"; the short forms are not valid here.
	static bool html_is_valid(const String &p_color);
	// Looks the name up ignoring case and the characters " -_'."; an unknown name is
	// reported and gives opaque black.
	static Color named(const String &p_name);
	// The named-colour table in name order, for listings.
	static int get_named_color_count();
	static const char *get_named_color_name(int p_idx);
	static Color get_named_color(int p_idx);

	constexpr Color() :
			components{ 0, 0, 0, 1.0f } {}
	constexpr Color(float p_r, float p_g, float p_b, float p_a = 1.0f) :
			components{ p_r, p_g, p_b, p_a } {}
};

static_assert(sizeof(Color) == 16, "Color is stored inline in Variant");
static_assert(std::is_trivially_copyable<Color>::value, "Color is copied as plain bytes");
