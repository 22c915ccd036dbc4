// The printer: LPT1.PRN in the default drive, a spool file, a FIFO or a
// printer's device, never a terminal and never a file of the board.
#pragma once

#include <chrono>
#include <string_view>

#include "common/host/files.h"

namespace host {

// How long the printer may take no byte, or stay in use by another run of
// the suite, before the run gives up on it with a device timeout.
inline constexpr std::chrono::seconds printerPatience{60};

// LPT1.PRN in the default drive, opened for appending when the first byte
// is sent. A link to the operator's spool file or FIFO is followed; a link
// that points nowhere is a device fault, never followed to create a file.
class PrinterSpool {
public:
    // Opens LPT1.PRN when it is not open yet; `send` does so by itself.
    // With `locks`, the default drive's lock is held first, waited for
    // while another run of the suite prints.
    void open(FolderLocks* locks = nullptr);
    void send(std::string_view bytes);
    bool isOpen() const { return file_.isOpen(); }
    const File& file() const { return file_; }
    void close() noexcept { file_.close(); }

private:
    File file_;
};

// errno of a failed printer operation as a suite error number.
int printerErrorNumber(int err);

}  // namespace host
