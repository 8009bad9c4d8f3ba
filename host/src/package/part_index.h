#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "package/part_name.h"

namespace xps {

/// Finds a part's position by its name, spelled exactly as the package spells it or as part
/// names compare (case-insensitively and percent-decoded, part_key). It keeps a hash and a
/// position per part and spelling, not the names: a match is confirmed against the name the
/// caller keeps at that position. A package of many small pages has hundreds of thousands of
/// parts; a map of names and keys cost about 180 bytes for each.
class PartIndex {
public:
    /// name_at(i) is the name of the part at position i, for every i below count; no two
    /// names have the same part_key.
    template <class NameAt>
    void build(std::size_t count, NameAt name_at) {
        if (count >= UINT32_MAX) throw std::length_error("too many parts to index");
        std::size_t slots = 16;
        while (slots < count * 2) slots *= 2;
        exact_.assign(slots, Slot{});
        folded_.assign(slots, Slot{});
        for (std::size_t i = 0; i < count; ++i) {
            const std::string_view name = name_at(i);
            insert(exact_, hash(name), i);
            insert(folded_, hash(part_key(name)), i);
        }
    }

    template <class NameAt>
    std::optional<std::size_t> find(std::string_view name, NameAt name_at) const {
        if (exact_.empty()) return std::nullopt;
        const std::uint64_t spelled = hash(name);
        for (std::size_t at = spelled & (exact_.size() - 1);; at = (at + 1) & (exact_.size() - 1)) {
            const Slot& s = exact_[at];
            if (s.position_plus_one == 0) break;
            if (s.hash == spelled && name_at(s.position_plus_one - 1) == name) return s.position_plus_one - 1;
        }
        const std::string key = part_key(name);
        const std::uint64_t h = hash(key);
        for (std::size_t at = h & (folded_.size() - 1);; at = (at + 1) & (folded_.size() - 1)) {
            const Slot& s = folded_[at];
            if (s.position_plus_one == 0) return std::nullopt;
            if (s.hash == h && part_key(name_at(s.position_plus_one - 1)) == key) return s.position_plus_one - 1;
        }
    }

private:
    struct Slot {
        std::uint64_t hash = 0;
        std::uint32_t position_plus_one = 0;  // 0: empty
    };
    static std::uint64_t hash(std::string_view text) { return std::hash<std::string_view>{}(text); }
    static void insert(std::vector<Slot>& table, std::uint64_t h, std::size_t position) {
        std::size_t at = h & (table.size() - 1);
        while (table[at].position_plus_one != 0) at = (at + 1) & (table.size() - 1);
        table[at] = Slot{h, static_cast<std::uint32_t>(position + 1)};
    }

    std::vector<Slot> exact_, folded_;
};

}  // namespace xps
