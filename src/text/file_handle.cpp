/*
 * Helpers that act on a file by path or on the descriptor under a C stream.
 */
#include "file_handle.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace veltrap {

bool file_exists(const char* path) {
#if defined(_WIN32)
    return _access(path, 0) == 0;
#else
    return access(path, F_OK) == 0;
#endif
}

bool truncate_file(std::FILE* stream, long length) {
    if (std::fflush(stream) != 0) return false;
#if defined(_WIN32)
    return _chsize(_fileno(stream), length) == 0;
#else
    return ftruncate(fileno(stream), length) == 0;
#endif
}

bool flush_to_disk(std::FILE* stream) {
    // Bytes still in the stream's buffer are unknown to the descriptor: without this flush they
    // would miss the commit.
    if (std::fflush(stream) != 0) return false;
#if defined(_WIN32)
    return _commit(_fileno(stream)) == 0;
#else
    return fsync(fileno(stream)) == 0;
#endif
}

}  // namespace veltrap
