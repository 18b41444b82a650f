/*
 * Allocates and frees the shared byte buffers of VALText from the value-object pool, sizing each
 * buffer as a header, the bytes and a terminating zero.
 */
#include "libval/VALText.h"

#include "libstd/STDException.h"
#include "libval/VALObjectPool.h"

#include <cstdint>
#include <cstring>

namespace libval {

VALText::VALText(std::string_view bytes)
{
    if (bytes.empty()) return;
    // buffer_size() adds the header and one byte to the size; refusing larger sizes keeps that sum
    // from wrapping around.
    if (bytes.size() > SIZE_MAX - sizeof(Buffer)) STD_OUT_OF_MEMORY();
    _buffer = static_cast<Buffer *>(VALObjectPool::instance().allocate(buffer_size(bytes.size())));
    _buffer->references = 1;
    _buffer->size = bytes.size();
    std::memcpy(_buffer->bytes, bytes.data(), bytes.size());
    _buffer->bytes[bytes.size()] = '\0';
}

size_t VALText::buffer_size(size_t size) { return offsetof(Buffer, bytes) + size + 1; }

// Freed with the size recomputed from the stored size, matching what the constructor allocated.
void VALText::release() { VALObjectPool::instance().deallocate(_buffer, buffer_size(_buffer->size)); }

}  // namespace libval
