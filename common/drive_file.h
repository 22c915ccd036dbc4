// What the two kinds of file a run writes have in common: an open file of a
// drive, and the writes it holds back. A held write goes out no later than
// the screen's own output; until then it keeps the moment it was made, so
// that a failure is reported as the run stood then.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/error_numbers.h"
#include "common/held_writes.h"
#include "common/host/files.h"

namespace suite {

// The writes a file holds back, as spans of its bytes, each with the moment
// it was made, in the order they were made.
class HeldSpans {
public:
    void add(std::int64_t from, std::int64_t to, const WriteMoment& at);
    bool empty() const { return spans_.empty(); }
    // From the first byte any span holds to the end of the last.
    std::int64_t from() const { return from_; }
    std::int64_t to() const { return to_; }
    // `error`, a write of the spans that failed once the file had taken
    // them up to `reached`, as the failure of the first span that did not
    // all arrive, at its moment: as if each had gone out when it was made.
    SuiteError failureAt(const SuiteError& error, std::int64_t reached) const;
    void clear();

private:
    struct Span {
        std::int64_t from;
        std::int64_t to;
        WriteMoment at;
    };
    std::vector<Span> spans_;
    std::int64_t from_ = 0;
    std::int64_t to_ = 0;
};

// An open file of a drive as the file table keeps it, whatever its kind.
class DriveFile {
public:
    virtual ~DriveFile() = default;
    DriveFile(const DriveFile&) = delete;
    DriveFile& operator=(const DriveFile&) = delete;

    // Writes out what is held back and closes the file. A failure of that
    // write is reported here; the file is closed either way.
    virtual void close() = 0;
    // Writes out what the file holds back. A failure is the failure of the
    // write that did not fit, at its moment, and closes the file.
    virtual void writeOutHeld() = 0;

    bool isOpen() const { return file_.isOpen(); }
    host::FileIdentity identity() const { return file_.identity(); }
    const std::string& path() const { return file_.path(); }
    // Each write is held with the moment `moments` gives; without them it
    // is held with no moment, or goes out at once, as the kind decides.
    void holdWithMoments(const WriteMoments* moments) { moments_ = moments; }

protected:
    explicit DriveFile(host::File file) : file_(std::move(file)) {}
    bool holdsWithMoments() const { return moments_ != nullptr; }
    WriteMoment now() const { return moments_ != nullptr ? moments_->now() : WriteMoment{}; }
    // Writes `held`'s bytes, from `bytes`, which hold the file's bytes from
    // held.from() on; empties `held`. A drive that refuses the write is
    // given up at once: the file is closed with what reached it, and the
    // failure is that of the first held write that did not all arrive.
    void writeHeld(HeldSpans& held, const char* bytes);

    host::File file_;

private:
    const WriteMoments* moments_ = nullptr;
};

}  // namespace suite
