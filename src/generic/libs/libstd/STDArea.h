// A growable heap array of bytes or plain records: data, length and
// capacity, grown with realloc to the size needed.  Memory that cannot be
// had ends the process with the out-of-memory report, so callers never see
// a failed allocation.  Used for poll arrays, command output, socket output
// queues and decoded data.
#ifndef LIBSTD_STDAREA_H
#define LIBSTD_STDAREA_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <type_traits>

#include "libstd/STDException.h"

namespace libstd {

template <typename T>
class STDArea {
    static_assert(std::is_trivially_copyable_v<T>, "STDArea holds plain records only");

public:
    STDArea() = default;
    explicit STDArea(size_t capacity) { reserve(capacity); }
    ~STDArea() { std::free(_data); }

    STDArea(STDArea &&other) noexcept
        : _data(other._data), _length(other._length), _capacity(other._capacity)
    {
        other._data = nullptr;
        other._length = other._capacity = 0;
    }
    STDArea &operator=(STDArea &&other) noexcept
    {
        if (this != &other) {
            std::free(_data);
            _data = other._data;
            _length = other._length;
            _capacity = other._capacity;
            other._data = nullptr;
            other._length = other._capacity = 0;
        }
        return *this;
    }
    STDArea(const STDArea &) = delete;
    STDArea &operator=(const STDArea &) = delete;

    T *data() { return _data; }
    const T *data() const { return _data; }
    size_t length() const { return _length; }
    size_t capacity() const { return _capacity; }
    bool empty() const { return _length == 0; }
    T &operator[](size_t i) { return _data[i]; }
    const T &operator[](size_t i) const { return _data[i]; }
    std::span<T> span() { return {_data, _length}; }
    std::span<const T> span() const { return {_data, _length}; }

    // Makes room for at least capacity elements in all.
    void reserve(size_t capacity)
    {
        if (capacity <= _capacity) return;
        if (capacity > SIZE_MAX / sizeof(T)) STD_OUT_OF_MEMORY();
        void *grown = std::realloc(_data, capacity * sizeof(T));
        if (grown == nullptr) STD_OUT_OF_MEMORY();
        _data = static_cast<T *>(grown);
        _capacity = capacity;
    }

    // Makes room for at least capacity elements, growing to no less than
    // twice the present capacity, so that a run of appends costs linear
    // time.
    void reserve_geometric(size_t capacity)
    {
        if (capacity <= _capacity) return;
        const size_t doubled = std::min(_capacity, SIZE_MAX / sizeof(T) / 2) * 2;
        reserve(std::max(capacity, doubled));
    }

    // Sets the length, growing to exactly the size needed; new elements are
    // left as they are (uninitialised).
    void set_length(size_t length)
    {
        reserve(length);
        _length = length;
    }

    void append(const T *elements, size_t count)
    {
        if (count == 0) return;
        if (count > SIZE_MAX / sizeof(T) - _length) STD_OUT_OF_MEMORY();
        reserve(_length + count);
        std::memcpy(_data + _length, elements, count * sizeof(T));
        _length += count;
    }

    void push_back(const T &element) { append(&element, 1); }

    // Drops the first count elements (a consumed queue head).
    void erase_front(size_t count)
    {
        if (count >= _length) {
            _length = 0;
            return;
        }
        std::memmove(_data, _data + count, (_length - count) * sizeof(T));
        _length -= count;
    }

    void clear() { _length = 0; }

private:
    T *_data = nullptr;
    size_t _length = 0;
    size_t _capacity = 0;
};

}  // namespace libstd

#endif
