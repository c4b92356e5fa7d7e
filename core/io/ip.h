// IP: host-name resolution and the list of local interfaces. Names resolve
// either at once or through 32 queued slots that a worker thread fills, with a
// cache of successful answers keyed by "<type digit><host>". The platform
// supplies the lookup itself (`_resolve_hostname`) and the interface list.
#pragma once

#include "core/io/ip_address.h"
#include "core/list.h"
#include "core/map.h"
#include "core/object.h"

class Array;
struct IP_ResolverPrivate;

class IP : public Object {
	ZCLASS(IP, Object);

public:
	enum ResolverStatus : int {
		RESOLVER_STATUS_NONE,
		RESOLVER_STATUS_WAITING,
		RESOLVER_STATUS_DONE,
		RESOLVER_STATUS_ERROR,
	};

	enum Type : int {
		TYPE_NONE = 0,
		TYPE_IPV4 = 1,
		TYPE_IPV6 = 2,
		TYPE_ANY = 3,
	};

	enum {
		RESOLVER_MAX_QUERIES = 32,
		RESOLVER_INVALID_ID = -1
	};

	typedef int ResolverID;

	struct Interface_Info {
		String name;
		String name_friendly;
		String index;
		List<IP_Address> ip_addresses;
	};

private:
	friend struct IP_ResolverPrivate;
	IP_ResolverPrivate *resolver;

protected:
	static IP *singleton;
	static void _bind_methods();
	static IP *(*_create)();
	// Joins the worker. A platform class calls it from its destructor, so that no
	// lookup runs while the object is half destroyed.
	void _stop_resolver();

	String _resolve_hostname_text(const String &p_hostname, Type p_type);
	String _get_resolve_item_address_text(ResolverID p_id) const;
	Array _get_local_addresses() const;
	Array _get_local_interfaces() const;

public:
	// The platform lookup: an invalid address when the name does not resolve. Called
	// without the resolver lock held, from the caller's thread or the worker.
	virtual IP_Address _resolve_hostname(const String &p_hostname, Type p_type = TYPE_ANY) = 0;

	IP_Address resolve_hostname(const String &p_hostname, Type p_type = TYPE_ANY);
	// A slot id, or RESOLVER_INVALID_ID when all 32 slots are taken.
	ResolverID resolve_hostname_queue_item(const String &p_hostname, Type p_type = TYPE_ANY);
	ResolverStatus get_resolve_item_status(ResolverID p_id) const;
	IP_Address get_resolve_item_address(ResolverID p_id) const;
	void erase_resolve_item(ResolverID p_id);
	// Every name when p_hostname is empty.
	void clear_cache(const String &p_hostname = "");

	virtual void get_local_addresses(List<IP_Address> *r_addresses) const;
	virtual void get_local_interfaces(Map<String, Interface_Info> *r_interfaces) const = 0;

	static IP *get_singleton() { return singleton; }
	// The platform's implementation, or null when none was installed.
	static IP *create();

	IP();
	~IP() override;
};
