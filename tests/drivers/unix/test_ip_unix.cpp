// The resolver: the platform lookup against a stand-in whose answers and
// timing the test decides (failures not cached, the queue's slots, lookups
// that run without the lock held), and the real one for loopback names.
#include "drivers/unix/ip_unix.h"

#include "core/os/semaphore.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Takes the IP singleton's place while it lives, then gives it back.
class ScriptedIP : public IP {
	ZCLASS(ScriptedIP, IP);
	IP *previous;

public:
	std::atomic<int> lookups{ 0 };
	std::atomic<bool> answer{ true };
	std::atomic<bool> hold{ false };
	Semaphore entered;
	Semaphore release;

	IP_Address _resolve_hostname(const String &p_hostname, Type p_type) override {
		lookups++;
		if (hold) {
			entered.post();
			release.wait();
		}
		return answer ? IP_Address(10, 0, 0, uint32_t(p_hostname.length())) : IP_Address();
	}
	void get_local_interfaces(Map<String, Interface_Info> *r_interfaces) const override {}

	ScriptedIP(IP *p_previous) :
			previous(p_previous) {}
	~ScriptedIP() override {
		_stop_resolver();
		singleton = previous;
	}
};

ScriptedIP *make_scripted() {
	return memnew(ScriptedIP(IP::get_singleton()));
}

bool wait_status(IP *p_ip, int p_id, IP::ResolverStatus p_status) {
	for (int i = 0; i < 5000; i++) {
		if (p_ip->get_resolve_item_status(p_id) == p_status) {
			return true;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	return false;
}

TEST(IP, OnlyValidAnswersAreCached) {
	ScriptedIP *ip = make_scripted();
	ip->answer = false;
	EXPECT_FALSE(ip->resolve_hostname("abc").is_valid());
	ip->answer = true;
	// Asked again, not served the old failure.
	EXPECT_EQ(String(ip->resolve_hostname("abc")), String("10.0.0.3"));
	EXPECT_EQ(ip->lookups, 2);
	EXPECT_EQ(String(ip->resolve_hostname("abc")), String("10.0.0.3"));
	EXPECT_EQ(ip->lookups, 2);
	// Keyed by type too.
	ip->resolve_hostname("abc", IP::TYPE_IPV4);
	EXPECT_EQ(ip->lookups, 3);

	ip->clear_cache("abc");
	ip->resolve_hostname("abc");
	EXPECT_EQ(ip->lookups, 4);
	ip->resolve_hostname("abcd");
	ip->clear_cache();
	ip->resolve_hostname("abcd");
	EXPECT_EQ(ip->lookups, 6);

	// A queued failure is an error, and is not cached either.
	ip->answer = false;
	int id = ip->resolve_hostname_queue_item("nope");
	ASSERT_TRUE(wait_status(ip, id, IP::RESOLVER_STATUS_ERROR));
	ip->erase_resolve_item(id);
	ip->answer = true;
	id = ip->resolve_hostname_queue_item("nope");
	ASSERT_TRUE(wait_status(ip, id, IP::RESOLVER_STATUS_DONE));
	EXPECT_EQ(String(ip->get_resolve_item_address(id)), String("10.0.0.4"));
	ip->erase_resolve_item(id);
	EXPECT_EQ(ip->get_resolve_item_status(id), IP::RESOLVER_STATUS_NONE);
	memdelete(ip);
}

TEST(IP, PollingDoesNotWaitForASlowLookup) {
	ScriptedIP *ip = make_scripted();
	ip->hold = true;
	int slow = ip->resolve_hostname_queue_item("slow.example");
	ip->entered.wait(); // the worker is inside the lookup now
	ErrorCapture errors;
	// Every call below needs the resolver's lock; none may wait for the lookup.
	EXPECT_EQ(ip->get_resolve_item_status(slow), IP::RESOLVER_STATUS_WAITING);
	EXPECT_FALSE(ip->get_resolve_item_address(slow).is_valid());
	EXPECT_EQ(errors.message(), "Resolve of 'slow.example'' didn't complete yet.");
	// Erased and reused while the lookup runs: the late answer must not land in the new query.
	ip->erase_resolve_item(slow);
	ip->hold = false;
	int reused = ip->resolve_hostname_queue_item("other");
	EXPECT_EQ(reused, slow);
	ip->release.post();
	ASSERT_TRUE(wait_status(ip, reused, IP::RESOLVER_STATUS_DONE));
	EXPECT_EQ(String(ip->get_resolve_item_address(reused)), String("10.0.0.5"));
	memdelete(ip);
}

TEST(IP, QueueSlotsRunOut) {
	ScriptedIP *ip = make_scripted();
	ip->resolve_hostname("cached.example");
	ErrorCapture errors;
	for (int i = 0; i < IP::RESOLVER_MAX_QUERIES; i++) {
		EXPECT_EQ(ip->resolve_hostname_queue_item("cached.example"), i);
		// In the cache: done at once.
		EXPECT_EQ(ip->get_resolve_item_status(i), IP::RESOLVER_STATUS_DONE);
	}
	EXPECT_EQ(ip->resolve_hostname_queue_item("cached.example"), IP::RESOLVER_INVALID_ID);
	EXPECT_EQ(errors.message(), "Out of resolver queries");
	errors.clear();
	EXPECT_EQ(ip->get_resolve_item_status(32), IP::RESOLVER_STATUS_NONE);
	EXPECT_NE(errors.message().find("p_id"), std::string::npos);
	EXPECT_NE(errors.message().find("IP::RESOLVER_MAX_QUERIES"), std::string::npos);
	errors.clear();
	ip->erase_resolve_item(-1);
	EXPECT_EQ(errors.count(), 1u);
	memdelete(ip);
}

TEST(IP_Unix, ResolvesLoopbackNamesAndListsInterfaces) {
	IP *ip = IP::get_singleton();
	ASSERT_NE(ip, nullptr);
	EXPECT_EQ(String(ip->resolve_hostname("localhost", IP::TYPE_IPV4)), String("127.0.0.1"));
	EXPECT_EQ(String(ip->resolve_hostname("127.0.0.1", IP::TYPE_ANY)), String("127.0.0.1"));
	EXPECT_EQ(String(ip->resolve_hostname("::1", IP::TYPE_IPV6)), String("0:0:0:0:0:0:0:1"));
	ErrorCapture errors;
	EXPECT_FALSE(ip->resolve_hostname("no-such-host.invalid").is_valid());
	EXPECT_EQ(errors.message(), "getaddrinfo failed! Cannot resolve hostname.");

	List<IP_Address> addresses;
	ip->get_local_addresses(&addresses);
	bool loopback = false;
	for (const IP_Address &a : addresses) {
		loopback = loopback || a == IP_Address("127.0.0.1");
	}
	EXPECT_TRUE(loopback);
	Array listed = ip->call("get_local_interfaces");
	EXPECT_GT(listed.size(), 0);
}

} // namespace
