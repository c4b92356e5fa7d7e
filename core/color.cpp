// Color: integer packing, HSV, HTML text, shading and the named-colour lookup.
// Float-to-integer steps go through helpers that are defined for any float (NaN,
// infinities, huge values), since colours arrive from scripts and files unchecked.
#include "core/color.h"

#include "core/color_names.h"
#include "core/error_macros.h"
#include "core/ustring.h"

#include <algorithm>
#include <cstring>

namespace {

// round(x * scale), then the low bits of that integer; exact for any finite input.
uint64_t pack_channel(float p_x, float p_scale, double p_modulus) {
	double v = double(Math::round(p_x * p_scale));
	// NaN is the one value unequal to itself. Neither it nor an infinity, which a huge finite
	// channel can become after scaling, has a defined integer conversion, so both pack as 0.
	if (!(v == v) || Math::is_inf(v)) {
		return 0;
	}
	// fmod keeps the sign of its dividend, so a negative remainder is raised by one modulus to
	// match the low bits of a two's complement integer. At scale 255, 2.0 gives 510 and then 254,
	// while -1.0 gives -255 and then 1.
	v = Math::fmod(v, p_modulus);
	if (v < 0) {
		v += p_modulus;
	}
	return uint64_t(v);
}

uint32_t pack8(float p_x) {
	return uint32_t(pack_channel(p_x, 255.0f, 256.0));
}

uint64_t pack16(float p_x) {
	return pack_channel(p_x, 65535.0f, 65536.0);
}

int hex_digit(CharType p_c) {
	if (p_c >= '0' && p_c <= '9') {
		return int(p_c - '0');
	}
	if (p_c >= 'a' && p_c <= 'f') {
		return int(p_c - 'a') + 10;
	}
	if (p_c >= 'A' && p_c <= 'F') {
		return int(p_c - 'A') + 10;
	}
	return -1;
}

// The byte written as two hex digits at p_ofs, or -1 for a bad digit.
int parse_hex_pair(const String &p_str, int p_ofs) {
	// There is no bounds check here. The caller must guarantee two characters from p_ofs on;
	// html() does so by accepting only 6 or 8 digits first.
	int hi = hex_digit(p_str[p_ofs]);
	int lo = hex_digit(p_str[p_ofs + 1]);
	if (hi < 0 || lo < 0) {
		return -1;
	}
	return hi * 16 + lo;
}

String to_hex_pair(float p_val) {
	static const char digits[] = "0123456789abcdef";
	float v = Math::round(p_val * 255.0f);
	int iv = 0;
	// Clamping comes before the integer conversion, so huge values never reach int() and iv stays
	// a valid pair of table indices. Unlike pack8, 2.0 becomes "ff" here instead of wrapping; 0.2
	// gives 51, written "33".
	if (v >= 255.0f) {
		iv = 255;
	} else if (v > 0.0f) { // Also sends NaN to 0.
		iv = int(v);
	}
	String ret;
	ret += CharType(digits[iv >> 4]);
	ret += CharType(digits[iv & 0xF]);
	return ret;
}

struct NamedColor {
	const char *name;
	Color color;
};

// Each list entry expands to one table row with its trailing comma, so a name and its colour
// cannot drift apart. Alpha comes from the constructor default, 1.
#define ZAVEL_NAMED_COLOR_ENTRY(m_name, m_r, m_g, m_b) { m_name, Color(m_r, m_g, m_b) },
const NamedColor named_colors[] = {
	ZAVEL_NAMED_COLOR_LIST(ZAVEL_NAMED_COLOR_ENTRY)
};
#undef ZAVEL_NAMED_COLOR_ENTRY

const int named_color_count = int(sizeof(named_colors) / sizeof(named_colors[0]));

// Indices of named_colors in name order (strcmp order equals code-point order for
// these lower-case ASCII names). Built once, on first use.
struct NamedColorIndex {
	int order[named_color_count];

	NamedColorIndex() {
		for (int i = 0; i < named_color_count; i++) {
			order[i] = i;
		}
		// Sorting indices leaves the table itself const. The order must come from the same strcmp
		// that named() searches with, or its binary search would miss entries.
		std::sort(order, order + named_color_count, [](int p_a, int p_b) {
			return strcmp(named_colors[p_a].name, named_colors[p_b].name) < 0;
		});
	}
};

const NamedColorIndex &named_color_index() {
	// A function-local static is initialised once even when several threads arrive together.
	static const NamedColorIndex index;
	return index;
}

} // namespace

uint32_t Color::to_rgba32() const {
	// pack8 never exceeds 255, so the fields cannot overlap, and being unsigned they can be
	// shifted into the top bit. Opaque red gives 0xFF0000FF here and 0xFFFF0000 from to_argb32().
	return (pack8(r) << 24) | (pack8(g) << 16) | (pack8(b) << 8) | pack8(a);
}

uint32_t Color::to_argb32() const {
	return (pack8(a) << 24) | (pack8(r) << 16) | (pack8(g) << 8) | pack8(b);
}

uint32_t Color::to_abgr32() const {
	return (pack8(a) << 24) | (pack8(b) << 16) | (pack8(g) << 8) | pack8(r);
}

uint64_t Color::to_rgba64() const {
	// pack16 returns 64 bits because a shift by 48 would be undefined on a 32-bit value.
	return (pack16(r) << 48) | (pack16(g) << 32) | (pack16(b) << 16) | pack16(a);
}

uint64_t Color::to_argb64() const {
	return (pack16(a) << 48) | (pack16(r) << 32) | (pack16(g) << 16) | pack16(b);
}

uint64_t Color::to_abgr64() const {
	return (pack16(a) << 48) | (pack16(b) << 32) | (pack16(g) << 16) | pack16(r);
}

float Color::get_h() const {
	float min = MIN(r, g);
	min = MIN(min, b);
	float max = MAX(r, g);
	max = MAX(max, b);

	float delta = max - min;
	// A grey has no hue. Returning 0 also avoids dividing by zero below.
	if (delta == 0) {
		return 0;
	}

	float h;
	if (r == max) {
		h = (g - b) / delta; // Between yellow and magenta.
	} else if (g == max) {
		h = 2 + (b - r) / delta; // Between cyan and yellow.
	} else {
		h = 4 + (r - g) / delta; // Between magenta and cyan.
	}
	h /= 6.0f;
	// Only the red sector can go negative, when blue exceeds green. For (1, 0, 0.5) the quotient
	// is -0.5, which becomes -0.083 and wraps to about 0.917.
	if (h < 0) {
		h += 1.0f;
	}
	return h;
}

float Color::get_s() const {
	float min = MIN(r, g);
	min = MIN(min, b);
	float max = MAX(r, g);
	max = MAX(max, b);
	float delta = max - min;
	// Black would divide by zero, so it counts as unsaturated.
	return (max != 0) ? (delta / max) : 0;
}

float Color::get_v() const {
	float max = MAX(r, g);
	max = MAX(max, b);
	return max;
}

void Color::set_hsv(float p_h, float p_s, float p_v, float p_alpha) {
	a = p_alpha;
	// Hue is not stored anywhere, so a grey forgets it: set_h() on a grey ends here and changes
	// nothing, and set_s() on one starts from hue 0, which is red.
	if (p_s == 0) {
		r = g = b = p_v; // Achromatic.
		return;
	}

	// A hue below zero wraps round like any other, instead of falling outside the sectors.
	float h = Math::fposmod(p_h * 6.0f, 6.0f);
	// i is the sixth of the colour wheel and f the position inside it. p is the lowest channel, q
	// falls across the sector and t rises. Hue 0.25 with full saturation and value gives h = 1.5,
	// so i = 1, f = 0.5 and the result is (0.5, 1, 0).
	float i = Math::floor(h);
	float f = h - i;
	float p = p_v * (1 - p_s);
	float q = p_v * (1 - p_s * f);
	float t = p_v * (1 - p_s * (1 - f));

	switch (Math::safe_ftoi(i)) {
		case 0:
			r = p_v;
			g = t;
			b = p;
			break;
		case 1:
			r = q;
			g = p_v;
			b = p;
			break;
		case 2:
			r = p;
			g = p_v;
			b = t;
			break;
		case 3:
			r = p;
			g = q;
			b = p_v;
			break;
		case 4:
			r = t;
			g = p;
			b = p_v;
			break;
		default: // 5
			r = p_v;
			g = p;
			b = q;
			break;
	}
}

Color Color::from_hsv(float p_h, float p_s, float p_v, float p_a) const {
	float h = Math::fmod(p_h * 360.0f, 360.0f);
	// fmod keeps the sign, so a negative hue needs one more turn: -0.25 becomes -90 and then 270
	// degrees.
	if (h < 0.0f) {
		h += 360.0f;
	}
	float h_ = h / 60.0f;
	float c = p_v * p_s;
	// x is the middle channel, climbing to c at odd h_ and falling to 0 at even h_. For h_ = 4.5
	// it is half of c, so full saturation and value give (0.5, 0, 1).
	float x = c * (1.0f - Math::abs(Math::fmod(h_, 2.0f) - 1.0f));
	float cr, cg, cb;

	switch (Math::safe_ftoi(h_)) {
		case 0:
			cr = c;
			cg = x;
			cb = 0;
			break;
		case 1:
			cr = x;
			cg = c;
			cb = 0;
			break;
		case 2:
			cr = 0;
			cg = c;
			cb = x;
			break;
		case 3:
			cr = 0;
			cg = x;
			cb = c;
			break;
		case 4:
			cr = x;
			cg = 0;
			cb = c;
			break;
		case 5:
			cr = c;
			cg = 0;
			cb = x;
			break;
		default:
			cr = 0;
			cg = 0;
			cb = 0;
	}

	// Adding m lifts all three channels so that the largest equals p_v. With saturation 0.5 and
	// value 0.8, c and m are both 0.4 and the peak is 0.8.
	float m = p_v - c;
	return Color(m + cr, m + cg, m + cb, p_a);
}

void Color::invert() {
	// Alpha is left alone, unlike in the unary minus operator, which flips it too.
	r = 1.0f - r;
	g = 1.0f - g;
	b = 1.0f - b;
}

Color Color::inverted() const {
	Color c = *this;
	c.invert();
	return c;
}

void Color::contrast() {
	// 0.25 becomes 0.75 and 0.75 becomes 0.25, while exactly 0.5 reaches 1.0 and wraps to 0.
	r = Math::fmod(r + 0.5f, 1.0f);
	g = Math::fmod(g + 0.5f, 1.0f);
	b = Math::fmod(b + 0.5f, 1.0f);
}

Color Color::contrasted() const {
	Color c = *this;
	c.contrast();
	return c;
}

Color Color::lightened(float p_amount) const {
	Color res = *this;
	// The amount is the share of the remaining distance to white: 0.2 lightened by 0.5 gives 0.6.
	// It is not clamped, and alpha is kept.
	res.r = res.r + (1.0f - res.r) * p_amount;
	res.g = res.g + (1.0f - res.g) * p_amount;
	res.b = res.b + (1.0f - res.b) * p_amount;
	return res;
}

Color Color::darkened(float p_amount) const {
	Color res = *this;
	res.r = res.r * (1.0f - p_amount);
	res.g = res.g * (1.0f - p_amount);
	res.b = res.b * (1.0f - p_amount);
	return res;
}

Color Color::linear_interpolate(const Color &p_to, float p_weight) const {
	Color res = *this;
	// The differences use this colour's own channels, not res, which is changing. A weight outside
	// 0..1 extrapolates.
	res.r += (p_weight * (p_to.r - r));
	res.g += (p_weight * (p_to.g - g));
	res.b += (p_weight * (p_to.b - b));
	res.a += (p_weight * (p_to.a - a));
	return res;
}

Color Color::blend(const Color &p_over) const {
	Color res;
	float sa = 1.0f - p_over.a;
	res.a = a * sa + p_over.a;
	// With nothing visible in the result there is no colour to recover, and the divisions below
	// would be by zero.
	if (res.a == 0) {
		return Color(0, 0, 0, 0);
	}
	// Channels are not premultiplied by alpha, so each is weighted by its coverage and the sum
	// divided by the combined alpha. Half-transparent white over half-transparent black gives
	// alpha 0.75 and channels 0.5 / 0.75, about 0.667.
	res.r = (r * a * sa + p_over.r * p_over.a) / res.a;
	res.g = (g * a * sa + p_over.g * p_over.a) / res.a;
	res.b = (b * a * sa + p_over.b * p_over.a) / res.a;
	return res;
}

float Color::gray() const {
	WARN_PRINT_ONCE("This method has been deprecated and will be removed in the future");
	return (r + g + b) / 3.0f;
}

String Color::to_html(bool p_alpha) const {
	String txt;
	txt += to_hex_pair(r);
	txt += to_hex_pair(g);
	txt += to_hex_pair(b);
	if (p_alpha) {
		// Alpha goes in front because html() reads the first pair of eight digits as alpha.
		txt = to_hex_pair(a) + txt;
	}
	return txt;
}

Color::operator String() const {
	return rtos(r) + "," + rtos(g) + "," + rtos(b) + "," + rtos(a);
}

Color Color::hex(uint32_t p_hex) {
	// Fields are peeled off from the low end, so alpha comes first; the order of these shifts
	// defines the layout. 0xFF000080 gives red 1 and alpha 128 / 255.
	float a = (p_hex & 0xFF) / 255.0f;
	p_hex >>= 8;
	float b = (p_hex & 0xFF) / 255.0f;
	p_hex >>= 8;
	float g = (p_hex & 0xFF) / 255.0f;
	p_hex >>= 8;
	float r = (p_hex & 0xFF) / 255.0f;
	return Color(r, g, b, a);
}

Color Color::hex64(uint64_t p_hex) {
	float a = (p_hex & 0xFFFF) / 65535.0f;
	p_hex >>= 16;
	float b = (p_hex & 0xFFFF) / 65535.0f;
	p_hex >>= 16;
	float g = (p_hex & 0xFFFF) / 65535.0f;
	p_hex >>= 16;
	float r = (p_hex & 0xFFFF) / 65535.0f;
	return Color(r, g, b, a);
}

Color Color::from_rgbe9995(uint32_t p_rgbe) {
	float r = float(p_rgbe & 0x1ff);
	float g = float((p_rgbe >> 9) & 0x1ff);
	float b = float((p_rgbe >> 18) & 0x1ff);
	float e = float(p_rgbe >> 27);
	// 15 is the exponent bias, and the further 9 turns the 9-bit integer mantissa into a fraction;
	// there is no implied leading one. A mantissa of 256 with exponent 16 gives 256 / 256 = 1.0.
	float m = Math::pow(2.0f, e - 15.0f - 9.0f);
	return Color(r * m, g * m, b * m, 1.0f);
}

Color Color::html(const String &p_color) {
	String color = p_color;
	if (color.length() > 0 && color[0] == '#') {
		color = color.substr(1, color.length() - 1);
	}
	// Doubling a digit maps f to ff, so "f80" becomes "ff8800". Four digits become eight and
	// therefore also start with alpha.
	if (color.length() == 3 || color.length() == 4) {
		String expanded;
		for (int i = 0; i < color.length(); i++) {
			expanded += color[i];
			expanded += color[i];
		}
		color = expanded;
	}

	bool alpha;
	if (color.length() == 8) {
		alpha = true;
	} else if (color.length() == 6) {
		alpha = false;
	} else {
		ERR_FAIL_V(Color());
	}

	int a = 255;
	int from = 0;
	if (alpha) {
		a = parse_hex_pair(color, 0);
		if (a < 0) {
			ERR_FAIL_V(Color());
		}
		from = 2;
	}
	int r = parse_hex_pair(color, from + 0);
	int g = parse_hex_pair(color, from + 2);
	int b = parse_hex_pair(color, from + 4);
	if (r < 0 || g < 0 || b < 0) {
		ERR_FAIL_V(Color());
	}
	return Color(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f);
}

bool Color::html_is_valid(const String &p_color) {
	String color = p_color;
	if (color.length() > 0 && color[0] == '#') {
		color = color.substr(1, color.length() - 1);
	}
	if (color.length() != 6 && color.length() != 8) {
		return false;
	}
	for (int i = 0; i < color.length(); i++) {
		// This is the same digit test html() parses with, so a string accepted here parses there.
		if (hex_digit(color[i]) < 0) {
			return false;
		}
	}
	return true;
}

Color Color::named(const String &p_name) {
	// Names compare without case and without the separators people write them with.
	String name;
	bool plain = true; // Every table name is printable ASCII; a 0 would also cut the key short.
	for (int i = 0; i < p_name.length(); i++) {
		CharType c = p_name[i];
		if (c == ' ' || c == '-' || c == '_' || c == '\'' || c == '.') {
			continue;
		}
		if (c == 0 || c > 127) {
			plain = false;
		}
		if (c >= 'A' && c <= 'Z') {
			c += 'a' - 'A';
		}
		name += c;
	}
	CharString key = name.utf8();

	const NamedColorIndex &index = named_color_index();
	int low = 0;
	// An empty range skips the search, so a name with an unusable character goes straight to the
	// error below.
	int high = plain ? named_color_count - 1 : -1;
	// A match, if there is one, lies within order[low..high]. "Light Sky-Blue" is searched for as
	// "lightskyblue".
	while (low <= high) {
		int mid = low + (high - low) / 2;
		const NamedColor &entry = named_colors[index.order[mid]];
		int cmp = strcmp(key.get_data(), entry.name);
		if (cmp == 0) {
			return entry.color;
		}
		if (cmp < 0) {
			high = mid - 1;
		} else {
			low = mid + 1;
		}
	}
	ERR_FAIL_V(Color());
}

int Color::get_named_color_count() {
	return named_color_count;
}

const char *Color::get_named_color_name(int p_idx) {
	ERR_FAIL_INDEX_V(p_idx, named_color_count, "");
	// p_idx is a position in name order, not in the table. get_named_color() goes through the same
	// order, so equal indices give a matching name and colour.
	return named_colors[named_color_index().order[p_idx]].name;
}

Color Color::get_named_color(int p_idx) {
	ERR_FAIL_INDEX_V(p_idx, named_color_count, Color());
	return named_colors[named_color_index().order[p_idx]].color;
}
