// Files of fixed-length records, stored in 128-byte blocks: records count
// from 1, bytes past the end of the file read as zero bytes, and a written
// record rewrites the whole blocks it touches, so the other half of a shared
// block keeps its bytes and the file grows in whole blocks.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "common/drive_file.h"
#include "common/error_numbers.h"
#include "common/host/files.h"

namespace suite {

inline constexpr int blockSize = 128;

enum class Access {
    readOnly,   // the run only reads the file
    readWrite,  // the run writes records into it
};

class RecordFile;

// A fixed slice of a record file's record buffer.
class FieldView {
public:
    FieldView() = default;
    std::string_view text() const { return {start_, static_cast<std::size_t>(width_)}; }

private:
    friend class RecordFile;
    friend void fillField(FieldView& view, std::string_view text);
    FieldView(char* start, int width) : start_(start), width_(width) {}
    char* start_ = nullptr;
    int width_ = 0;
};

// The text placed left-justified in the view, blank-padded or cut.
void fillField(FieldView& view, std::string_view text);

class RecordFile : public DriveFile {
public:
    // The room a file reads and writes its blocks in; one a closed file gave
    // up may be handed to the next, so that the run touches no new memory.
    using Window = std::unique_ptr<char[]>;

    // Opens the named file, created empty when missing if the run writes
    // it (one it only reads must be there); its record buffer is all zero
    // bytes and no record has been read or written.
    RecordFile(std::string_view name, int recordLength, Access access, Window window = nullptr);
    // The same over a file already open, for a caller that opened it its
    // own way.
    RecordFile(host::File file, int recordLength, Window window = nullptr);
    ~RecordFile() override;

    // The file length in records, rounded half away from zero; 6 when it
    // does not fit 16 bits.
    std::int16_t recordCount() const;
    // The record buffer holds record n (zero bytes where the file ends).
    void readRecord(int n);
    // The record buffer becomes record (last record number + 1).
    void writeNextRecord();
    std::string_view record() const { return {buffer_.data(), static_cast<std::size_t>(recordLength_)}; }

    // Binds consecutive slices of the record buffer, from its first byte.
    template <std::size_t N>
    std::array<FieldView, N> declareFields(const int (&widths)[N]) {
        std::array<FieldView, N> views;
        int start = 0;
        for (std::size_t i = 0; i < N; ++i) {
            views[i] = bindField(start, widths[i]);
            start += widths[i];
        }
        return views;
    }

    void close() override;
    // The window of a closed file, for another file to use.
    Window takeWindow() { return isOpen() ? nullptr : std::move(window_); }

    // The records held back go out: the blocks of every record held, from
    // the first to the last, in one piece, those between them with what the
    // window has of them. Each record written is held, with the moment the
    // table gives or none.
    void writeOutHeld() override;

private:
    FieldView bindField(int start, int width);
    void bringIntoWindow(std::int64_t offset);
    // The window's bytes before `end` (from its start) ready to read.
    void readyWindowTo(std::size_t end);

    int recordLength_;
    int lastRecord_ = 0;
    std::array<char, blockSize> buffer_{};

    // The length of the file as the run has made it, held blocks included.
    std::int64_t length_ = 0;
    // The length of the file on the drive.
    std::int64_t lengthWritten_ = 0;
    // A window of whole blocks, read in one piece and written back in one
    // piece, so that a run does not ask the system once per record.
    Window window_;
    std::int64_t windowStart_ = -1;
    // The bytes of the window before this are the file's or zero; those
    // from it on are cleared only when a record reaches them, so that a
    // short file does not cost a cleared window.
    std::size_t windowReady_ = 0;
    // The records held, in the order they were written: the blocks each
    // goes back in, and when.
    HeldSpans held_;
};

}  // namespace suite
