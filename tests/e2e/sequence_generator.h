// The generator of the sequence test: the files an operator writes (playlists of every size and
// kind, text that is no UTF-8 or no playlist, index.txt in the operator's forms) from one seeded
// random source.
#pragma once

#include <cstdint>
#include <random>
#include <string>

namespace cuemark::testing {

// What the run writes, every choice drawn from `random`.
class Writer {
public:
    explicit Writer(std::mt19937_64& random) : random_(random) {}

    std::uint64_t below(std::uint64_t n) { return n == 0 ? 0 : random_() % n; }
    bool chance(int percent) { return below(100) < static_cast<std::uint64_t>(percent); }

    // A JSON string of about `length` bytes with escapes, raw two- and four-byte characters and a
    // solidus among plain letters.
    std::string string_value(std::size_t length);

    std::string path_value();

    // Most integer counts are long, so that a few items reach local noon, where "/init" asks.
    std::string frames_value();

    // A playlist the server reads: up to nine items, most with "path" and "frames" of every kind,
    // other members, a repeated key and white space of each kind.
    std::string playlist();

    // A playlist with a byte that cannot stand in UTF-8 (a Latin-1 e acute, a lone continuation
    // byte, an overlong form, a surrogate, a byte never used).
    std::string not_utf8();

    // Text the tree reader refuses as a playlist.
    std::string malformed();

    // index.txt as the server or an operator writes it, around `length`; `valid` false gives text
    // that is no index at all.
    std::string index_text(std::size_t length, bool valid);

private:
    std::mt19937_64& random_;
};

}  // namespace cuemark::testing
