// BroadPhase2DHashGrid: cells, bins, pair counting and the two culls.
#include "servers/physics_2d/broad_phase_2d_hash_grid.h"

#include "core/error_macros.h"
#include "core/math/math_funcs.h"
#include "core/project_settings.h"

#include <climits>
#include <cmath>

namespace {

// Callers reject non-finite boxes before they reach cell_coord: a NaN passes both range
// comparisons there, and converting it to an integer is undefined.
bool rect_is_finite(const Rect2 &p_rect) {
	return std::isfinite(p_rect.position.x) && std::isfinite(p_rect.position.y) && std::isfinite(p_rect.size.x) &&
			std::isfinite(p_rect.size.y);
}

// Rounds down rather than toward zero, so cells keep their size on both sides of the origin: with
// cells of 128, -1 gives cell -1 and 1 gives cell 0. Values outside int32 are clamped before the
// cast, which would otherwise be undefined.
int32_t cell_coord(real_t p_value, int p_cell_size) {
	double c = std::floor(double(p_value) / double(p_cell_size));
	if (c < double(INT32_MIN)) {
		return INT32_MIN;
	}
	if (c > double(INT32_MAX)) {
		return INT32_MAX;
	}
	return int32_t(c);
}

// Strict overlap: boxes that only touch do not pair.
_FORCE_INLINE_ bool rects_overlap(const Rect2 &p_a, const Rect2 &p_b) {
	// The single & evaluates all four comparisons without branching. Boxes spanning 0..10 and
	// 10..20 on x fail at 10 < 10, so a shared edge is no overlap.
	return (p_a.position.x < p_b.position.x + p_b.size.x) & (p_b.position.x < p_a.position.x + p_a.size.x) &
			(p_a.position.y < p_b.position.y + p_b.size.y) & (p_b.position.y < p_a.position.y + p_a.size.y);
}

} // namespace

// The prime is strictly above the setting: 4096 gives 6151, and 5 gives 13 rather than 5. A
// setting at or beyond the last prime reports an error and returns 0, which the constructor takes
// as a cue to fall back.
uint32_t BroadPhase2DHashGrid::bucket_count_for(uint32_t p_setting) {
	static const uint32_t primes[] = { 5, 13, 23, 47, 97, 193, 389, 769, 1543, 3079, 6151, 12289, 24593, 49157, 98317, 196613, 393241,
		786433, 1572869, 3145739, 6291469, 12582917, 25165843, 50331653, 100663319, 201326611, 402653189, 805306457, 1610612741, 0 };
	int idx = 0;
	while (primes[idx] != 0 && primes[idx] <= p_setting) {
		idx++;
	}
	ERR_FAIL_COND_V(primes[idx] == 0, 0);
	return primes[idx];
}

// Cell y sits in the upper 32 bits of the key, and the result keeps only the lower 32. The right
// shifts fold the upper bits down so that y also influences the bucket.
uint32_t BroadPhase2DHashGrid::_hash_key(uint64_t p_key) {
	uint64_t k = p_key;
	k = (~k) + (k << 18); // k * (2^18 - 1) - 1
	k = k ^ (k >> 31);
	k = k * 21;
	k = k ^ (k >> 11);
	k = k + (k << 6); // k * 65
	k = k ^ (k >> 22);
	return uint32_t(k);
}

// Both ends are inclusive, and a far edge lying exactly on a boundary counts into the next cell:
// with cells of 128, a box from 0 to 128 covers cells 0 and 1. If position plus size overflows to
// infinity, cell_coord still clamps it.
BroadPhase2DHashGrid::CellRange BroadPhase2DHashGrid::_cell_range(const Rect2 &p_rect) const {
	CellRange r;
	r.from_x = cell_coord(p_rect.position.x, cell_size);
	r.from_y = cell_coord(p_rect.position.y, cell_size);
	r.to_x = cell_coord(p_rect.position.x + p_rect.size.x, cell_size);
	r.to_y = cell_coord(p_rect.position.y + p_rect.size.y, cell_size);
	return r;
}

// Decides whether a box goes to large_elements instead of the bins. The first test compares its
// area measured in cells: with cells of 128 and a threshold of 512, a 3000 by 3000 box comes to
// about 563 and is large.
bool BroadPhase2DHashGrid::_is_large(const Rect2 &p_rect, const CellRange &p_range) const {
	Vector2 sz = p_rect.size / real_t(cell_size) * 1.0123981;
	if (sz.x * sz.y > large_object_min_surface) {
		return true;
	}
	// A long thin box would cover more cells than any area test catches; such an
	// element meets everything directly instead. The space sees the same pairs
	// either way, since it only hears of overlapping boxes.
	double cells = (double(p_range.to_x) - double(p_range.from_x) + 1) * (double(p_range.to_y) - double(p_range.from_y) + 1);
	// With a threshold of 512 the limit is 2064 cells, so a box one unit high and 3000 cells long
	// is large despite its tiny area. The count is in double because two full int32 ranges
	// multiplied would overflow 64 bits.
	return cells > double(large_object_min_surface) * 4 + 16;
}

// Different cells can land in the same bucket, so the chain is searched by full key. Null means
// that no element currently occupies the cell, since _exit_grid gives up a bin once both its sets
// are empty.
BroadPhase2DHashGrid::PosBin *BroadPhase2DHashGrid::_find_bin(uint64_t p_key) const {
	PosBin *pb = hash_table[_hash_key(p_key) % hash_table.size()];
	while (pb && pb->key != p_key) {
		pb = pb->next;
	}
	return pb;
}

// Only key and next need setting on a recycled bin, because _free_bin has already emptied its
// sets. New bins go to the head of the chain.
BroadPhase2DHashGrid::PosBin *BroadPhase2DHashGrid::_get_or_create_bin(uint64_t p_key) {
	uint32_t idx = _hash_key(p_key) % hash_table.size();
	PosBin *pb = hash_table[idx];
	while (pb && pb->key != p_key) {
		pb = pb->next;
	}
	if (pb) {
		return pb;
	}
	if (!free_bins.empty()) {
		pb = free_bins.back();
		free_bins.pop_back();
	} else {
		pb = new PosBin;
	}
	pb->key = p_key;
	pb->next = hash_table[idx];
	hash_table[idx] = pb;
	return pb;
}

// The caller must have unlinked the bin from its hash chain first, since next is reset here.
// Clearing a vector keeps its capacity, so a recycled bin can usually take elements without
// allocating.
void BroadPhase2DHashGrid::_free_bin(PosBin *p_bin) {
	p_bin->object_set.clear();
	p_bin->static_object_set.clear();
	p_bin->next = nullptr;
	// Bins come and go as things move across cells; keep a few for reuse.
	if (free_bins.size() < 4096) {
		free_bins.push_back(p_bin);
	} else {
		delete p_bin;
	}
}

// The entry returned may belong to either element, so callers use only the PairData that both
// sides share. The pointer holds until that list is changed.
BroadPhase2DHashGrid::PairEntry *BroadPhase2DHashGrid::_find_pair(Element *p_elem, Element *p_with) {
	// Both sides list the pair; search the shorter list.
	Element *in = p_elem;
	Element *other = p_with;
	if (p_with->paired.size() < p_elem->paired.size()) {
		in = p_with;
		other = p_elem;
	}
	for (PairEntry &pe : in->paired) {
		if (pe.other == other->self) {
			return &pe;
		}
	}
	return nullptr;
}

// Adds one reason for the two elements to be paired: a shared cell, or one of them being large.
// Two boxes sharing two cells end with rc 2. A new pair starts as not colliding; the pair callback
// is left to _check_motion, once the new box is stored.
void BroadPhase2DHashGrid::_pair_attempt(Element *p_elem, Element *p_with) {
	ERR_FAIL_COND(p_elem->_static && p_with->_static);
	PairEntry *E = _find_pair(p_elem, p_with);
	if (E) {
		E->pair->rc++;
		return;
	}
	PairData *pd = new PairData;
	p_elem->paired.push_back({ p_with->self, false, pd });
	p_with->paired.push_back({ p_elem->self, false, pd });
}

// Takes the entry out of both lists before freeing the PairData they point to. Erasing in place
// keeps the remaining entries in insertion order, on which the callback order depends.
void BroadPhase2DHashGrid::_drop_pair(Element *p_elem, Element *p_with, PairData *p_pair) {
	for (int side = 0; side < 2; side++) {
		Element *in = side == 0 ? p_elem : p_with;
		Element *other = side == 0 ? p_with : p_elem;
		for (size_t i = 0; i < in->paired.size(); i++) {
			if (in->paired[i].other == other->self) {
				in->paired.erase(in->paired.begin() + i);
				break;
			}
		}
	}
	delete p_pair;
}

// Must be called exactly once for each earlier _pair_attempt, or the pair would vanish early or
// outlive its shared cells.
void BroadPhase2DHashGrid::_unpair_attempt(Element *p_elem, Element *p_with) {
	PairEntry *E = _find_pair(p_elem, p_with);
	ERR_FAIL_COND(!E);
	PairData *pd = E->pair;
	pd->rc--;
	if (pd->rc == 0) {
		// A pair last reported as overlapping is closed here, because once dropped it is no longer
		// in the list that _check_motion walks. The callback gets back the ud that the pair
		// callback returned.
		if (pd->colliding && unpair_callback) {
			unpair_callback(p_elem->owner, p_elem->subindex, p_with->owner, p_with->subindex, pd->ud, unpair_userdata);
		}
		_drop_pair(p_elem, p_with, pd);
	}
}

// The flag lives in three places: the PairData and the entry on each side. All must change
// together, because _check_motion trusts the copy in whichever list it walks.
void BroadPhase2DHashGrid::_set_colliding(Element *p_elem, PairEntry &p_entry, bool p_colliding) {
	p_entry.pair->colliding = p_colliding;
	p_entry.colliding = p_colliding;
	for (PairEntry &back : element_map[p_entry.other]->paired) {
		if (back.other == p_elem->self) {
			back.colliding = p_colliding;
			break;
		}
	}
}

// Compares the stored box with those of all paired elements and calls back only where the overlap
// changed. The callbacks run while the paired list is being walked, so they must not add or remove
// pairs of this element.
void BroadPhase2DHashGrid::_check_motion(Element *p_elem) {
	const Rect2 aabb = p_elem->aabb;
	// A box equal to Rect2() is the marker for an element outside the grid, not a real box at the
	// origin.
	const bool in_grid = aabb != Rect2();
	const Rect2 *aabbs = element_aabbs.data();
	for (PairEntry &pe : p_elem->paired) {
		const Rect2 &other = aabbs[pe.other];
		// Without branches: whether two neighbours overlap is a coin toss to the predictor.
		const bool overlap = rects_overlap(aabb, other);
		// The same outside-the-grid test for the other box, spelled out by component to avoid
		// short-circuit branches.
		const bool other_in_grid = (other.position.x != 0) | (other.position.y != 0) | (other.size.x != 0) | (other.size.y != 0);
		const bool physical_collision = in_grid & overlap & other_in_grid;
		if (physical_collision == pe.colliding) {
			continue;
		}
		PairData *pd = pe.pair;
		const Element *with = element_map[pe.other];
		if (physical_collision) {
			if (pair_callback) {
				// Whatever the callback returns is kept with the pair and handed back when it is
				// unpaired.
				pd->ud = pair_callback(p_elem->owner, p_elem->subindex, with->owner, with->subindex, pair_userdata);
			}
		} else if (unpair_callback) {
			unpair_callback(p_elem->owner, p_elem->subindex, with->owner, with->subindex, pd->ud, unpair_userdata);
		}
		_set_colliding(p_elem, pe, physical_collision);
	}
}

// Range, size class and static flag are passed in because move calls this while the element's own
// fields still describe the old box, which _exit_grid needs afterwards.
void BroadPhase2DHashGrid::_enter_grid(Element *p_elem, const CellRange &p_range, bool p_large, bool p_static) {
	if (p_large) {
		// Meets every element that is in the grid; those that enter later pair with it then.
		for (Element *e : element_map) {
			if (!e || e == p_elem || e->owner == p_elem->owner || e->aabb == Rect2()) {
				continue;
			}
			if (e->_static && p_static) {
				continue;
			}
			// If the element was small until now, pairs it already has through shared cells gain
			// one count here. The _exit_grid that follows in move takes the cell counts away and
			// leaves this one.
			_pair_attempt(p_elem, e);
		}
		for (RC &rc : large_elements) {
			if (rc.element == p_elem) {
				rc.ref++;
				return;
			}
		}
		large_elements.push_back({ p_elem, 1 });
		return;
	}

	const CellRange &range = p_range;
	// The counters are 64-bit because to_x may be INT32_MAX, where a 32-bit counter would overflow
	// instead of ending the loop.
	for (int64_t i = range.from_x; i <= range.to_x; i++) {
		for (int64_t j = range.from_y; j <= range.to_y; j++) {
			PosBin *pb = _get_or_create_bin(_cell_key(int32_t(i), int32_t(j)));
			std::vector<RC> &set = p_static ? pb->static_object_set : pb->object_set;
			bool entered = true;
			// During a move the element may still be in this cell from its old range. Going from
			// cells 0..1 to 1..2, cell 1 rises to ref 2 without pairing again, and _exit_grid then
			// lowers it to 1 without unpairing.
			for (RC &rc : set) {
				if (rc.element == p_elem) {
					rc.ref++;
					entered = false;
					break;
				}
			}
			if (!entered) {
				continue;
			}
			set.push_back({ p_elem, 1 });
			// First entry into this cell: meet its residents once.
			for (size_t k = 0; k < pb->object_set.size(); k++) {
				Element *e = pb->object_set[k].element;
				// The owner check also skips the element itself, which a dynamic element has just
				// added to this very set.
				if (e->owner == p_elem->owner) {
					continue;
				}
				_pair_attempt(p_elem, e);
			}
			// A static element skips the static residents, as two statics never pair.
			if (!p_static) {
				for (size_t k = 0; k < pb->static_object_set.size(); k++) {
					Element *e = pb->static_object_set[k].element;
					if (e->owner == p_elem->owner) {
						continue;
					}
					_pair_attempt(p_elem, e);
				}
			}
		}
	}

	// Large elements are in no bin, so they are met here, once per entry however many cells the
	// box covers.
	for (RC &rc : large_elements) {
		Element *e = rc.element;
		if (e == p_elem || e->owner == p_elem->owner || (e->_static && p_static)) {
			continue;
		}
		_pair_attempt(e, p_elem);
	}
}

// The exact reverse of _enter_grid. It must be given the range, size class and static flag the
// element entered with; otherwise it would look in the wrong bins or sets and the pair counts
// would drift.
void BroadPhase2DHashGrid::_exit_grid(Element *p_elem, const CellRange &p_range, bool p_large, bool p_static) {
	if (p_large) {
		// _unpair_attempt erases from the paired list, so the partners are copied out before any
		// is released.
		std::vector<Element *> others;
		others.reserve(p_elem->paired.size());
		for (const PairEntry &pe : p_elem->paired) {
			others.push_back(element_map[pe.other]);
		}
		for (Element *e : others) {
			_unpair_attempt(p_elem, e);
		}
		for (size_t i = 0; i < large_elements.size(); i++) {
			if (large_elements[i].element == p_elem) {
				if (--large_elements[i].ref == 0) {
					large_elements.erase(large_elements.begin() + i);
				}
				break;
			}
		}
		return;
	}

	const CellRange &range = p_range;
	for (int64_t i = range.from_x; i <= range.to_x; i++) {
		for (int64_t j = range.from_y; j <= range.to_y; j++) {
			const uint64_t key = _cell_key(int32_t(i), int32_t(j));
			PosBin *pb = _find_bin(key);
			ERR_CONTINUE(!pb);

			std::vector<RC> &set = p_static ? pb->static_object_set : pb->object_set;
			// Pairs are released only when the last reference to the cell goes, just as they were
			// made only on first entry.
			bool exited = false;
			for (size_t k = 0; k < set.size(); k++) {
				if (set[k].element == p_elem) {
					if (--set[k].ref == 0) {
						set.erase(set.begin() + k);
						exited = true;
					}
					break;
				}
			}

			if (exited) {
				for (size_t k = 0; k < pb->object_set.size(); k++) {
					Element *e = pb->object_set[k].element;
					if (e->owner == p_elem->owner) {
						continue;
					}
					_unpair_attempt(p_elem, e);
				}
				if (!p_static) {
					for (size_t k = 0; k < pb->static_object_set.size(); k++) {
						Element *e = pb->static_object_set[k].element;
						if (e->owner == p_elem->owner) {
							continue;
						}
						_unpair_attempt(p_elem, e);
					}
				}
			}

			// The chain is singly linked, so it is walked again to find the predecessor before the
			// empty bin is unlinked and recycled.
			if (pb->object_set.empty() && pb->static_object_set.empty()) {
				uint32_t idx = _hash_key(key) % hash_table.size();
				PosBin *px = hash_table[idx];
				PosBin *prev = nullptr;
				while (px && px != pb) {
					prev = px;
					px = px->next;
				}
				ERR_CONTINUE(!px);
				if (prev) {
					prev->next = pb->next;
				} else {
					hash_table[idx] = pb->next;
				}
				_free_bin(pb);
			}
		}
	}

	// Gives back the one count per large element that _enter_grid added.
	for (RC &rc : large_elements) {
		Element *e = rc.element;
		if (e == p_elem || e->owner == p_elem->owner || (e->_static && p_static)) {
			continue;
		}
		_unpair_attempt(e, p_elem);
	}
}

// Id 0, ids never handed out and removed ids all give null. A freed id may be reused, so a stale
// one can name a different element.
BroadPhase2DHashGrid::Element *BroadPhase2DHashGrid::_get(ID p_id) const {
	return p_id < element_map.size() ? element_map[p_id] : nullptr;
}

// A new element is dynamic and outside the grid; it pairs with nothing until move gives it a box.
BroadPhase2DSW::ID BroadPhase2DHashGrid::create(CollisionObject2DSW *p_object, int p_subindex) {
	ID id;
	if (!free_ids.empty()) {
		id = free_ids.back();
		free_ids.pop_back();
	} else {
		id = ID(element_map.size());
		element_map.push_back(nullptr);
		element_aabbs.push_back(Rect2());
	}
	// remove leaves the old box in this array, so a reused slot has to be reset.
	element_aabbs[id] = Rect2();
	Element *e = new Element;
	e->self = id;
	e->owner = p_object;
	e->_static = false;
	e->subindex = p_subindex;
	element_map[id] = e;
	element_count++;
	return id;
}

// Updates grid membership first, then the stored box, then the reported overlaps. Passing Rect2()
// takes the element out of the grid while keeping its id.
void BroadPhase2DHashGrid::move(ID p_id, const Rect2 &p_aabb) {
	Element *E = _get(p_id);
	ERR_FAIL_COND(!E);
	ERR_FAIL_COND(!rect_is_finite(p_aabb));

	Element &e = *E;
	if (p_aabb == e.aabb) {
		return;
	}

	const bool old_in = e.aabb != Rect2();
	const bool new_in = p_aabb != Rect2();
	CellRange range;
	bool large = false;
	if (new_in) {
		range = _cell_range(p_aabb);
		large = _is_large(p_aabb, range);
	}
	// Entering and leaving the same cells cancels out; only the overlaps change.
	const bool same_cells = old_in && new_in && e.large == large && (large || e.cells == range);
	if (!same_cells) {
		// Entering before leaving keeps the pairs of cells both boxes cover alive.
		if (new_in) {
			_enter_grid(&e, range, large, e._static);
		}
		if (old_in) {
			// Uses the old cells and size class, which is why the element's fields are overwritten
			// only after this call.
			_exit_grid(&e, e.cells, e.large, e._static);
		}
	}
	// The box is stored twice and both copies must be current before _check_motion, which reads
	// this element's from one and its partners' from the other.
	e.aabb = p_aabb;
	element_aabbs[p_id] = p_aabb;
	e.cells = range;
	e.large = large;
	_check_motion(&e);
}

// The static flag decides which set of a bin holds the element and whom it may pair with, so it
// leaves under the old flag and re-enters under the new one. A pair that overlaps throughout is
// therefore reported as unpaired and then paired again.
void BroadPhase2DHashGrid::set_static(ID p_id, bool p_static) {
	Element *E = _get(p_id);
	ERR_FAIL_COND(!E);
	Element &e = *E;
	if (e._static == p_static) {
		return;
	}
	if (e.aabb != Rect2()) {
		_exit_grid(&e, e.cells, e.large, e._static);
	}
	e._static = p_static;
	if (e.aabb != Rect2()) {
		_enter_grid(&e, e.cells, e.large, e._static);
		_check_motion(&e);
	}
}

void BroadPhase2DHashGrid::remove(ID p_id) {
	Element *E = _get(p_id);
	ERR_FAIL_COND(!E);
	Element &e = *E;
	if (e.aabb != Rect2()) {
		_exit_grid(&e, e.cells, e.large, e._static);
	}
	// Leaving the grid releases every pair; whatever is left would dangle.
	while (!e.paired.empty()) {
		// Taken by value because _drop_pair erases this entry from the list.
		PairEntry pe = e.paired.back();
		Element *other = element_map[pe.other];
		if (pe.pair->colliding && unpair_callback) {
			unpair_callback(e.owner, e.subindex, other->owner, other->subindex, pe.pair->ud, unpair_userdata);
		}
		_drop_pair(&e, other, pe.pair);
	}
	// Clearing the slot makes _get reject the id until create hands it out again; the id freed
	// last is reused first.
	element_map[p_id] = nullptr;
	free_ids.push_back(p_id);
	element_count--;
	delete E;
}

CollisionObject2DSW *BroadPhase2DHashGrid::get_object(ID p_id) const {
	const Element *E = _get(p_id);
	ERR_FAIL_COND_V(!E, nullptr);
	return E->owner;
}

bool BroadPhase2DHashGrid::is_static(ID p_id) const {
	const Element *E = _get(p_id);
	ERR_FAIL_COND_V(!E, false);
	return E->_static;
}

// An unknown id reports an error and gives -1, which sets it apart from the default subindex of 0.
int BroadPhase2DHashGrid::get_subindex(ID p_id) const {
	const Element *E = _get(p_id);
	ERR_FAIL_COND_V(!E, -1);
	return E->subindex;
}

// Tests the residents of one cell and appends hits at index, which the caller carries from cell to
// cell. The template flags pick the box or the segment test at compile time.
template <bool use_aabb, bool use_segment>
void BroadPhase2DHashGrid::_cull(int32_t p_cx, int32_t p_cy, const Rect2 &p_aabb, const Vector2 &p_from, const Vector2 &p_to,
		CollisionObject2DSW **p_results, int p_max_results, int *p_result_indices, int &index) {
	PosBin *pb = _find_bin(_cell_key(p_cx, p_cy));
	if (!pb) {
		return;
	}
	for (int s = 0; s < 2; s++) {
		const std::vector<RC> &set = s == 0 ? pb->object_set : pb->static_object_set;
		for (const RC &rc : set) {
			if (index >= p_max_results) {
				return;
			}
			Element *e = rc.element;
			// A box covering several cells is met several times in one query; the pass stamp lets
			// it be tested and reported once. Stamping before the geometric test also saves
			// repeating a miss.
			if (e->pass == pass) {
				continue;
			}
			e->pass = pass;
			if (use_aabb && !p_aabb.intersects(e->aabb)) {
				continue;
			}
			if (use_segment && !e->aabb.intersects_segment(p_from, p_to)) {
				continue;
			}
			p_results[index] = e->owner;
			if (p_result_indices) {
				p_result_indices[index] = e->subindex;
			}
			index++;
		}
	}
}

// Walks the cells along the segment from boundary to boundary, or tests every element when that is
// cheaper, and then checks the large elements. Results come in visiting order, not sorted by
// distance, and stop at p_max_results.
int BroadPhase2DHashGrid::cull_segment(const Vector2 &p_from, const Vector2 &p_to, CollisionObject2DSW **p_results, int p_max_results,
		int *p_result_indices) {
	ERR_FAIL_COND_V(!std::isfinite(p_from.x) || !std::isfinite(p_from.y) || !std::isfinite(p_to.x) || !std::isfinite(p_to.y), 0);
	// Each query takes a new number, which invalidates the stamps left on elements by earlier
	// ones.
	pass++;
	if (p_max_results <= 0) {
		return 0;
	}

	Vector2 dir = p_to - p_from;
	if (dir == Vector2()) {
		return 0;
	}
	dir.normalize();
	// An axis-parallel segment would divide by zero below. The tiny substitute puts the next
	// crossing on that axis very far off: with cells of 128, 128 million units apart.
	if (dir.x == 0.0) {
		dir.x = 0.000001;
	}
	if (dir.y == 0.0) {
		dir.y = 0.000001;
	}
	// Becomes the distance along the segment between two crossings on each axis. With direction
	// (0.6, 0.8) and cells of 128 that is about 213.3 on x and 160 on y.
	Vector2 delta = dir.abs();
	delta.x = cell_size / delta.x;
	delta.y = cell_size / delta.y;

	const int32_t pos_x0 = cell_coord(p_from.x, cell_size);
	const int32_t pos_y0 = cell_coord(p_from.y, cell_size);
	const int32_t end_x = cell_coord(p_to.x, cell_size);
	const int32_t end_y = cell_coord(p_to.y, cell_size);
	int64_t pos_x = pos_x0;
	int64_t pos_y = pos_y0;
	const int step_x = dir.x < 0 ? -1 : 1;
	const int step_y = dir.y < 0 ? -1 : 1;

	int cullcount = 0;
	// The number of cell steps between the two ends, in 64 bits because the coordinates can span
	// the whole int32 range.
	const int64_t manhattan = std::llabs(int64_t(end_x) - pos_x0) + std::llabs(int64_t(end_y) - pos_y0);
	// With 10 elements the walk is used up to 84 steps; beyond that every element is tested
	// directly.
	if (manhattan > int64_t(element_count) * 2 + 64) {
		// Walking more cells than there are elements: test the elements instead.
		for (Element *e : element_map) {
			if (cullcount >= p_max_results) {
				break;
			}
			// Large elements are left to the loop at the end, which would otherwise have nothing
			// to add but duplicates.
			if (!e || e->aabb == Rect2() || e->large || !e->aabb.intersects_segment(p_from, p_to)) {
				continue;
			}
			e->pass = pass;
			p_results[cullcount] = e->owner;
			if (p_result_indices) {
				p_result_indices[cullcount] = e->subindex;
			}
			cullcount++;
		}
	} else {
		// Holds the distance from the start to the first boundary on each axis. From x 100 in cell
		// 0 of size 128, direction 0.6 gives (128 - 100) / 0.6, about 46.7; direction -0.6 aims at
		// the left edge and gives about 166.7.
		Vector2 max;
		if (dir.x < 0) {
			max.x = (real_t(pos_x) * cell_size - p_from.x) / dir.x;
		} else {
			max.x = (real_t(pos_x + 1) * cell_size - p_from.x) / dir.x;
		}
		if (dir.y < 0) {
			max.y = (real_t(pos_y) * cell_size - p_from.y) / dir.y;
		} else {
			max.y = (real_t(pos_y + 1) * cell_size - p_from.y) / dir.y;
		}

		_cull<false, true>(int32_t(pos_x), int32_t(pos_y), Rect2(), p_from, p_to, p_results, p_max_results, p_result_indices, cullcount);

		bool reached_x = false;
		bool reached_y = false;
		// The walk ends when both axes reach the end cell; the bound only guards
		// against rounding that would keep one axis from ever getting there.
		int64_t steps_left = manhattan * 2 + 8;
		while (steps_left-- > 0) {
			// The nearer boundary is crossed first, so each step enters a neighbouring cell along
			// one axis.
			if (max.x < max.y) {
				max.x += delta.x;
				pos_x += step_x;
			} else {
				max.y += delta.y;
				pos_y += step_y;
			}
			// Tested with >= because an axis can step past its end cell while the other is still
			// on its way. An axis that began in its end cell counts as reached after the first
			// step.
			if (step_x > 0) {
				if (pos_x >= end_x) {
					reached_x = true;
				}
			} else if (pos_x <= end_x) {
				reached_x = true;
			}
			if (step_y > 0) {
				if (pos_y >= end_y) {
					reached_y = true;
				}
			} else if (pos_y <= end_y) {
				reached_y = true;
			}
			// A position outside int32 has no cell of its own; the cast would wrap it onto an
			// unrelated one.
			if (pos_x >= INT32_MIN && pos_x <= INT32_MAX && pos_y >= INT32_MIN && pos_y <= INT32_MAX) {
				_cull<false, true>(int32_t(pos_x), int32_t(pos_y), Rect2(), p_from, p_to, p_results, p_max_results, p_result_indices,
						cullcount);
			}
			if (reached_x && reached_y) {
				break;
			}
		}
	}

	for (const RC &rc : large_elements) {
		if (cullcount >= p_max_results) {
			break;
		}
		Element *e = rc.element;
		if (e->pass == pass) {
			continue;
		}
		e->pass = pass;
		if (!e->aabb.intersects_segment(p_from, p_to)) {
			continue;
		}
		p_results[cullcount] = e->owner;
		if (p_result_indices) {
			p_result_indices[cullcount] = e->subindex;
		}
		cullcount++;
	}
	return cullcount;
}

// Takes the same two routes as cull_segment: through the covered cells, or over all elements when
// the box covers more than twice their number plus 64. Large elements are tested last either way.
int BroadPhase2DHashGrid::cull_aabb(const Rect2 &p_aabb, CollisionObject2DSW **p_results, int p_max_results, int *p_result_indices) {
	ERR_FAIL_COND_V(!rect_is_finite(p_aabb), 0);
	pass++;
	if (p_max_results <= 0) {
		return 0;
	}

	const CellRange range = _cell_range(p_aabb);
	int cullcount = 0;
	// Counted in double, since a box clamped at both ends spans 2^32 cells per axis.
	const double cells = (double(range.to_x) - double(range.from_x) + 1) * (double(range.to_y) - double(range.from_y) + 1);
	if (cells > double(element_count) * 2 + 64) {
		// A box wider than the population: test the elements instead of the cells.
		for (Element *e : element_map) {
			if (cullcount >= p_max_results) {
				break;
			}
			if (!e || e->aabb == Rect2() || e->large || !p_aabb.intersects(e->aabb)) {
				continue;
			}
			e->pass = pass;
			p_results[cullcount] = e->owner;
			if (p_result_indices) {
				p_result_indices[cullcount] = e->subindex;
			}
			cullcount++;
		}
	} else {
		// 64-bit counters again, so a range ending at INT32_MAX terminates.
		for (int64_t i = range.from_x; i <= range.to_x; i++) {
			for (int64_t j = range.from_y; j <= range.to_y; j++) {
				_cull<true, false>(int32_t(i), int32_t(j), p_aabb, Vector2(), Vector2(), p_results, p_max_results, p_result_indices,
						cullcount);
			}
		}
	}

	for (const RC &rc : large_elements) {
		if (cullcount >= p_max_results) {
			break;
		}
		Element *e = rc.element;
		if (e->pass == pass) {
			continue;
		}
		e->pass = pass;
		if (!p_aabb.intersects(e->aabb)) {
			continue;
		}
		p_results[cullcount] = e->owner;
		if (p_result_indices) {
			p_result_indices[cullcount] = e->subindex;
		}
		cullcount++;
	}
	return cullcount;
}

// Only later changes are reported; pairs already overlapping are not replayed to a newly set
// callback.
void BroadPhase2DHashGrid::set_pair_callback(PairCallback p_pair_callback, void *p_userdata) {
	pair_callback = p_pair_callback;
	pair_userdata = p_userdata;
}

void BroadPhase2DHashGrid::set_unpair_callback(UnpairCallback p_unpair_callback, void *p_userdata) {
	unpair_callback = p_unpair_callback;
	unpair_userdata = p_userdata;
}

// A count above 0 does not mean the boxes overlap, as sharing a cell is enough to be paired.
int BroadPhase2DHashGrid::get_pair_refcount(ID p_a, ID p_b) {
	Element *a = _get(p_a);
	Element *b = _get(p_b);
	ERR_FAIL_COND_V(!a || !b, 0);
	PairEntry *pe = _find_pair(a, b);
	return pe ? pe->pair->rc : 0;
}

bool BroadPhase2DHashGrid::is_large(ID p_id) const {
	const Element *e = _get(p_id);
	ERR_FAIL_COND_V(!e, false);
	return e->aabb != Rect2() && e->large;
}

BroadPhase2DSW *BroadPhase2DHashGrid::_create() {
	return new BroadPhase2DHashGrid;
}

BroadPhase2DHashGrid::BroadPhase2DHashGrid(int p_bucket_setting, int p_cell_size, int p_large_threshold) {
	// A negative setting is raised to 0 first, as the unsigned conversion would turn it into a
	// huge number.
	uint32_t buckets = bucket_count_for(uint32_t(MAX(p_bucket_setting, 0)));
	// The setting was beyond the prime table; 4096 yields 6151 buckets. The table must not be
	// empty, because each lookup takes the hash modulo its size.
	if (buckets == 0) {
		buckets = bucket_count_for(4096);
	}
	hash_table.assign(buckets, nullptr);
	// A cell of 0 would divide every coordinate by zero.
	cell_size = MAX(p_cell_size, 1);
	// With a threshold of 0, any box with a positive area in cells is treated as large.
	large_object_min_surface = MAX(p_large_threshold, 0);
	// Both arrays are indexed by id and must grow together, so each gets a placeholder for id 0.
	element_map.push_back(nullptr); // ids start at 1
	element_aabbs.push_back(Rect2());
}

// The settings are read while delegating to the other constructor; the body then only registers
// their hint ranges, where or_greater permits values above the listed maximum.
BroadPhase2DHashGrid::BroadPhase2DHashGrid() :
		BroadPhase2DHashGrid(GLOBAL_DEF("physics/2d/bp_hash_table_size", 4096), GLOBAL_DEF("physics/2d/cell_size", 128),
				GLOBAL_DEF("physics/2d/large_object_surface_threshold_in_cells", 512)) {
	ProjectSettings::get_singleton()->set_custom_property_info("physics/2d/bp_hash_table_size",
			PropertyInfo(Variant::INT, "physics/2d/bp_hash_table_size", PROPERTY_HINT_RANGE, "0,8192,1,or_greater"));
	ProjectSettings::get_singleton()->set_custom_property_info("physics/2d/cell_size",
			PropertyInfo(Variant::INT, "physics/2d/cell_size", PROPERTY_HINT_RANGE, "0,512,1,or_greater"));
	ProjectSettings::get_singleton()->set_custom_property_info("physics/2d/large_object_surface_threshold_in_cells",
			PropertyInfo(Variant::INT, "physics/2d/large_object_surface_threshold_in_cells", PROPERTY_HINT_RANGE, "0,1024,1,or_greater"));
}

// Frees everything without calling the unpair callback, so users of the pair data must have let go
// of it beforehand.
BroadPhase2DHashGrid::~BroadPhase2DHashGrid() {
	for (PosBin *pb : hash_table) {
		while (pb) {
			PosBin *next = pb->next;
			delete pb;
			pb = next;
		}
	}
	// A bin is either linked in the table or waiting here, never both, so none is deleted twice.
	for (PosBin *pb : free_bins) {
		delete pb;
	}
	for (Element *e : element_map) {
		if (!e) {
			continue;
		}
		for (const PairEntry &pe : e->paired) {
			// Each pair is listed on both sides; free it from the side with the lower id.
			if (pe.other > e->self) {
				delete pe.pair;
			}
		}
	}
	for (Element *e : element_map) {
		delete e;
	}
}
