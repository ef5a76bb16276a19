// An optional value held out of line: a member whose value is large and
// most often absent (the issues beside each of many thousands of results)
// takes a pointer's room in its record instead of the value's. It reads,
// writes, converts, compares and is described as `std::optional` does:
// only where it is held differs.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "describe/description.hpp"
#include "describe/type_descriptor.hpp"

namespace ombrix::describe {

template <class T>
class Boxed {
  public:
    Boxed() = default;
    Boxed(const Boxed& other) : held_(copy(other)) {}
    Boxed(Boxed&&) noexcept = default;
    Boxed& operator=(const Boxed& other) {
        if (this != &other)
            held_ = copy(other);
        return *this;
    }
    Boxed& operator=(Boxed&&) noexcept = default;
    ~Boxed() = default;

    bool has_value() const { return held_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    const T& operator*() const { return *held_; }
    T& operator*() { return *held_; }
    const T* operator->() const { return held_.get(); }
    void reset() { held_.reset(); }
    // A value-initialized value, as std::optional's emplace() makes.
    T& emplace() {
        held_ = std::make_unique<T>();
        return *held_;
    }

  private:
    static std::unique_ptr<T> copy(const Boxed& other) {
        return other.held_ ? std::make_unique<T>(*other.held_) : nullptr;
    }

    std::unique_ptr<T> held_;
};

template <class T>
struct is_optional<Boxed<T>> : std::true_type {};

template <class T>
struct Identity<Boxed<T>> {
    static std::optional<IdentityKey<T>> key(const Boxed<T>& value) {
        if (!value)
            return std::nullopt;
        return identity_of(*value);
    }
};

// Absent when its node is a plain null, as an optional value is.
template <class T>
struct Codec<Boxed<T>> {
    static constexpr std::string_view expecting = Codec<T>::expecting;

    static bool read(Reader& reader, std::size_t index, const Path& path, Boxed<T>& out) {
        if (!reader.resolve(index))
            return false;
        if (reader.is_null(reader.event(index))) {
            out.reset();
            return true;
        }
        return Codec<T>::read(reader, index, path, out.emplace());
    }
    static bool read_buffered(const YamlValue& value, Boxed<T>& out, Conversion& conversion) {
        if (value.is_null()) {
            out.reset();
            return true;
        }
        return Codec<T>::read_buffered(value, out.emplace(), conversion);
    }
};

template <class T>
struct TypeOf<Boxed<T>> {
    static const void* value_of(const void* value) {
        const auto& held = *static_cast<const Boxed<T>*>(value);
        return held ? &*held : nullptr;
    }
    static constexpr TypeDescriptor value{.kind = TypeKind::optional,
                                          .name = "optional",
                                          .element = &TypeOf<T>::value,
                                          .value_of = &value_of};
};

}  // namespace ombrix::describe
