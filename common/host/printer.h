// The printer: LPT1.PRN in the default drive, a spool file or a FIFO.
#pragma once

#include <string_view>

#include "common/host/files.h"

namespace host {

// LPT1.PRN in the default drive, opened for appending when the first byte
// is sent. A link to the operator's spool file or FIFO is followed; a link
// that points nowhere is a device fault, never followed to create a file.
class PrinterSpool {
public:
    // Opens LPT1.PRN when it is not open yet; `send` does so by itself.
    void open();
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
