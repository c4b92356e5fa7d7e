// StreamPeerTCP and TCP_Server against Python's TCP sockets on loopback: typed
// values both ways (bytes laid out by Python's struct), the other end closing,
// accepted connections over both families, and the refusals.
#include "core/io/stream_peer_tcp.h"
#include "core/io/tcp_server.h"

#include "tests/core/io/peer_process.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// Asks up to 5000 times with a pause of a millisecond between, so it gives up after roughly five
// seconds or more. Returning false lets the calling test fail instead of hanging.
bool wait_status(StreamPeerTCP *p_tcp, StreamPeerTCP::Status p_status) {
	for (int i = 0; i < 5000; i++) {
		if (p_tcp->get_status() == p_status) {
			return true;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	return false;
}

TEST(StreamPeerTCP, TypedValuesBothWaysAndThePeerClosing) {
	PeerProcess py;
	ASSERT_TRUE(py.start("python3", PeerProcess::test_file("core/io/peers/socket_peer.py")));
	py.send("tcp_listen");
	// The reply carries the port the Python side listens on as its second word, so no fixed port
	// is needed.
	std::vector<std::string> words = split_words(py.expect("tcp "));
	ASSERT_EQ(words.size(), 2u);

	Ref<StreamPeerTCP> tcp;
	tcp.instance();
	ASSERT_EQ(int(tcp->call("connect_to_host", "127.0.0.1", std::stoi(words[1]))), OK);
	// Expected as soon as the connect call returns, before the wait below, so it has to hold even
	// if the connection is still being made.
	EXPECT_TRUE(tcp->is_connected_to_host());
	ASSERT_TRUE(wait_status(tcp.ptr(), StreamPeerTCP::STATUS_CONNECTED));
	ASSERT_EQ(py.expect("accepted"), "accepted");
	EXPECT_EQ(String(tcp->call("get_connected_host")), String("127.0.0.1"));
	EXPECT_EQ(tcp->get_connected_port(), std::stoi(words[1]));
	tcp->set_no_delay(true);

	// Ours to Python: u16 0x1234 little-endian, then big-endian, then a UTF-8 text.
	tcp->put_u16(0x1234);
	tcp->set_big_endian(true);
	tcp->put_u16(0x1234);
	// The length prefix of the text follows the byte order too, so it is switched back first. The
	// ten bytes are 34 12, 12 34, 02 00 00 00 and 68 69.
	tcp->set_big_endian(false);
	tcp->put_utf8_string("hi");
	py.send("tcp_expect 10");
	EXPECT_EQ(py.expect("got"), "got 34121234020000006869");

	// Python's to ours: struct.pack("<hIq", -2, 7, -9) + a length-prefixed "ok" + put_var(5).
	py.send("tcp_write feff07000000f7ffffffffffffff020000006f6b080000000200000005000000");
	ASSERT_EQ(py.expect("written"), "written");
	// The reads must follow the packed layout exactly: 2 + 4 + 8 bytes of numbers, then a length
	// of 2 with "ok", then a length of 8 with a type word and the value 5.
	EXPECT_EQ(tcp->get_16(), -2);
	EXPECT_EQ(tcp->get_u32(), 7u);
	EXPECT_EQ(tcp->get_64(), -9);
	EXPECT_EQ(tcp->get_string(), String("ok"));
	EXPECT_EQ(int(tcp->get_var()), 5);

	// Python closes: the read that finds the end says so, with what came before it.
	py.send("tcp_write 0102");
	py.send("tcp_close");
	// Waiting for this reply means that both the data and the close have been issued before the
	// read, so one call can meet them together.
	ASSERT_EQ(py.expect("closed"), "closed");
	uint8_t buf[8];
	int received = -1;
	// Data and end arrive in one result: the error says the stream is over, while received still
	// counts two valid bytes. The same call drops the connection, so later transfers return
	// FAILED.
	EXPECT_EQ(tcp->get_partial_data(buf, 8, received), ERR_FILE_EOF);
	EXPECT_EQ(received, 2);
	EXPECT_EQ(buf[1], 2);
	EXPECT_EQ(tcp->get_status(), StreamPeerTCP::STATUS_NONE);
	EXPECT_FALSE(tcp->is_connected_to_host());
	EXPECT_EQ(tcp->put_data(buf, 1), FAILED);
	EXPECT_EQ(tcp->get_data(buf, 1), FAILED);
}

TEST(TCP_Server, AcceptsOverBothFamilies) {
	Ref<TCP_Server> server;
	server.instance();
	// Port 0 lets the system pick a free port, which get_local_port() then reveals.
	ASSERT_EQ(int(server->call("listen", 0)), OK);
	EXPECT_TRUE(server->is_listening());
	int port = server->get_local_port();
	ASSERT_NE(port, 0);
	EXPECT_FALSE(server->is_connection_available());
	// Taking a connection when nobody is waiting gives a null reference and does not block, which
	// is why the loop below has to poll.
	EXPECT_TRUE(server->take_connection().is_null());

	// One listening socket serves both families. The IPv4 peer is reported in plain dotted form,
	// and the IPv6 address is written out with its eight groups.
	struct Case {
		const char *host;
		const char *seen_as;
	} cases[] = { { "127.0.0.1", "127.0.0.1" }, { "::1", "0:0:0:0:0:0:0:1" } };
	for (const Case &c : cases) {
		SCOPED_TRACE(c.host);
		PeerProcess py;
		ASSERT_TRUE(py.start("python3", PeerProcess::test_file("core/io/peers/socket_peer.py")));
		py.send(std::string("tcp_connect ") + c.host + " " + std::to_string(port));
		ASSERT_EQ(py.expect("connected"), "connected");
		py.send("tcp_write 68656c6c6f");
		ASSERT_EQ(py.expect("written"), "written");
		Ref<StreamPeerTCP> conn;
		for (int i = 0; i < 5000 && conn.is_null(); i++) {
			conn = server->take_connection();
			if (conn.is_null()) {
				std::this_thread::sleep_for(std::chrono::milliseconds(1));
			}
		}
		ASSERT_TRUE(conn.is_valid());
		EXPECT_EQ(conn->get_status(), StreamPeerTCP::STATUS_CONNECTED);
		EXPECT_EQ(String(conn->get_connected_host()), String(c.seen_as));
		// The five bytes are "hello" in hex. Python has confirmed the write before this read asks
		// for the exact count.
		Array got = conn->call("get_data", 5);
		EXPECT_EQ(int(got[0]), OK);
		PoolByteArray hello = got[1];
		ASSERT_EQ(hello.size(), 5);
		EXPECT_EQ(hello[0], 'h');
		py.send("tcp_close");
		ASSERT_EQ(py.expect("closed"), "closed");
		// Readable with nothing behind it: the other end closed.
		EXPECT_TRUE(wait_status(conn.ptr(), StreamPeerTCP::STATUS_NONE));
	}

	// The port is taken now.
	Ref<TCP_Server> second;
	second.instance();
	ErrorCapture errors;
	EXPECT_EQ(second->listen(uint16_t(port)), ERR_ALREADY_IN_USE);
	// A server that is already listening refuses a second listen() even for a free port, so it has
	// to be stopped first.
	EXPECT_EQ(server->listen(0), ERR_ALREADY_IN_USE);
	EXPECT_EQ(second->listen(0, IP_Address()), ERR_INVALID_PARAMETER);
	// Stopping releases the port, and the second server can take it straight away.
	server->stop();
	EXPECT_FALSE(server->is_listening());
	EXPECT_EQ(second->listen(uint16_t(port)), OK);
}

TEST(StreamPeerTCP, RefusalsWithoutAConnection) {
	Ref<StreamPeerTCP> tcp;
	tcp.instance();
	ErrorCapture errors;
	// The .invalid domain is reserved and does not resolve, so the test needs no particular
	// network.
	EXPECT_EQ(int(tcp->call("connect_to_host", "no-such-host.invalid", 80)), ERR_CANT_RESOLVE);
	EXPECT_EQ(tcp->get_status(), StreamPeerTCP::STATUS_NONE);
	uint8_t byte = 0;
	EXPECT_EQ(tcp->put_data(&byte, 1), FAILED);
	int moved = -1;
	EXPECT_EQ(tcp->get_partial_data(&byte, 1, moved), FAILED);
	EXPECT_EQ(tcp->get_available_bytes(), 0);
	EXPECT_EQ(tcp->connect_to_host(IP_Address(), 80), ERR_INVALID_PARAMETER);
	// Drops the errors reported so far, so that the message checked next is the one from
	// set_no_delay().
	errors.clear();
	tcp->set_no_delay(true);
	EXPECT_EQ(errors.message(), "Condition ' !is_connected_to_host() ' is true.");
	// Nobody listens on this port: the connection fails, now or when polled.
	Ref<TCP_Server> probe;
	probe.instance();
	// Listening briefly and stopping again yields a port number that was free a moment ago.
	ASSERT_EQ(probe->listen(0, IP_Address("127.0.0.1")), OK);
	int port = probe->get_local_port();
	probe->stop();
	Error err = tcp->connect_to_host(IP_Address("127.0.0.1"), uint16_t(port));
	// The connection attempt does not wait for its outcome, so a refusal may come back from the
	// call itself or show up later in the status. Both count as correct.
	if (err == OK) {
		EXPECT_TRUE(wait_status(tcp.ptr(), StreamPeerTCP::STATUS_ERROR));
	} else {
		EXPECT_EQ(err, FAILED);
	}
}

} // namespace
