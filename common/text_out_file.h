// A report file written as text from empty. Lines end with CR LF; closing
// it adds the end-of-file byte 26 and writes the last 128-byte block whole.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/drive_file.h"
#include "common/host/files.h"
#include "common/print_layout.h"
#include "common/record_file.h"

namespace suite {

class TextOutFile : public PrintTarget, public DriveFile {
public:
    // Removes any file of the name and creates it empty.
    explicit TextOutFile(std::string_view name);
    // Over a file already open and empty.
    explicit TextOutFile(host::File file);
    ~TextOutFile() override;

    void close() override;
    // Whole blocks are held in memory with the moment the table gives,
    // until they go out here; held without moments, each goes out as it is
    // filled.
    void writeOutHeld() override;

protected:
    void sendText(std::string_view bytes) override;
    void sendLineEnd() override;

private:
    void put(std::string_view bytes);
    // A filled block: held, or written at once.
    void writeBlock();
    void writeBlockNow();

    // One block buffer, reused: the bytes after the end-of-file byte in the
    // last block are what the previous block left there (zero in the first).
    std::array<char, blockSize> block_{};
    std::size_t used_ = 0;
    std::int64_t blockNumber_ = 0;
    // The last blocks filled, not yet written, and the moment each was
    // filled.
    std::string heldBytes_;
    HeldSpans held_;
};

}  // namespace suite
