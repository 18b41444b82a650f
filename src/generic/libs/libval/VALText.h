// The bytes of a string value, shared by the value and its copies, so that
// a copy (and every conversion to a term copies) costs no allocation.  The
// buffers come from the pool of value objects.
// Shared bytes are never changed: a string given a new text gets a new
// buffer.  Like the rest of the library, the sharing is not locked.
#ifndef LIBVAL_VALTEXT_H
#define LIBVAL_VALTEXT_H

#include <cstddef>
#include <string_view>
#include <utility>

namespace libval {

class VALText {
public:
    VALText() = default;
    explicit VALText(std::string_view bytes);
    VALText(const VALText &other) noexcept : _buffer(other._buffer)
    {
        if (_buffer != nullptr) ++_buffer->references;
    }
    VALText(VALText &&other) noexcept : _buffer(std::exchange(other._buffer, nullptr)) {}
    VALText &operator=(VALText other) noexcept
    {
        std::swap(_buffer, other._buffer);
        return *this;
    }
    ~VALText()
    {
        if (_buffer != nullptr && --_buffer->references == 0) release();
    }

    std::string_view view() const
    {
        return _buffer != nullptr ? std::string_view(_buffer->bytes, _buffer->size) : std::string_view();
    }
    // The bytes followed by a zero byte.
    const char *c_str() const { return _buffer != nullptr ? _buffer->bytes : ""; }
    bool shares_bytes_with(const VALText &other) const { return _buffer == other._buffer; }

private:
    struct Buffer {
        size_t references;
        size_t size;
        char bytes[1];  // size bytes and a zero byte
    };

    static size_t buffer_size(size_t size);
    void release();

    Buffer *_buffer = nullptr;
};

}  // namespace libval

#endif
