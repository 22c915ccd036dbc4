// Text output through one reused block buffer.
#include "common/text_out_file.h"

#include <algorithm>
#include <cstring>

#include "common/drive_names.h"
#include "common/error_numbers.h"

namespace suite {

namespace {

constexpr char endOfFile = 26;
// Blocks held past this go out without waiting for the screen.
constexpr std::size_t maxHeld = 64 * 1024;

host::File createNamed(std::string_view name) {
    DriveFileName where = splitFileName(name);
    return host::openOnDrive(where.drive, where.shortName, host::OpenMode::replace);
}

}  // namespace

TextOutFile::TextOutFile(std::string_view name) : TextOutFile(createNamed(name)) {}

TextOutFile::TextOutFile(host::File file) : PrintTarget(0, false), DriveFile(std::move(file)) {}

TextOutFile::~TextOutFile() {
    try {
        close();
    } catch (const SuiteError&) {
        // The run is ending through another failure already.
    }
}

void TextOutFile::sendText(std::string_view bytes) { put(bytes); }

void TextOutFile::sendLineEnd() { put("\r\n"); }

void TextOutFile::put(std::string_view bytes) {
    if (!isOpen())
        fail(badFileNumber);
    while (!bytes.empty()) {
        std::size_t room = block_.size() - used_;
        std::size_t n = std::min(room, bytes.size());
        std::memcpy(block_.data() + used_, bytes.data(), n);
        used_ += n;
        bytes.remove_prefix(n);
        if (used_ == block_.size())
            writeBlock();
    }
}

void TextOutFile::writeBlock() {
    if (!holdsWithMoments()) {
        writeBlockNow();
        return;
    }
    const std::int64_t start = blockNumber_ * static_cast<std::int64_t>(block_.size());
    heldBytes_.append(block_.data(), block_.size());
    held_.add(start, start + static_cast<std::int64_t>(block_.size()), now());
    ++blockNumber_;
    used_ = 0;
    if (heldBytes_.size() >= maxHeld)
        writeOutHeld();
}

void TextOutFile::writeBlockNow() {
    try {
        file_.writeAt(blockNumber_ * static_cast<std::int64_t>(block_.size()), block_.data(), block_.size());
    } catch (const SuiteError&) {
        // A drive that refused a write is given up at once.
        file_.close();
        throw;
    }
    ++blockNumber_;
    used_ = 0;
}

void TextOutFile::writeOutHeld() {
    if (held_.empty() || !isOpen())
        return;
    writeHeld(held_, heldBytes_.data());
    heldBytes_.clear();
}

// The last block goes out as the file closes, after those held.
void TextOutFile::close() {
    if (!isOpen())
        return;
    writeOutHeld();
    block_[used_] = endOfFile;
    writeBlockNow();
    file_.close();
}

}  // namespace suite
