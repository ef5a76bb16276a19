#include "read/load.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ombrix::read {
namespace {

std::string os_error_text(int code) {
    char buffer[256];
    // The GNU strerror_r returns the text, which may not be `buffer`.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    return std::string(text) + " (os error " + std::to_string(code) + ")";
}

FileRead os_error(std::string& error) {
    error = os_error_text(errno);
    return FileRead::failed;
}

// Runs a system call again while a signal interrupts it and `go_on` (when
// set) agrees; `stopped` tells that it did not.
template <class Call>
auto retry_interrupted(Call call, GoOnAfterSignal go_on, bool& stopped) {
    while (true) {
        const auto result = call();
        if (result >= 0 || errno != EINTR)
            return result;
        if (go_on && !go_on()) {
            stopped = true;
            return result;
        }
    }
}

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }

  private:
    int fd_;
};

}  // namespace

bool is_valid_utf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        // ASCII runs, eight bytes at a time.
        while (i + 8 <= size) {
            std::uint64_t chunk;
            std::memcpy(&chunk, bytes + i, 8);
            if (chunk & 0x8080808080808080ULL)
                break;
            i += 8;
        }
        if (i >= size)
            break;
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        unsigned char low = 0x80, high = 0xBF;  // range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0;  // no overlong forms
            if (lead == 0xED)
                high = 0x9F;  // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;  // no overlong forms
            if (lead == 0xF4)
                high = 0x8F;  // nothing above U+10FFFF
        } else {
            return false;
        }
        if (i + length > size || bytes[i + 1] < low || bytes[i + 1] > high)
            return false;
        for (std::size_t k = 2; k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80)
                return false;
        }
        i += length;
    }
    return true;
}

FileRead read_file(const std::string& path, memory::ByteBuffer& out, std::string& error,
                   GoOnAfterSignal go_on) {
    bool stopped = false;
    FileDescriptor file(retry_interrupted(
        [&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }, go_on, stopped));
    if (stopped)
        return FileRead::stopped;
    if (file.get() < 0)
        return os_error(error);
    struct stat info {};
    std::size_t expected = 1 << 16;
    if (::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        expected = static_cast<std::size_t>(info.st_size) + 1;  // + 1 to see the end at once
    }
    out.release();
    out.reserve(expected);
    std::size_t used = 0;
    while (true) {
        if (used == out.capacity()) {
            out.reserve(out.capacity() * 2);
        }
        const ssize_t got = retry_interrupted(
            [&] { return ::read(file.get(), out.data() + used, out.capacity() - used); }, go_on,
            stopped);
        // A device that never ends (/dev/zero) does not fail with EINTR: a
        // signal only cuts a read short. So the caller is asked after every
        // read, or a Ctrl-C would wait until memory runs out.
        if (!stopped && got > 0 && go_on && !go_on())
            stopped = true;
        if (stopped || got < 0) {
            out.release();  // the buffer may be huge: give it back now
            return stopped ? FileRead::stopped : os_error(error);
        }
        if (got == 0)
            break;
        used += static_cast<std::size_t>(got);
        out.set_size(used);
    }
    return FileRead::done;
}

}  // namespace ombrix::read
