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
            if (entry.hash == hash && sameText(textOf(entry), key))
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

    // Eight bytes of a text from `at`, four when there are only four.
    static std::uint64_t word8(const char* at) {
        std::uint64_t word;
        std::memcpy(&word, at, 8);
        return word;
    }
    static std::uint64_t word4(const char* at) {
        std::uint32_t word;
        std::memcpy(&word, at, 4);
        return word;
    }

    // A text of up to eight bytes as one word; a longer one gives its words
    // one by one to `take`, the last overlapping the one before it. Loads of
    // fixed size, since a name's last few bytes would cost a byte loop.
    template <class Take>
    static void forEachWord(std::string_view text, Take&& take) {
        const char* p = text.data();
        const std::size_t n = text.size();
        if (n >= 8) {
            std::size_t i = 0;
            for (; i + 8 <= n; i += 8)
                take(word8(p + i));
            if (i < n)
                take(word8(p + n - 8));
        } else if (n >= 4) {
            take(word4(p) | word4(p + n - 4) << 32);
        } else {
            std::uint64_t word = 0;
            for (std::size_t i = 0; i < n; ++i)
                word = word << 8 | static_cast<unsigned char>(p[i]);
            take(word);
        }
    }

    // Equal texts: the hash has all but decided already, so the words are
    // compared in place, without a library call.
    static bool sameText(std::string_view a, std::string_view b) {
        if (a.size() != b.size())
            return false;
        const char* p = a.data();
        const char* q = b.data();
        const std::size_t n = a.size();
        if (n >= 8) {
            for (std::size_t i = 0; i + 8 <= n; i += 8)
                if (word8(p + i) != word8(q + i))
                    return false;
            return word8(p + n - 8) == word8(q + n - 8);
        }
        if (n >= 4)
            return word4(p) == word4(q) && word4(p + n - 4) == word4(q + n - 4);
        for (std::size_t i = 0; i < n; ++i)
            if (p[i] != q[i])
                return false;
        return true;
    }

    // Eight bytes at a time, each word mixed in by a multiply: the names are
    // short, and a byte-at-a-time hash would cost more than the search. The
    // length goes in too, since words overlap.
    static std::uint32_t hashOf(std::string_view key) {
        std::uint64_t h = 0x9E3779B97F4A7C15u ^ key.size();
        forEachWord(key, [&h](std::uint64_t word) {
            h = (h ^ word) * 0xFF51AFD7ED558CCDu;
            h ^= h >> 32;
        });
        h *= 0xC4CEB9FE1A85EC53u;
        return static_cast<std::uint32_t>(h >> 32);
    }

    void grow() {
        std::vector<Entry> old = std::move(entries_);
        entries_.assign(old.empty() ? 256 : old.size() * 2, Entry{});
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
