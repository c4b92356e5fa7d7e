// print_line / print_error / print_verbose and the print-handler list that
// observers (the remote debugger) use to receive copies of printed text.
#pragma once

class String;

extern bool _print_line_enabled;
extern bool _print_error_enabled;

typedef void (*PrintHandlerFunc)(void *p_userdata, const String &p_string, bool p_error);

// Owned by the registrant; only linked and unlinked here.
struct PrintHandlerList {
	PrintHandlerFunc printfunc = nullptr;
	void *userdata = nullptr;
	PrintHandlerList *next = nullptr;
};

void add_print_handler(PrintHandlerList *p_handler);
void remove_print_handler(PrintHandlerList *p_handler);

void print_line(const String &p_string);
void print_error(const String &p_string);
void print_verbose(const String &p_string);
