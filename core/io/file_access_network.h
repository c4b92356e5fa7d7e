// FileAccessNetwork: "res://" files read from a remote file server. The two
// settings that size its page cache are defined at start-up by configure().
#pragma once

class FileAccessNetwork {
public:
	// Defines "network/remote_fs/page_size" and "network/remote_fs/page_read_ahead".
	static void configure();
};
