// The networking classes as scripts see them: argument names and defaults of
// the methods whose interface is fixed.
#include "core/class_db.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One expected signature. The defaults belong to the last arguments, so the list may be shorter
// than args: listen on PacketPeerUDP has three arguments and two defaults, "*" for bind_address
// and 65536 for recv_buffer_size, which leaves port required.
struct BindingCase {
	const char *class_name;
	const char *method;
	std::vector<std::string> args;
	std::vector<Variant> defaults;
};

// Checks the rows in table order through the shared signature helper, so a new binding needs just
// another row and no code.
void expect_bindings(const std::vector<BindingCase> &p_cases) {
	for (const BindingCase &c : p_cases) {
		expect_method_signature(c.class_name, c.method, c.args, c.defaults);
	}
}

TEST(NetworkBindings, SocketsStreamsAndMultiplayer) {
	TestEnvironment::install();
	// Argument names and default values are compared as well as method names, so renaming a
	// parameter or changing a default in a binding has to be matched here. An empty last list
	// states that the method has no default at all, as for get_resolve_item_status.
	expect_bindings({
			{ "IP", "resolve_hostname", { "host", "type" }, { 3 } },
			{ "IP", "resolve_hostname_queue_item", { "host", "type" }, { 3 } },
			{ "IP", "get_resolve_item_status", { "id" }, {} },
			{ "IP", "get_resolve_item_address", { "id" }, {} },
			{ "IP", "erase_resolve_item", { "id" }, {} },
			{ "IP", "clear_cache", { "host" }, { "" } },
			{ "PacketPeerUDP", "listen", { "port", "bind_address", "recv_buffer_size" }, { "*", 65536 } },
			{ "PacketPeerUDP", "set_dest_address", { "host", "port" }, {} },
			{ "StreamPeerTCP", "connect_to_host", { "host", "port" }, {} },
			{ "TCP_Server", "listen", { "port", "bind_address" }, { "*" } },
			{ "StreamPeer", "put_string", { "text" }, {} },
			{ "StreamPeer", "put_utf8_string", { "text" }, {} },
			{ "StreamPeer", "put_var", { "value" }, {} },
			{ "StreamPeer", "get_string", { "bytes" }, { -1 } },
			{ "StreamPeer", "get_utf8_string", { "bytes" }, { -1 } },
			{ "StreamPeer", "get_var", { "allow_objects" }, { false } },
			{ "StreamPeer", "get_data", { "count" }, {} },
			{ "StreamPeer", "get_partial_data", { "count" }, {} },
			{ "StreamPeerBuffer", "seek", { "position" }, {} },
			{ "StreamPeerBuffer", "resize", { "size" }, {} },
			{ "StreamPeerBuffer", "set_data_array", { "bytes" }, {} },
			{ "MultiplayerAPI", "set_root_node", { "node" }, {} },
			{ "MultiplayerAPI", "send_bytes", { "bytes", "id", "mode" }, { 0, 2 } },
			{ "MultiplayerAPI", "set_network_peer", { "peer" }, {} },
			{ "NetworkedMultiplayerPeer", "set_target_peer", { "id" }, {} },
	});
}

} // namespace
