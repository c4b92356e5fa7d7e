// The resolver: 32 slots and a cache under one mutex, and a worker thread woken
// by a semaphore. The worker copies out what is waiting and looks the names up
// with the mutex released, so polling a slot never waits for a slow DNS server;
// a per-slot generation tells it when a slot was erased or reused meanwhile.
// Only valid answers are cached: a name that failed once is asked again.
#include "core/io/ip.h"

#include "core/array.h"
#include "core/class_db.h"
#include "core/dictionary.h"
#include "core/hash_map.h"
#include "core/os/mutex.h"
#include "core/os/semaphore.h"
#include "core/os/thread.h"

#include <atomic>

// Resolves host names for callers that wait and callers that poll, both sharing one cache keyed by
// type and name. A queued name makes a free slot waiting, or done at once on a cache hit;
// resolve_queues moves waiting slots on to done or error, and a slot stays taken until
// erase_resolve_item frees it. The worker runs resolve_queues after a wake-up, and the queueing
// caller runs it when there is no thread. The remaining methods offer addresses and interfaces to
// scripts and start and stop the worker, which must be joined before this state is deleted.
struct IP_ResolverPrivate {
	struct QueueItem {
		IP::ResolverStatus status = IP::RESOLVER_STATUS_NONE;
		IP_Address response;
		String hostname;
		IP::Type type = IP::TYPE_NONE;
		// Raised each time the slot is handed out, never on erasing, so a lookup can tell its own
		// request from a later one in the same slot.
		uint32_t generation = 0;
	};

	QueueItem queue[IP::RESOLVER_MAX_QUERIES];
	mutable Mutex mutex;
	Semaphore sem;
	// Null once _stop_resolver has joined the worker; queueing then resolves on the caller's
	// thread.
	Thread *thread = nullptr;
	std::atomic<bool> thread_abort{ false };
	HashMap<String, IP_Address> cache;

	// The type is part of the key because one name can have different answers per family:
	// "1localhost" for IPv4, "2localhost" for IPv6.
	static String get_cache_key(const String &p_hostname, IP::Type p_type) {
		return itos(p_type) + p_hostname;
	}

	// Call with the mutex held, and mark the slot before releasing it, or two callers could get
	// the same one. Finished slots are not free until erased.
	IP::ResolverID find_empty_id() const {
		for (int i = 0; i < IP::RESOLVER_MAX_QUERIES; i++) {
			if (queue[i].status == IP::RESOLVER_STATUS_NONE) {
				return i;
			}
		}
		return IP::RESOLVER_INVALID_ID;
	}

	// Looks up every waiting slot, the lock released around each lookup.
	void resolve_queues(IP *p_ip) {
		struct Pending {
			int id;
			uint32_t generation;
			String hostname;
			IP::Type type;
		};
		Vector<Pending> pending;
		{
			MutexLock lock(mutex);
			for (int i = 0; i < IP::RESOLVER_MAX_QUERIES; i++) {
				if (queue[i].status == IP::RESOLVER_STATUS_WAITING) {
					pending.push_back({ i, queue[i].generation, queue[i].hostname, queue[i].type });
				}
			}
		}
		for (int i = 0; i < pending.size(); i++) {
			const Pending &p = pending[i];
			IP_Address ip = p_ip->_resolve_hostname(p.hostname, p.type);
			MutexLock lock(mutex);
			// Cached before the slot is checked, so a good answer is kept even when nobody waits
			// for it any more.
			if (ip.is_valid()) {
				cache[get_cache_key(p.hostname, p.type)] = ip;
			}
			QueueItem &item = queue[p.id];
			// Both tests are needed. An erased slot keeps its generation but has status NONE; a
			// slot erased and queued again may be waiting, but its generation has moved on, say
			// from 7 to 8, and the old answer must not land in it.
			if (item.generation != p.generation || item.status != IP::RESOLVER_STATUS_WAITING) {
				continue; // erased, perhaps reused, while the lookup ran
			}
			item.response = ip;
			item.status = ip.is_valid() ? IP::RESOLVER_STATUS_DONE : IP::RESOLVER_STATUS_ERROR;
		}
	}

	static void _thread_function(void *p_self) {
		IP *ip = static_cast<IP *>(p_self);
		IP_ResolverPrivate *self = ip->resolver;
		while (!self->thread_abort) {
			// Each queued name posts once, but one pass takes all waiting slots. After three quick
			// posts the first pass may answer all three, and the later wake-ups find nothing to
			// do.
			self->sem.wait();
			// Checked again after waking, because _stop_resolver posts only to end the wait.
			if (self->thread_abort) {
				break;
			}
			self->resolve_queues(ip);
		}
	}
};

IP *IP::singleton = nullptr;
IP *(*IP::_create)() = nullptr;

IP_Address IP::resolve_hostname(const String &p_hostname, Type p_type) {
	String key = IP_ResolverPrivate::get_cache_key(p_hostname, p_type);
	{
		MutexLock lock(resolver->mutex);
		const IP_Address *cached = resolver->cache.getptr(key);
		if (cached && cached->is_valid()) {
			return *cached;
		}
	}
	// The lookup blocks the calling thread but not the mutex. Two threads asking for the same name
	// at once may both look it up; the later answer replaces the earlier in the cache.
	IP_Address ip = _resolve_hostname(p_hostname, p_type);
	if (ip.is_valid()) {
		MutexLock lock(resolver->mutex);
		resolver->cache[key] = ip;
	}
	return ip;
}

IP::ResolverID IP::resolve_hostname_queue_item(const String &p_hostname, Type p_type) {
	ResolverID id;
	bool resolve_now = false;
	{
		MutexLock lock(resolver->mutex);
		id = resolver->find_empty_id();
		if (id == RESOLVER_INVALID_ID) {
			WARN_PRINT("Out of resolver queries");
			return id;
		}
		String key = IP_ResolverPrivate::get_cache_key(p_hostname, p_type);
		IP_ResolverPrivate::QueueItem &item = resolver->queue[id];
		item.hostname = p_hostname;
		item.type = p_type;
		// Must change before the slot can be seen as waiting again, so that a lookup still running
		// for its former user is told apart.
		item.generation++;
		const IP_Address *cached = resolver->cache.getptr(key);
		if (cached && cached->is_valid()) {
			item.response = *cached;
			item.status = RESOLVER_STATUS_DONE;
			return id;
		}
		item.response = IP_Address();
		item.status = RESOLVER_STATUS_WAITING;
		if (resolver->thread) {
			resolver->sem.post();
		} else {
			resolve_now = true;
		}
	}
	if (resolve_now) {
		// Run after the lock's scope has ended, since resolve_queues takes the mutex itself and
		// must not hold it during a lookup. The slot is normally done or failed by the time the id
		// is returned.
		resolver->resolve_queues(this);
	}
	return id;
}

IP::ResolverStatus IP::get_resolve_item_status(ResolverID p_id) const {
	// RESOLVER_INVALID_ID is -1 and fails this check, so passing on a refused request reports an
	// error and yields NONE.
	ERR_FAIL_INDEX_V(p_id, IP::RESOLVER_MAX_QUERIES, IP::RESOLVER_STATUS_NONE);
	MutexLock lock(resolver->mutex);
	return resolver->queue[p_id].status;
}

IP_Address IP::get_resolve_item_address(ResolverID p_id) const {
	ERR_FAIL_INDEX_V(p_id, IP::RESOLVER_MAX_QUERIES, IP_Address());
	MutexLock lock(resolver->mutex);
	const IP_ResolverPrivate::QueueItem &item = resolver->queue[p_id];
	// A failed, free or waiting slot yields an invalid address, so callers should poll the status
	// first.
	if (item.status != RESOLVER_STATUS_DONE) {
		ERR_PRINT("Resolve of '" + item.hostname + "'' didn't complete yet.");
		return IP_Address();
	}
	return item.response;
}

void IP::erase_resolve_item(ResolverID p_id) {
	ERR_FAIL_INDEX(p_id, IP::RESOLVER_MAX_QUERIES);
	MutexLock lock(resolver->mutex);
	// Frees the slot at once, even during its lookup; resolve_queues then discards the result for
	// this slot.
	resolver->queue[p_id].status = RESOLVER_STATUS_NONE;
	resolver->queue[p_id].hostname = String();
}

void IP::clear_cache(const String &p_hostname) {
	MutexLock lock(resolver->mutex);
	if (p_hostname.empty()) {
		resolver->cache.clear();
		return;
	}
	// The cache has one key per type, so for "host" this erases "0host" up to "3host".
	for (int type = TYPE_NONE; type <= TYPE_ANY; type++) {
		resolver->cache.erase(IP_ResolverPrivate::get_cache_key(p_hostname, Type(type)));
	}
}

// Appends to r_addresses without clearing it, so entries already in the list stay.
void IP::get_local_addresses(List<IP_Address> *r_addresses) const {
	Map<String, Interface_Info> interfaces;
	get_local_interfaces(&interfaces);
	for (const Map<String, Interface_Info>::Element *E = interfaces.front(); E; E = E->next()) {
		for (const IP_Address &ip : E->value().ip_addresses) {
			r_addresses->push_back(ip);
		}
	}
}

String IP::_resolve_hostname_text(const String &p_hostname, Type p_type) {
	return resolve_hostname(p_hostname, p_type);
}

String IP::_get_resolve_item_address_text(ResolverID p_id) const {
	return get_resolve_item_address(p_id);
}

Array IP::_get_local_addresses() const {
	Array addresses;
	List<IP_Address> list;
	get_local_addresses(&list);
	for (const IP_Address &ip : list) {
		addresses.push_back(String(ip));
	}
	return addresses;
}

Array IP::_get_local_interfaces() const {
	Array results;
	Map<String, Interface_Info> interfaces;
	get_local_interfaces(&interfaces);
	for (const Map<String, Interface_Info>::Element *E = interfaces.front(); E; E = E->next()) {
		const Interface_Info &c = E->value();
		Dictionary rc;
		rc["name"] = c.name;
		rc["friendly"] = c.name_friendly;
		rc["index"] = c.index;
		Array ips;
		for (const IP_Address &ip : c.ip_addresses) {
			// Adding at the front reverses the order, here and for the interfaces below: addresses
			// A, B come out as B, A. _get_local_addresses keeps the order instead.
			ips.push_front(String(ip));
		}
		rc["addresses"] = ips;
		results.push_front(rc);
	}
	return results;
}

void IP::_bind_methods() {
	// Scripts get the text wrappers, which return addresses as strings; an address that is not
	// valid arrives as an empty string.
	ClassDB::bind_method(D_METHOD("resolve_hostname", "host", "type"), &IP::_resolve_hostname_text, DEFVAL(IP::TYPE_ANY));
	ClassDB::bind_method(D_METHOD("resolve_hostname_queue_item", "host", "type"), &IP::resolve_hostname_queue_item, DEFVAL(IP::TYPE_ANY));
	ClassDB::bind_method(D_METHOD("get_resolve_item_status", "id"), &IP::get_resolve_item_status);
	ClassDB::bind_method(D_METHOD("get_resolve_item_address", "id"), &IP::_get_resolve_item_address_text);
	ClassDB::bind_method(D_METHOD("erase_resolve_item", "id"), &IP::erase_resolve_item);
	ClassDB::bind_method(D_METHOD("get_local_addresses"), &IP::_get_local_addresses);
	ClassDB::bind_method(D_METHOD("get_local_interfaces"), &IP::_get_local_interfaces);
	ClassDB::bind_method(D_METHOD("clear_cache", "host"), &IP::clear_cache, DEFVAL(""));

	BIND_ENUM_CONSTANT(RESOLVER_STATUS_NONE);
	BIND_ENUM_CONSTANT(RESOLVER_STATUS_WAITING);
	BIND_ENUM_CONSTANT(RESOLVER_STATUS_DONE);
	BIND_ENUM_CONSTANT(RESOLVER_STATUS_ERROR);

	BIND_CONSTANT(RESOLVER_MAX_QUERIES);
	BIND_CONSTANT(RESOLVER_INVALID_ID);

	BIND_ENUM_CONSTANT(TYPE_NONE);
	BIND_ENUM_CONSTANT(TYPE_IPV4);
	BIND_ENUM_CONSTANT(TYPE_IPV6);
	BIND_ENUM_CONSTANT(TYPE_ANY);
}

IP *IP::create() {
	// Refuses to make a second instance while one exists, and needs _create to have been set
	// beforehand.
	ERR_FAIL_COND_V(singleton, nullptr);
	ERR_FAIL_COND_V(!_create, nullptr);
	return _create();
}

IP::IP() {
	singleton = this;
	// Has to exist before the thread starts, because the worker reads ip->resolver right away. The
	// worker then sleeps until a name is queued, so it makes no virtual call merely by starting.
	resolver = memnew(IP_ResolverPrivate);
	resolver->thread = Thread::create(IP_ResolverPrivate::_thread_function, this);
}

void IP::_stop_resolver() {
	if (resolver->thread) {
		// Set before the post, so the woken worker sees it. A pass already under way finishes its
		// lookups first, and the join waits for them.
		resolver->thread_abort = true;
		resolver->sem.post();
		Thread::wait_to_finish(resolver->thread);
		memdelete(resolver->thread);
		resolver->thread = nullptr;
	}
}

IP::~IP() {
	// Does nothing if a platform class has already called it, since thread is null by then.
	_stop_resolver();
	memdelete(resolver);
	if (singleton == this) {
		singleton = nullptr;
	}
}
