// floor: the least work any filter that hands each printed line to the OS in
// its own write request can do.  Reads 64 KiB at a time, finds LFs and the
// first '{' with memchr, and writes the payload (or the whole line) with its
// LF in one request.  With -d the head goes to standard error in a second
// request.  No re-indentation, no CR handling, no over-long line handling:
// it is a yardstick, not a filter.
#include <cstring>

#include <unistd.h>

namespace {

void put(int fd, const char* p, std::size_t n)
{
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w <= 0)
            _exit(1);
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const bool divert = argc > 1 && std::strcmp(argv[1], "-d") == 0;
    static char buf[1 << 16];
    std::size_t fill = 0;
    for (;;) {
        ssize_t n = read(0, buf + fill, sizeof buf - fill);
        if (n <= 0)
            break;
        char* line = buf;
        char* const end = buf + fill + n;
        while (char* lf = static_cast<char*>(
                   std::memchr(line, '\n', static_cast<std::size_t>(end - line)))) {
            char* brace = static_cast<char*>(
                std::memchr(line, '{', static_cast<std::size_t>(lf - line)));
            if (brace && brace != line) {
                if (divert) {
                    // The head's LF slot is the brace itself, restored after.
                    *brace = '\n';
                    put(2, line, static_cast<std::size_t>(brace - line) + 1);
                    *brace = '{';
                }
                line = brace;
            }
            put(1, line, static_cast<std::size_t>(lf - line) + 1);
            line = lf + 1;
        }
        fill = static_cast<std::size_t>(end - line);
        if (fill == sizeof buf)
            fill = 0;  // over-long: dropped, the yardstick ignores it
        else
            std::memmove(buf, line, fill);
    }
    return 0;
}
