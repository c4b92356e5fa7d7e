// The allocation counters: each thread counts into its own block and readers sum
// them, so counts made on other threads, and on threads that have ended, are seen.
#include "core/os/memory.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

TEST(Memory, CountsEveryAllocationOfThisThread) {
	std::vector<void *> blocks;
	blocks.reserve(100);
	const uint64_t before = Memory::get_alloc_count();
	for (int i = 0; i < 100; i++) {
		blocks.push_back(Memory::alloc_static(16));
	}
	EXPECT_EQ(Memory::get_alloc_count(), before + 100);
	for (void *b : blocks) {
		Memory::free_static(b);
	}
	EXPECT_EQ(Memory::get_alloc_count(), before + 100); // frees are no allocations
	void *r = Memory::realloc_static(nullptr, 8);
	r = Memory::realloc_static(r, 4096);
	Memory::free_static(r);
	EXPECT_EQ(Memory::get_alloc_count(), before + 102);
}

TEST(Memory, LargeBlocksShowInUsageAndPeakAtOnce) {
	const uint64_t usage = Memory::get_mem_usage();
	const uint64_t peak = Memory::get_mem_max_usage();
	void *big = Memory::alloc_static(4 << 20);
	ASSERT_NE(big, nullptr);
	EXPECT_GE(Memory::get_mem_usage(), usage + (4 << 20) - 65536);
	EXPECT_GE(Memory::get_mem_max_usage(), usage + (4 << 20) - 65536);
	Memory::free_static(big);
	EXPECT_LT(Memory::get_mem_usage(), usage + 65536);
	EXPECT_GE(Memory::get_mem_max_usage(), peak);
}

// Threads come and go (their blocks pass to later threads); nothing they counted is lost.
TEST(Memory, CountsOfEndedThreadsStay) {
	const uint64_t before = Memory::get_alloc_count();
	const uint64_t usage = Memory::get_mem_usage();
	for (int round = 0; round < 20; round++) {
		std::vector<std::thread> threads;
		for (int t = 0; t < 3; t++) {
			threads.emplace_back([]() {
				std::vector<void *> blocks;
				for (int i = 0; i < 500; i++) {
					blocks.push_back(Memory::alloc_static(64));
				}
				for (void *b : blocks) {
					Memory::free_static(b);
				}
			});
		}
		for (std::thread &th : threads) {
			th.join();
		}
	}
	// std::thread makes allocations of its own; ours are 20 * 3 * 500.
	EXPECT_GE(Memory::get_alloc_count(), before + 30000);
	EXPECT_LT(Memory::get_alloc_count(), before + 30000 + 20 * 3 * 16);
	EXPECT_LT(Memory::get_mem_usage(), usage + 65536);
}

// Blocks freed on another thread than the one that allocated them balance out.
TEST(Memory, FreesOnAnotherThreadBalance) {
	const uint64_t usage = Memory::get_mem_usage();
	std::vector<void *> blocks;
	for (int i = 0; i < 2000; i++) {
		blocks.push_back(Memory::alloc_static(256));
	}
	EXPECT_GE(Memory::get_mem_usage(), usage + 2000 * 256 - 16384);
	std::thread freer([&blocks]() {
		for (void *b : blocks) {
			Memory::free_static(b);
		}
	});
	freer.join();
	EXPECT_LT(Memory::get_mem_usage(), usage + 65536);
}
