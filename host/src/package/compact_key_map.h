#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace xps {

/// A map from strings to small values for many keys: the keys in one arena, fixed-size records
/// and an open-addressed table of record numbers, a fraction of what a node per key costs.
template <class Value>
class CompactKeyMap {
public:
    /// The value under key; nullptr when absent.
    Value* find(std::string_view key) {
        if (slots_.empty()) return nullptr;
        const std::size_t h = std::hash<std::string_view>{}(key);
        for (std::size_t i = h & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
            if (slots_[i] == 0) return nullptr;
            Entry& e = entries_[slots_[i] - 1];
            if (e.hash == static_cast<std::uint32_t>(h) && key_of(e) == key) return &e.value;
        }
    }
    const Value* find(std::string_view key) const { return const_cast<CompactKeyMap*>(this)->find(key); }
    bool contains(std::string_view key) const { return find(key) != nullptr; }

    /// Adds key with value; false (and nothing changed) when the key is there already.
    bool insert(std::string_view key, Value value) {
        if (find(key)) return false;
        if ((entries_.size() + 1) * 2 > slots_.size()) grow();
        const std::size_t h = std::hash<std::string_view>{}(key);
        entries_.push_back(Entry{arena_.size(), static_cast<std::uint32_t>(key.size()), static_cast<std::uint32_t>(h), std::move(value)});
        arena_ += key;
        place(h, entries_.size());
        return true;
    }

    std::size_t size() const noexcept { return entries_.size(); }

private:
    struct Entry {
        std::uint64_t at;
        std::uint32_t size;
        std::uint32_t hash;
        Value value;
    };
    std::string_view key_of(const Entry& e) const { return std::string_view(arena_).substr(static_cast<std::size_t>(e.at), e.size); }
    void place(std::size_t h, std::size_t number) {
        std::size_t i = h & (slots_.size() - 1);
        while (slots_[i] != 0) i = (i + 1) & (slots_.size() - 1);
        slots_[i] = static_cast<std::uint32_t>(number);
    }
    void grow() {
        slots_.assign(slots_.empty() ? 64 : slots_.size() * 2, 0);
        for (std::size_t n = 0; n < entries_.size(); ++n) place(std::hash<std::string_view>{}(key_of(entries_[n])), n + 1);
    }

    std::string arena_;
    std::vector<Entry> entries_;
    std::vector<std::uint32_t> slots_;  // record number + 1; 0: empty
};

}  // namespace xps
