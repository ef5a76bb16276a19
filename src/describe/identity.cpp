#include "describe/identity.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace ombrix::describe {
namespace {

// Fills `out` from the kernel's random source; false when it cannot.
bool fill_random(unsigned char* out, std::size_t size) {
    std::size_t filled = 0;
    while (filled < size) {
        const ssize_t got = getrandom(out + filled, size - filled, 0);
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
        } else if (got < 0 && errno != EINTR) {
            break;
        }
    }
    if (filled == size)
        return true;
    // A kernel without getrandom: the device gives the same bytes.
    const int device = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (device < 0)
        return false;
    filled = 0;
    while (filled < size) {
        const ssize_t got = ::read(device, out + filled, size - filled);
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(device);
    return filled == size;
}

}  // namespace

HashSecret draw_hash_secret() {
    unsigned char bytes[16];
    HashSecret secret;
    if (fill_random(bytes, sizeof bytes)) {
        secret.k0 = load_word(reinterpret_cast<const char*>(bytes), 8);
        secret.k1 = load_word(reinterpret_cast<const char*>(bytes) + 8, 8);
        return secret;
    }
    // No source of randomness at all: a key that at least differs between
    // runs (the clock, and where the loader put this code and the stack).
    secret.k0 =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    secret.k1 = reinterpret_cast<std::uintptr_t>(&secret) ^
                reinterpret_cast<std::uintptr_t>(&draw_hash_secret);
    return secret;
}

}  // namespace ombrix::describe
