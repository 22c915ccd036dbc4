// Record files over 128-byte blocks.
#include "common/record_file.h"

#include <algorithm>
#include <cstring>

#include "common/conversions.h"
#include "common/drive_names.h"

namespace suite {

namespace {

// A whole number of blocks: a window that starts on a block also ends on one, so the blocks of a
// record inside it are inside it too.
constexpr std::int64_t windowSize = 512 * blockSize;

// Offset 300 with 128-byte blocks gives 256 here and 384 from blockEnd; a multiple such as 256
// stays as it is in both.
std::int64_t blockStart(std::int64_t offset) { return offset / blockSize * blockSize; }
std::int64_t blockEnd(std::int64_t offset) { return (offset + blockSize - 1) / blockSize * blockSize; }

host::File openNamed(std::string_view name, Access access) {
    DriveFileName where = splitFileName(name);
    return host::openOnDrive(where.drive, where.shortName,
                             access == Access::readOnly ? host::OpenMode::readOnly : host::OpenMode::readWrite);
}

}  // namespace

void fillField(FieldView& view, std::string_view text) {
    auto width = static_cast<std::size_t>(view.width_);
    auto kept = std::min(text.size(), width);
    std::memcpy(view.start_, text.data(), kept);
    std::memset(view.start_ + kept, ' ', width - kept);
}

RecordFile::RecordFile(std::string_view name, int recordLength, Access access, Window window)
    : RecordFile(openNamed(name, access), recordLength, std::move(window)) {}

RecordFile::RecordFile(host::File file, int recordLength, Window window)
    : DriveFile(std::move(file)),
      recordLength_(recordLength),
      window_(window != nullptr ? std::move(window) : Window(new char[static_cast<std::size_t>(windowSize)])) {
    // A record no longer than a block touches two blocks at most.
    if (recordLength < 1 || recordLength > blockSize)
        fail(illegalFunctionCall);
    // length_ also counts writes still held in the window, lengthWritten_ just what has gone to
    // the drive.
    length_ = lengthWritten_ = file_.size();
}

RecordFile::~RecordFile() {
    try {
        close();
    } catch (const SuiteError&) {
        // A run that reaches here is ending through another failure already.
    }
}

// The length grows by whole blocks, so the count can exceed the records written: one 32-byte
// record in an empty file makes 128 bytes and a count of 4.
std::int16_t RecordFile::recordCount() const {
    if (!isOpen())
        fail(badFileNumber);
    return roundToInt(static_cast<double>(length_) / recordLength_);
}

// The view points into the record buffer: readRecord changes what it shows, and writeNextRecord
// writes what was filled in through it.
FieldView RecordFile::bindField(int start, int width) {
    if (width < 0)
        fail(illegalFunctionCall);
    if (start + width > recordLength_)
        fail(fieldOverflow);
    return FieldView(buffer_.data() + start, width);
}

// Makes the window hold the blocks of the record that starts at `offset`.
void RecordFile::bringIntoWindow(std::int64_t offset) {
    if (windowStart_ >= 0 && offset >= windowStart_ && offset + recordLength_ <= windowStart_ + windowSize)
        return;
    // Held bytes exist in the window alone, so they go out before it is loaded with other blocks.
    writeOutHeld();
    windowStart_ = blockStart(offset);
    std::size_t got = 0;
    if (windowStart_ < lengthWritten_) {
        auto wanted = static_cast<std::size_t>(std::min(windowSize, lengthWritten_ - windowStart_));
        got = file_.readAt(windowStart_, window_.get(), wanted);
    }
    windowReady_ = got;
}

// Past the end of the file every byte reads as zero.
void RecordFile::readyWindowTo(std::size_t end) {
    if (end <= windowReady_)
        return;
    std::memset(window_.get() + windowReady_, 0, end - windowReady_);
    windowReady_ = end;
}

void RecordFile::readRecord(int n) {
    if (n == 0)
        fail(badRecordNumber);
    if (n < 0)
        fail(illegalFunctionCall);
    if (!isOpen())
        fail(badFileNumber);
    std::int64_t offset = static_cast<std::int64_t>(n - 1) * recordLength_;
    bringIntoWindow(offset);
    readyWindowTo(static_cast<std::size_t>(offset - windowStart_ + recordLength_));
    std::memcpy(buffer_.data(), window_.get() + (offset - windowStart_), static_cast<std::size_t>(recordLength_));
    // Set after the copy, so a failed read does not move the place of the next write, which is
    // record n + 1.
    lastRecord_ = n;
}

void RecordFile::writeNextRecord() {
    if (!isOpen())
        fail(badFileNumber);
    int n = lastRecord_ + 1;
    if (n > 32767)
        fail(overflow);
    std::int64_t offset = static_cast<std::int64_t>(n - 1) * recordLength_;
    bringIntoWindow(offset);
    // The whole blocks the record touches go back to the drive, the bytes
    // of the record's neighbours in them included.
    std::int64_t from = blockStart(offset);
    std::int64_t to = blockEnd(offset + recordLength_);
    // Zeroing comes before the copy; the other way round it could wipe the new record.
    readyWindowTo(static_cast<std::size_t>(to - windowStart_));
    std::memcpy(window_.get() + (offset - windowStart_), buffer_.data(), static_cast<std::size_t>(recordLength_));
    held_.add(from, to, now());
    length_ = std::max(length_, to);
    lastRecord_ = n;
}

void RecordFile::writeOutHeld() {
    if (held_.empty())
        return;
    std::int64_t to = held_.to();
    writeHeld(held_, window_.get() + (held_.from() - windowStart_));
    // Raised after the write, so that a failed one does not count as on the drive.
    lengthWritten_ = std::max(lengthWritten_, to);
}

// Call this to learn of a failed last write, since the destructor swallows it. A second call does
// nothing.
void RecordFile::close() {
    if (!isOpen())
        return;
    writeOutHeld();
    file_.close();
}

}  // namespace suite
