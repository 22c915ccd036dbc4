// Held writes and their moments.
#include "common/drive_file.h"

#include <algorithm>

namespace suite {

void HeldSpans::add(std::int64_t from, std::int64_t to, const WriteMoment& at) {
    // clear() leaves the old bounds standing, so the first span after it must set them afresh.
    from_ = spans_.empty() ? from : std::min(from_, from);
    to_ = spans_.empty() ? to : std::max(to_, to);
    spans_.push_back({from, to, at});
}

SuiteError HeldSpans::failureAt(const SuiteError& error, std::int64_t reached) const {
    // Searches in the order of making, not of position: with spans 0-10 and 10-20 and 12 bytes
    // landed, the second is the one that failed.
    auto failed = std::find_if(spans_.begin(), spans_.end(), [reached](const Span& s) { return s.to > reached; });
    return error.ofHeldWrite(failed != spans_.end() ? failed->at : WriteMoment{});
}

void HeldSpans::clear() { spans_.clear(); }

void DriveFile::writeHeld(HeldSpans& held, const char* bytes) {
    std::size_t landed = 0;
    try {
        file_.writeAt(held.from(), bytes, static_cast<std::size_t>(held.to() - held.from()), &landed);
    } catch (const SuiteError& error) {
        // Built before the spans are cleared, since it takes its moment from them.
        SuiteError failure = held.failureAt(error, held.from() + static_cast<std::int64_t>(landed));
        held.clear();
        file_.close();
        throw failure;
    }
    held.clear();
}

}  // namespace suite
