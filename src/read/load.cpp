#include "read/load.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

FileRead os_error(LoadError& error) {
    const int code = errno;
    error = LoadError::text_only(os_error_text(code));
    error.os_error = code;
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

// The index just past the node at `index`; an alias is one event.
std::size_t after(const yaml::Tape& tape, std::size_t index) {
    const yaml::Event& e = tape[index];
    return e.is_start() ? std::min<std::size_t>(e.ref() + 1, tape.size()) : index + 1;
}

// The node an alias stands for; any other node is itself.
std::size_t resolved(const yaml::Tape& tape, std::size_t index) {
    return tape[index].kind == yaml::EventKind::Alias ? tape[index].ref() : index;
}

}  // namespace

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::optional<yaml::Mark> element_mark(const yaml::Tape& tape, std::string_view key,
                                       std::size_t index) {
    using yaml::EventKind;
    if (tape.size() == 0 || tape[0].kind != EventKind::MappingStart)
        return std::nullopt;
    for (std::size_t entry = 1; entry < tape.size() && tape[entry].kind != EventKind::MappingEnd;) {
        const std::size_t value = after(tape, entry);
        if (value >= tape.size())
            return std::nullopt;
        const yaml::Event& name = tape[resolved(tape, entry)];
        if (name.kind == EventKind::Scalar && tape.text(name) == key) {
            const std::size_t list = resolved(tape, value);
            if (tape[list].kind != EventKind::SequenceStart)
                return std::nullopt;
            std::size_t element = list + 1;
            for (std::size_t i = 0; i < index && element < tape.size() &&
                                    tape[element].kind != EventKind::SequenceEnd;
                 ++i) {
                element = after(tape, element);
            }
            if (element >= tape.size() || tape[element].kind == EventKind::SequenceEnd)
                return std::nullopt;
            return tape[element].mark();
        }
        entry = after(tape, value);
    }
    return std::nullopt;
}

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

FileRead read_file(const std::string& path, memory::ByteBuffer& out, LoadError& error,
                   GoOnAfterSignal go_on) {
    FileDescriptor kept;
    return read_file(path, out, error, go_on, kept);
}

bool refill(memory::ByteBuffer& text, const FileDescriptor& file, LoadError& error) {
    const std::size_t size = text.given_back();
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got =
            ::pread(file.get(), text.data() + done, size - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            if (got == 0)
                errno = EIO;  // the file is shorter than it was
            os_error(error);
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    text.refilled();
    return true;
}

FileRead read_file(const std::string& path, memory::ByteBuffer& out, LoadError& error,
                   GoOnAfterSignal go_on, FileDescriptor& kept) {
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
    if (S_ISREG(info.st_mode))
        kept = std::move(file);
    return FileRead::done;
}

}  // namespace ombrix::read
