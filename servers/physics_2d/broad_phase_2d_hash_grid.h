// BroadPhase2DHashGrid: a spatial hash of square cells. An element sits in every
// cell its box covers (or, when its box spans too many cells, in a list of large
// elements that meet everything). Elements sharing a cell are paired internally
// with a count of shared cells; the space hears of a pair only while the two
// boxes strictly overlap. Elements, pairs and cell bins are kept in small flat
// arrays in insertion order, so the same calls always produce the same pairs in
// the same order.
#pragma once

#include "servers/physics_2d/broad_phase_2d_sw.h"

#include <vector>

class BroadPhase2DHashGrid : public BroadPhase2DSW {
	struct PairData {
		bool colliding = false;
		int rc = 1; // shared cells, plus memberships through large elements
		void *ud = nullptr;
	};

	struct Element;

	// 16 bytes: the check after a move walks these lists and little else.
	struct PairEntry {
		ID other;
		bool colliding; // a copy of the pair's, so that check reads no pair
		PairData *pair;
	};

	// The cells a box covers, inclusive.
	struct CellRange {
		int32_t from_x = 0, from_y = 0, to_x = 0, to_y = 0;
		bool operator==(const CellRange &p_r) const {
			return from_x == p_r.from_x && from_y == p_r.from_y && to_x == p_r.to_x && to_y == p_r.to_y;
		}
	};

	struct Element {
		ID self = 0;
		CollisionObject2DSW *owner = nullptr;
		bool _static = false;
		Rect2 aabb;
		int subindex = 0;
		uint64_t pass = 0;
		// Where the current box sits, kept so a move can tell whether its cells change.
		CellRange cells;
		bool large = false;
		std::vector<PairEntry> paired;
	};

	struct RC {
		Element *element;
		int ref;
	};

	struct PosBin {
		uint64_t key = 0;
		std::vector<RC> object_set; // dynamic elements
		std::vector<RC> static_object_set;
		PosBin *next = nullptr;
	};

	std::vector<Element *> element_map; // by id; freed ids are reused
	std::vector<Rect2> element_aabbs; // each element's box again, by id, packed for the check after a move
	std::vector<ID> free_ids;
	std::vector<PosBin *> hash_table;
	std::vector<PosBin *> free_bins;
	std::vector<RC> large_elements;
	uint64_t pass = 1;
	int cell_size = 128;
	int large_object_min_surface = 512;
	int element_count = 0;

	PairCallback pair_callback = nullptr;
	void *pair_userdata = nullptr;
	UnpairCallback unpair_callback = nullptr;
	void *unpair_userdata = nullptr;

	static uint32_t _hash_key(uint64_t p_key);
	static uint64_t _cell_key(int32_t p_x, int32_t p_y) { return uint64_t(uint32_t(p_x)) | (uint64_t(uint32_t(p_y)) << 32); }
	CellRange _cell_range(const Rect2 &p_rect) const;
	bool _is_large(const Rect2 &p_rect, const CellRange &p_range) const;
	PosBin *_find_bin(uint64_t p_key) const;
	PosBin *_get_or_create_bin(uint64_t p_key);
	void _free_bin(PosBin *p_bin);

	PairEntry *_find_pair(Element *p_elem, Element *p_with);
	void _pair_attempt(Element *p_elem, Element *p_with);
	void _unpair_attempt(Element *p_elem, Element *p_with);
	void _drop_pair(Element *p_elem, Element *p_with, PairData *p_pair);
	void _set_colliding(Element *p_elem, PairEntry &p_entry, bool p_colliding);
	void _check_motion(Element *p_elem);
	void _enter_grid(Element *p_elem, const CellRange &p_range, bool p_large, bool p_static);
	void _exit_grid(Element *p_elem, const CellRange &p_range, bool p_large, bool p_static);
	Element *_get(ID p_id) const;

	template <bool use_aabb, bool use_segment>
	void _cull(int32_t p_cx, int32_t p_cy, const Rect2 &p_aabb, const Vector2 &p_from, const Vector2 &p_to, CollisionObject2DSW **p_results,
			int p_max_results, int *p_result_indices, int &index);

public:
	// The hash table gets the smallest prime of the table above the setting.
	static uint32_t bucket_count_for(uint32_t p_setting);

	ID create(CollisionObject2DSW *p_object, int p_subindex = 0) override;
	void move(ID p_id, const Rect2 &p_aabb) override;
	void set_static(ID p_id, bool p_static) override;
	void remove(ID p_id) override;

	CollisionObject2DSW *get_object(ID p_id) const override;
	bool is_static(ID p_id) const override;
	int get_subindex(ID p_id) const override;

	int cull_segment(const Vector2 &p_from, const Vector2 &p_to, CollisionObject2DSW **p_results, int p_max_results,
			int *p_result_indices = nullptr) override;
	int cull_aabb(const Rect2 &p_aabb, CollisionObject2DSW **p_results, int p_max_results, int *p_result_indices = nullptr) override;

	void set_pair_callback(PairCallback p_pair_callback, void *p_userdata) override;
	void set_unpair_callback(UnpairCallback p_unpair_callback, void *p_userdata) override;

	void update() override {}

	// For tests: how many cells an id shares with another (0 when not paired).
	int get_pair_refcount(ID p_a, ID p_b);
	bool is_large(ID p_id) const;
	int get_bucket_count() const { return int(hash_table.size()); }

	static BroadPhase2DSW *_create();

	// Reads its cell size, table size and large-element threshold from the project settings.
	BroadPhase2DHashGrid();
	BroadPhase2DHashGrid(int p_bucket_setting, int p_cell_size, int p_large_threshold);
	~BroadPhase2DHashGrid() override;
};
