// The engine-wide result code. The numbers are stable: scripts see them as global
// constants and peers may send them, so append only and keep the gaps (41, 42, 45, 48).
#pragma once

// X(name, value, script_visible)
#define ZAVEL_ERROR_LIST(X)                       \
	X(OK, 0, true)                                \
	X(FAILED, 1, true)                            \
	X(ERR_UNAVAILABLE, 2, true)                   \
	X(ERR_UNCONFIGURED, 3, true)                  \
	X(ERR_UNAUTHORIZED, 4, true)                  \
	X(ERR_PARAMETER_RANGE_ERROR, 5, true)         \
	X(ERR_OUT_OF_MEMORY, 6, true)                 \
	X(ERR_FILE_NOT_FOUND, 7, true)                \
	X(ERR_FILE_BAD_DRIVE, 8, true)                \
	X(ERR_FILE_BAD_PATH, 9, true)                 \
	X(ERR_FILE_NO_PERMISSION, 10, true)           \
	X(ERR_FILE_ALREADY_IN_USE, 11, true)          \
	X(ERR_FILE_CANT_OPEN, 12, true)               \
	X(ERR_FILE_CANT_WRITE, 13, true)              \
	X(ERR_FILE_CANT_READ, 14, true)               \
	X(ERR_FILE_UNRECOGNIZED, 15, true)            \
	X(ERR_FILE_CORRUPT, 16, true)                 \
	X(ERR_FILE_MISSING_DEPENDENCIES, 17, true)    \
	X(ERR_FILE_EOF, 18, true)                     \
	X(ERR_CANT_OPEN, 19, true)                    \
	X(ERR_CANT_CREATE, 20, true)                  \
	X(ERR_QUERY_FAILED, 21, true)                 \
	X(ERR_ALREADY_IN_USE, 22, true)               \
	X(ERR_LOCKED, 23, true)                       \
	X(ERR_TIMEOUT, 24, true)                      \
	X(ERR_CONNECT_FAILED, 25, false)              \
	X(ERR_CANT_RESOLVE, 26, false)                \
	X(ERR_CONNECTION_BROKEN, 27, false)           \
	X(ERR_CANT_ACQUIRE_RESOURCE, 28, true)        \
	X(ERR_CANT_FORK, 29, false)                   \
	X(ERR_INVALID_DATA, 30, true)                 \
	X(ERR_INVALID_PARAMETER, 31, true)            \
	X(ERR_ALREADY_EXISTS, 32, true)               \
	X(ERR_DOES_NOT_EXIST, 33, true)               \
	X(ERR_DATABASE_CANT_READ, 34, true)           \
	X(ERR_DATABASE_CANT_WRITE, 35, true)          \
	X(ERR_COMPILATION_FAILED, 36, true)           \
	X(ERR_METHOD_NOT_FOUND, 37, true)             \
	X(ERR_LINK_FAILED, 38, true)                  \
	X(ERR_SCRIPT_FAILED, 39, true)                \
	X(ERR_CYCLIC_LINK, 40, true)                  \
	X(ERR_PARSE_ERROR, 43, true)                  \
	X(ERR_BUSY, 44, true)                         \
	X(ERR_HELP, 46, true)                         \
	X(ERR_BUG, 47, true)

// Turns the row list above into the engine's result codes. Each row holds a name, a number and a
// visibility flag, and a user of the list passes in a macro that is applied to every row. This
// enum takes the name and number, while error_name runs the same rows through another macro to
// build its switch, so a new row reaches both without further edits. Since OK is 0, an Error used
// as a condition is true for every failure.
enum Error {
// The row X(ERR_FILE_EOF, 18, true) becomes "ERR_FILE_EOF = 18,". The flag is dropped here, so
// rows marked false, such as ERR_CONNECT_FAILED, are still enumerators in C++. Numbers come from
// the rows and not from counting, which keeps ERR_PARSE_ERROR at 43 right after ERR_CYCLIC_LINK at
// 40.
#define ZAVEL_ERROR_ENUM(m_name, m_value, m_visible) m_name = m_value,
	// The last row leaves a comma before the closing brace, which C++ accepts in an enum.
	ZAVEL_ERROR_LIST(ZAVEL_ERROR_ENUM)
#undef ZAVEL_ERROR_ENUM
};

// The enumerator name of an error code ("ERR_FILE_CORRUPT"), or "" for a reserved number.
const char *error_name(Error p_error);
