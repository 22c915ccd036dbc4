// A map from short texts to small values, for what the passes look up once
// for every call: open addressing over a table of a power of two entries,
// the texts themselves kept one after another in one piece of room. It
// only grows while a pass lasts, and is emptied between passes.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace summary {

template <class Value>
class TextMap {
public:
    // The value of `key`; nullptr when the map does not hold it.
    Value* find(std::string_view key) {
        if (entries_.empty())
            return nullptr;
        const std::uint32_t hash = hashOf(key);
        for (std::size_t at = hash & mask();; at = (at + 1) & mask()) {
            Entry& entry = entries_[at];
            if (!entry.used)
                return nullptr;
            if (entry.hash == hash && textOf(entry) == key)
                return &entry.value;
        }
    }

    // Adds `key`, which the map does not hold, with `value`.
    Value& insert(std::string_view key, Value value) {
        if ((count_ + 1) * 2 > entries_.size())
            grow();
        const std::uint32_t hash = hashOf(key);
        std::size_t at = hash & mask();
        while (entries_[at].used)
            at = (at + 1) & mask();
        Entry& entry = entries_[at];
        entry.used = true;
        entry.hash = hash;
        entry.offset = static_cast<std::uint32_t>(texts_.size());
        entry.length = static_cast<std::uint32_t>(key.size());
        entry.value = std::move(value);
        texts_.append(key);
        ++count_;
        return entry.value;
    }

    // The value of `key`, added as Value{} when the map does not hold it.
    Value& operator[](std::string_view key) {
        if (Value* known = find(key))
            return *known;
        return insert(key, Value{});
    }

    void clear() {
        for (Entry& entry : entries_)
            entry = Entry{};
        texts_.clear();
        count_ = 0;
    }

private:
    struct Entry {
        bool used = false;
        std::uint32_t hash = 0;
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
        Value value{};
    };

    std::size_t mask() const { return entries_.size() - 1; }
    std::string_view textOf(const Entry& entry) const { return {texts_.data() + entry.offset, entry.length}; }

    // Eight bytes at a time, each word mixed in by a multiply; the names are
    // short, and a byte-at-a-time hash would cost more than the search.
    static std::uint32_t hashOf(std::string_view key) {
        std::uint64_t h = 0x9E3779B97F4A7C15u ^ key.size();
        std::size_t i = 0;
        for (; i + 8 <= key.size(); i += 8) {
            std::uint64_t word;
            std::memcpy(&word, key.data() + i, 8);
            h = (h ^ word) * 0xFF51AFD7ED558CCDu;
            h ^= h >> 32;
        }
        if (i < key.size()) {
            std::uint64_t word = 0;
            std::memcpy(&word, key.data() + i, key.size() - i);
            h = (h ^ word) * 0xFF51AFD7ED558CCDu;
            h ^= h >> 32;
        }
        h *= 0xC4CEB9FE1A85EC53u;
        return static_cast<std::uint32_t>(h >> 32);
    }

    void grow() {
        std::vector<Entry> old = std::move(entries_);
        entries_.assign(old.empty() ? 1024 : old.size() * 2, Entry{});
        for (Entry& entry : old) {
            if (!entry.used)
                continue;
            std::size_t at = entry.hash & mask();
            while (entries_[at].used)
                at = (at + 1) & mask();
            entries_[at] = std::move(entry);
        }
    }

    std::vector<Entry> entries_;
    std::string texts_;
    std::size_t count_ = 0;
};

}  // namespace summary
