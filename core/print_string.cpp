// Line printing with observer hooks.
#include "core/print_string.h"

#include "core/error_macros.h"
#include "core/os/os.h"
#include "core/ustring.h"

// Sends text to the OS output and then to a linked list of registered handlers. Each enable flag
// gates its own entry point before _print() runs, so a disabled kind reaches neither. Handlers run
// inside the same GlobalLock scope that adding and removing take.
bool _print_line_enabled = true;
bool _print_error_enabled = true;

static PrintHandlerList *print_handler_list = nullptr;

void add_print_handler(PrintHandlerList *p_handler) {
	GlobalLock lock;
	p_handler->next = print_handler_list;
	print_handler_list = p_handler;
}

// Keeps the previous node while walking so it can relink around p_handler. A handler that is not
// in the list is reported as an error.
void remove_print_handler(PrintHandlerList *p_handler) {
	GlobalLock lock;
	PrintHandlerList *prev = nullptr;
	PrintHandlerList *l = print_handler_list;
	while (l) {
		if (l == p_handler) {
			if (prev) {
				prev->next = l->next;
			} else {
				print_handler_list = l->next;
			}
			break;
		}
		prev = l;
		l = l->next;
	}
	ERR_FAIL_COND(l == NULL);
}

static void _print(const String &p_string, bool p_error) {
	if (OS::get_singleton()) {
		if (p_error) {
			OS::get_singleton()->printerr("%s\n", p_string.utf8().get_data());
		} else {
			OS::get_singleton()->print("%s\n", p_string.utf8().get_data());
		}
	}
	GlobalLock lock;
	for (PrintHandlerList *l = print_handler_list; l; l = l->next) {
		l->printfunc(l->userdata, p_string, p_error);
	}
}

void print_line(const String &p_string) {
	if (!_print_line_enabled) {
		return;
	}
	_print(p_string, false);
}

void print_error(const String &p_string) {
	if (!_print_error_enabled) {
		return;
	}
	_print(p_string, true);
}

// Goes through print_line(), so _print_line_enabled applies too.
void print_verbose(const String &p_string) {
	if (OS::get_singleton() && OS::get_singleton()->is_stdout_verbose()) {
		print_line(p_string);
	}
}
