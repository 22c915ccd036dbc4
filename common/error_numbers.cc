// Error texts as the suite has always shown them.
#include "common/error_numbers.h"

namespace suite {

std::string_view errorText(int number) {
    // An unlisted number, such as 0 or 99, falls to the default instead of failing, so a report
    // always has a text.
    switch (number) {
    case illegalFunctionCall: return "Illegal function call";
    case overflow: return "Overflow";
    case outOfMemory: return "Out of memory";
    case subscriptOutOfRange: return "Subscript out of range";
    case divisionByZero: return "Division by zero";
    case typeMismatch: return "Type mismatch";
    case outOfStringSpace: return "Out of string space";
    case deviceTimeout: return "Device Timeout";
    case deviceFault: return "Device Fault";
    case outOfPaper: return "Out of Paper";
    case fieldOverflow: return "FIELD overflow";
    case badFileNumber: return "Bad file number";
    case fileNotFound: return "File not found";
    case badFileMode: return "Bad file mode";
    case fileAlreadyOpen: return "File already open";
    case deviceIoError: return "Device I/O Error";
    case diskFull: return "Disk full";
    case badRecordNumber: return "Bad record number";
    case badFileName: return "Bad file name";
    case tooManyFiles: return "Too many files";
    case diskWriteProtect: return "Disk Write Protect";
    case diskNotReady: return "Disk not Ready";
    case diskMediaError: return "Disk Media Error";
    default: return "Unprintable error";
    }
}

const char* SuiteError::what() const noexcept {
    // A string_view need not end in a null byte, but what() must return a C string. That holds
    // here because each text errorText returns is a string literal, which also outlives the
    // exception; a text built at run time would break it.
    return errorText(number).data();
}

void fail(int number) {
    throw SuiteError(number);
}

void failOnHost(int number, std::string_view path, std::string_view reason) {
    // Copied out of the views, so the exception owns its detail once the caller's strings are
    // gone. what() still gives the number's text alone.
    std::string detail(path);
    detail += ": ";
    detail += reason;
    throw SuiteError(number, std::move(detail));
}

}  // namespace suite
