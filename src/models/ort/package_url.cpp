#include "models/ort/package_url.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "read/load.hpp"
#include "yaml/scalar.hpp"

namespace ombrix::models::ort {
namespace {

using describe::Conversion;

constexpr Text kSchemeMustBePkg = "URL scheme must be pkg";
constexpr Text kMissingType = "Missing required field package type";
constexpr Text kMissingName = "Missing required field name";
constexpr Text kInvalidType = "Invalid package type";
constexpr Text kInvalidQualifier = "Invalid qualifier";
constexpr Text kInvalidEscape = "An escape sequence contains invalid characters";
constexpr Text kMissingNamespace = "The namespace field must be present";

// What each part escapes beside the bytes outside printable ASCII.
constexpr Text kNamespaceOrVersionEscaped = "\"#%<>?@`{}";
constexpr Text kNameEscaped = "\"#%<>?@`{}/";
constexpr Text kQualifierValueEscaped = "\"#%&+<>?@";
constexpr Text kSubpathEscaped = "\"#%<>?@`";

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

// Only ASCII letters change case: names are compared as the package
// managers compare them, and none of those folds non-ASCII letters.
std::string ascii_lowercase(Text text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// A type starts with a letter and holds letters, digits, ".", "+" and "-".
bool is_valid_type(Text type) {
    if (type.empty() || !is_ascii_letter(type.front()))
        return false;
    return std::ranges::all_of(type, [](char c) {
        return is_ascii_letter(c) || is_ascii_digit(c) || c == '.' || c == '+' || c == '-';
    });
}

bool is_valid_qualifier_key(Text key) {
    return !key.empty() && std::ranges::all_of(key, [](char c) {
        return is_ascii_letter(c) || is_ascii_digit(c) || c == '.' || c == '-' || c == '_';
    });
}

// Resolves the percent escapes of `raw`. A "%" that is not followed by two
// hexadecimal digits ("%zz", "%4", a "%" at the end) is an error rather
// than a literal "%": the canonical text always escapes "%", so a bare one
// is a broken escape, and guessing what it meant would change the name.
bool percent_decode(Text raw, std::string& out) {
    out.clear();
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '%') {
            out.push_back(raw[i]);
            continue;
        }
        if (i + 2 >= raw.size())
            return false;
        const int high = yaml::hex_value(raw[i + 1]);
        const int low = yaml::hex_value(raw[i + 2]);
        if (high < 0 || low < 0)
            return false;
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return true;
}

// The part after the last `separator`, cut off `rest`; nothing when there
// is no separator.
std::optional<Text> cut_after_last(Text& rest, char separator) {
    const std::size_t at = rest.rfind(separator);
    if (at == Text::npos)
        return std::nullopt;
    const Text after = rest.substr(at + 1);
    rest = rest.substr(0, at);
    return after;
}

// Calls `each` with every piece between separators (an empty text is one
// empty piece) until it returns false.
template <class Each>
bool for_each_piece(Text text, char separator, Each each) {
    while (true) {
        const std::size_t end = text.find(separator);
        if (!each(text.substr(0, end)))
            return false;
        if (end == Text::npos)
            return true;
        text.remove_prefix(end + 1);
    }
}

// Lowercase, with every run of "-", "_" and "." made one "-".
std::string pypi_name(Text name) {
    std::string out;
    out.reserve(name.size());
    for (char c : ascii_lowercase(name)) {
        const bool separator = c == '-' || c == '_' || c == '.';
        if (!separator)
            out.push_back(c);
        else if (out.empty() || out.back() != '-')
            out.push_back('-');
    }
    return out;
}

void append_escaped(std::string& out, Text part, Text also_escaped) {
    static constexpr char kHexDigits[] = "0123456789ABCDEF";
    for (const char c : part) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte > 0x20 && byte < 0x7F && also_escaped.find(c) == Text::npos) {
            out.push_back(c);
            continue;
        }
        out.push_back('%');
        out.push_back(kHexDigits[byte >> 4]);
        out.push_back(kHexDigits[byte & 0x0F]);
    }
}

enum class Segments { namespace_, subpath };

// Subpaths name files: empty, "." and ".." segments say nothing there.
bool is_dropped(Text segment, Segments kind) {
    return segment.empty() || (kind == Segments::subpath && (segment == "." || segment == ".."));
}

// Reads one Package URL, step by step; the first step that fails decides
// the message.
class Parser {
  public:
    explicit Parser(Conversion& conversion) : conversion_(conversion) {}

    bool parse(Text text, PackageUrl& out) {
        if (!text.starts_with("pkg:"))
            return fail(kSchemeMustBePkg);
        Text rest = text.substr(4);
        rest.remove_prefix(std::min(rest.find_first_not_of('/'), rest.size()));
        if (const auto subpath = cut_after_last(rest, '#')) {
            if (!read_segments(*subpath, Segments::subpath, out.subpath))
                return false;
        }
        if (const auto qualifiers = cut_after_last(rest, '?')) {
            if (!read_qualifiers(*qualifiers, out.qualifiers))
                return false;
        }
        return read_type(rest, out) && read_version(rest, out) &&
               read_namespace_and_name(rest, out) && apply_type_rules(out) && check_name(out) &&
               normalize_checksum(out.qualifiers);
    }

  private:
    bool fail(Text message) { return conversion_.fail(std::string(message)); }

    // `raw` itself when `made` equals it, else `made` kept for the model.
    Text settle(Text raw, std::string made) {
        return made == raw ? raw : conversion_.keep(std::move(made));
    }

    bool decode(Text raw, Text& out) {
        std::string decoded;
        if (!percent_decode(raw, decoded) || !read::is_valid_utf8(decoded))
            return fail(kInvalidEscape);
        out = settle(raw, std::move(decoded));
        return true;
    }

    // Segments between "/", each decoded, rejoined with "/". A segment
    // that decodes to "." or ".." is dropped as well: written back it would
    // read as the plain "." or "..", which is dropped.
    bool read_segments(Text raw, Segments kind, Text& out) {
        std::string joined;
        const bool read = for_each_piece(raw, '/', [&](Text segment) {
            if (is_dropped(segment, kind))
                return true;
            std::string decoded;
            if (!percent_decode(segment, decoded) || !read::is_valid_utf8(decoded) ||
                decoded.find('/') != std::string::npos)
                return fail(kInvalidEscape);
            if (is_dropped(decoded, kind))
                return true;
            if (!joined.empty())
                joined.push_back('/');
            joined += decoded;
            return true;
        });
        if (read)
            out = settle(raw, std::move(joined));
        return read;
    }

    // A key named twice fails even when one of its values is empty: the
    // text is ambiguous whichever pair would be dropped.
    bool read_qualifiers(Text raw, std::vector<PackageUrlQualifier>& out) {
        std::vector<std::string> keys;
        const bool read = for_each_piece(raw, '&', [&](Text piece) {
            const std::size_t equals = piece.find('=');
            if (equals == Text::npos || !is_valid_qualifier_key(piece.substr(0, equals)))
                return fail(kInvalidQualifier);
            std::string key = ascii_lowercase(piece.substr(0, equals));
            if (std::ranges::find(keys, key) != keys.end())
                return fail(kInvalidQualifier);
            keys.push_back(key);
            Text value;
            if (!decode(piece.substr(equals + 1), value))
                return false;
            if (!value.empty())
                out.push_back({settle(piece.substr(0, equals), std::move(key)), value});
            return true;
        });
        std::ranges::sort(out, {}, &PackageUrlQualifier::key);
        return read;
    }

    bool read_type(Text& rest, PackageUrl& out) {
        if (rest.empty())
            return fail(kMissingType);
        const std::size_t slash = rest.find('/');
        if (slash == Text::npos)
            return fail(kMissingName);
        const Text type = rest.substr(0, slash);
        if (!is_valid_type(type))
            return fail(kInvalidType);
        out.type = settle(type, ascii_lowercase(type));
        rest.remove_prefix(slash + 1);
        return true;
    }

    bool read_version(Text& rest, PackageUrl& out) {
        const auto version = cut_after_last(rest, '@');
        return !version || decode(*version, out.version);
    }

    // Slashes after the name are dropped: a name holds "/" only escaped,
    // and ORT writes a "/" after names (pkg:generic/unmanaged//foo/).
    bool read_namespace_and_name(Text rest, PackageUrl& out) {
        while (rest.ends_with('/'))
            rest.remove_suffix(1);
        const std::size_t slash = rest.rfind('/');
        if (slash == Text::npos)
            return decode(rest, out.name);
        return decode(rest.substr(slash + 1), out.name) &&
               read_segments(rest.substr(0, slash), Segments::namespace_, out.namespace_);
    }

    // Any type of the right form is taken; those with rules of their own
    // apply them, all others keep their parts as written.
    bool apply_type_rules(PackageUrl& out) {
        if (out.type == "maven" && out.namespace_.empty())
            return fail(kMissingNamespace);
        if (out.type == "nuget")
            out.name = settle(out.name, ascii_lowercase(out.name));
        if (out.type == "pypi")
            out.name = settle(out.name, pypi_name(out.name));
        return true;
    }

    bool check_name(const PackageUrl& out) { return !out.name.empty() || fail(kMissingName); }

    // "checksum" holds "algorithm:value" items, written with lowercase
    // algorithms in algorithm order. An algorithm named twice fails like a
    // qualifier key given twice: the two values repeat or contradict each
    // other, and keeping either would be a guess.
    bool normalize_checksum(std::vector<PackageUrlQualifier>& qualifiers) {
        const auto checksum =
            std::ranges::find(qualifiers, Text("checksum"), &PackageUrlQualifier::key);
        if (checksum == qualifiers.end())
            return true;
        std::vector<std::pair<std::string, Text>> items;  // algorithm, ":value"
        const bool read = for_each_piece(checksum->value, ',', [&](Text item) {
            const std::size_t colon = item.find(':');
            if (colon == Text::npos)
                return fail(kInvalidQualifier);
            items.emplace_back(ascii_lowercase(item.substr(0, colon)), item.substr(colon));
            return true;
        });
        if (!read)
            return false;
        std::ranges::sort(items, {}, &std::pair<std::string, Text>::first);
        const auto same = [](const auto& a, const auto& b) { return a.first == b.first; };
        if (std::ranges::adjacent_find(items, same) != items.end())
            return fail(kInvalidQualifier);
        std::string joined;
        for (const auto& [algorithm, value] : items) {
            if (!joined.empty())
                joined.push_back(',');
            joined.append(algorithm).append(value);
        }
        checksum->value = settle(checksum->value, std::move(joined));
        return true;
    }

    Conversion& conversion_;
};

}  // namespace

bool parse_package_url(Text text, PackageUrl& out, describe::Conversion& conversion) {
    PackageUrl parsed;
    if (!Parser(conversion).parse(text, parsed))
        return false;
    out = std::move(parsed);
    return true;
}

std::string PackageUrl::text() const {
    std::string out = "pkg:";
    out.append(type).push_back('/');
    if (!namespace_.empty()) {
        append_escaped(out, namespace_, kNamespaceOrVersionEscaped);
        out.push_back('/');
    }
    append_escaped(out, name, kNameEscaped);
    if (!version.empty()) {
        out.push_back('@');
        append_escaped(out, version, kNamespaceOrVersionEscaped);
    }
    char separator = '?';
    for (const auto& [key, value] : qualifiers) {
        out.push_back(separator);
        out.append(key).push_back('=');
        append_escaped(out, value, kQualifierValueEscaped);
        separator = '&';
    }
    if (!subpath.empty()) {
        out.push_back('#');
        append_escaped(out, subpath, kSubpathEscaped);
    }
    return out;
}

}  // namespace ombrix::models::ort
