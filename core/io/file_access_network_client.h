// FileAccessNetworkClient: the one connection to a remote file server that
// "res://" reads go through when the project runs from another machine.
#pragma once

#include "core/error_list.h"
#include "core/ustring.h"

class FileAccessNetworkClient {
	static FileAccessNetworkClient *singleton;

	int sockfd = -1;

public:
	static FileAccessNetworkClient *get_singleton() { return singleton; }

	// Connects and sends the password; OK only once the server accepted it
	// and this client can serve reads.
	Error connect(const String &p_host, int p_port, const String &p_password = "");

	FileAccessNetworkClient();
	~FileAccessNetworkClient();
	FileAccessNetworkClient(const FileAccessNetworkClient &) = delete;
	FileAccessNetworkClient &operator=(const FileAccessNetworkClient &) = delete;
};
