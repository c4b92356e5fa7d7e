// RingBuffer: a fixed-capacity FIFO of trivially copyable elements, its
// capacity a power of two so that positions wrap with a mask. Reads and writes
// move as much as fits and say how much that was; nothing is ever overwritten.
#pragma once

#include "core/typedefs.h"
#include "core/vector.h"

#include <cstring>
#include <type_traits>

template <class T>
class RingBuffer {
	static_assert(std::is_trivially_copyable_v<T>, "RingBuffer holds plain data only");

	Vector<T> data;
	int read_pos = 0;
	int write_pos = 0;
	// Positions keep one more bit than the mask: equal positions mean empty,
	// positions a capacity apart mean full, so every slot can be used.
	int size_mask = 0;

	int _capacity() const { return size_mask + 1; }

public:
	// Every queued element, oldest first.
	int data_left() const { return write_pos - read_pos; }
	int space_left() const { return data.size() ? _capacity() - data_left() : 0; }
	int size() const { return data.size(); }

	// Copies up to p_size elements out; returns how many.
	int read(T *p_buf, int p_size, bool p_advance = true) {
		int to_read = MIN(p_size, data_left());
		int pos = read_pos;
		int done = 0;
		while (done < to_read) {
			int index = pos & size_mask;
			int chunk = MIN(to_read - done, _capacity() - index);
			memcpy(p_buf + done, data.ptr() + index, sizeof(T) * size_t(chunk));
			done += chunk;
			pos += chunk;
		}
		if (p_advance) {
			read_pos = pos;
			_normalise();
		}
		return done;
	}

	int copy(T *p_buf, int p_offset, int p_size) const {
		int avail = data_left() - p_offset;
		int to_read = MIN(p_size, avail);
		int pos = read_pos + p_offset;
		int done = 0;
		while (done < to_read) {
			int index = pos & size_mask;
			int chunk = MIN(to_read - done, _capacity() - index);
			memcpy(p_buf + done, data.ptr() + index, sizeof(T) * size_t(chunk));
			done += chunk;
			pos += chunk;
		}
		return MAX(done, 0);
	}

	// Drops up to p_n queued elements; returns how many.
	int advance_read(int p_n) {
		int n = MIN(p_n, data_left());
		read_pos += n;
		_normalise();
		return n;
	}

	// Copies in as many of the p_size elements as fit; returns how many.
	int write(const T *p_buf, int p_size) {
		int to_write = MIN(p_size, space_left());
		int done = 0;
		while (done < to_write) {
			int index = write_pos & size_mask;
			int chunk = MIN(to_write - done, _capacity() - index);
			memcpy(data.ptrw() + index, p_buf + done, sizeof(T) * size_t(chunk));
			done += chunk;
			write_pos += chunk;
		}
		return done;
	}

	void clear() {
		read_pos = 0;
		write_pos = 0;
	}

	// Capacity becomes 2^p_power; queued elements are kept up to the new capacity.
	void resize(int p_power) {
		int old_left = data_left();
		Vector<T> old;
		old.resize(old_left);
		read(old.ptrw(), old_left);
		data.resize(1 << p_power);
		size_mask = (1 << p_power) - 1;
		clear();
		write(old.ptr(), old_left);
	}

private:
	// Keeps both positions small so they never overflow.
	void _normalise() {
		if (read_pos >= _capacity()) {
			read_pos -= _capacity();
			write_pos -= _capacity();
		}
	}

public:
	RingBuffer(int p_power = 0) { resize(p_power); }
};
