// Files by number.
#include "common/file_table.h"

#include "common/drive_names.h"
#include "common/error_numbers.h"
#include "common/host/terminal.h"

#include <utility>

namespace suite {

FileTable::Slot& FileTable::openSlot(int number) {
    if (number < 1 || number > maxFiles || std::holds_alternative<std::monostate>(slots_[number]))
        fail(badFileNumber);
    return slots_[number];
}

FileTable::Slot& FileTable::freeSlot(int number) {
    if (number < 1 || number > maxFiles)
        fail(badFileNumber);
    if (!std::holds_alternative<std::monostate>(slots_[number]))
        fail(fileAlreadyOpen);
    return slots_[number];
}

std::string FileTable::openAs(const host::FileIdentity& wanted) const {
    for (const Slot& slot : slots_) {
        if (auto* records = std::get_if<std::unique_ptr<RecordFile>>(&slot))
            if ((*records)->isOpen() && (*records)->identity() == wanted)
                return (*records)->path();
        if (auto* text = std::get_if<std::unique_ptr<TextOutFile>>(&slot))
            if ((*text)->isOpen() && (*text)->identity() == wanted)
                return (*text)->path();
    }
    if (!printerPath_.empty() && printer_ == wanted)
        return printerPath_;
    return {};
}

std::string FileTable::openAs(char drive, std::string_view shortName) const {
    host::FileIdentity wanted;
    if (!host::findOnDrive(drive, shortName, wanted))
        return {};
    return openAs(wanted);
}

namespace {

[[noreturn]] void failAlreadyOpen(std::string_view path, std::string_view openPath) {
    failOnHost(fileAlreadyOpen, path, "the same file as " + std::string(openPath) + ", which the run has open");
}

}  // namespace

void FileTable::refuseIfOpen(const DriveFileName& where) const {
    std::string open = openAs(where.drive, where.shortName);
    if (!open.empty())
        failAlreadyOpen(host::pathOnDrive(where.drive, where.shortName), open);
}

DriveFileName FileTable::notOpenInRun(std::string_view name) const {
    DriveFileName where = splitFileName(name);
    refuseIfOpen(where);
    return where;
}

// One file at a time holds writes in the runs there are (the pruned copy,
// then the report), so the files' order here is never the order of writes.
void FileTable::writeOutHeld() {
    if (!mayHoldWrites_)
        return;
    for (Slot& slot : slots_) {
        if (auto* records = std::get_if<std::unique_ptr<RecordFile>>(&slot))
            (*records)->writeOutHeld();
        else if (auto* text = std::get_if<std::unique_ptr<TextOutFile>>(&slot))
            (*text)->writeOutHeld();
    }
}

FileTable::~FileTable() {
    // Out of order with the run, the table goes after the screen that
    // showed what its held writes were for.
    if (std::optional<SuiteError> failure = closeEach(); failure && failure->fromHeldWrite)
        host::dropScreenOutputFrom(failure->heldAt.screenOutput);
    for (const host::Rebuild& paths : rebuilding_)
        host::abandonRebuild(paths);
    for (const host::Rebuild& paths : rebuilt_)
        host::abandonRebuild(paths);
}

void FileTable::momentsFrom(const PrintTarget& screen) { screen_ = &screen; }

void FileTable::placesFrom(std::function<int()> place) { place_ = std::move(place); }

WriteMoment FileTable::now() const {
    WriteMoment moment;
    moment.screenOutput = host::screenOutputMark();
    if (screen_ != nullptr)
        moment.column = screen_->column();
    if (place_)
        moment.place = place_();
    return moment;
}

void FileTable::addPrinter(const host::File& printer) {
    std::string open = openAs(printer.identity());
    if (!open.empty())
        failAlreadyOpen(printer.path(), open);
    printer_ = printer.identity();
    printerPath_ = printer.path();
}

template <class OpenFile>
OpenFile& FileTable::keep(Slot& slot, std::unique_ptr<OpenFile> file) {
    OpenFile& opened = *file;
    slot = std::move(file);
    opened.holdWithMoments(this);
    return opened;
}

DriveFileName FileTable::forWriting(std::string_view name) {
    DriveFileName where = splitFileName(name);
    locks_.hold(where.drive);
    refuseIfOpen(where);
    return where;
}

RecordFile& FileTable::openRecordFile(int number, std::string_view name, int recordLength, Access access) {
    Slot& slot = freeSlot(number);
    // Each opening holds blocks of its own; two of one file would write
    // over each other's records.
    if (access == Access::readWrite)
        forWriting(name);
    else
        notOpenInRun(name);
    mayHoldWrites_ = mayHoldWrites_ || access == Access::readWrite;
    return keep(slot, std::make_unique<RecordFile>(name, recordLength, access, std::move(spareWindow_)));
}

RecordFile& FileTable::openRebuiltRecordFile(int number, std::string_view name, int recordLength) {
    Slot& slot = freeSlot(number);
    DriveFileName where = forWriting(name);
    mayHoldWrites_ = true;
    host::Rebuild paths;
    host::File file = host::openRebuild(where.drive, where.shortName, paths);
    try {
        RecordFile& opened =
            keep(slot, std::make_unique<RecordFile>(std::move(file), recordLength, std::move(spareWindow_)));
        rebuilding_[number] = std::move(paths);
        return opened;
    } catch (...) {
        host::abandonRebuild(paths);
        throw;
    }
}

RecordFile& FileTable::createPrivateRecordFile(int number, std::string_view name, int recordLength) {
    Slot& slot = freeSlot(number);
    DriveFileName where = forWriting(name);
    mayHoldWrites_ = true;
    return keep(slot, std::make_unique<RecordFile>(
                          host::openOnDrive(where.drive, where.shortName, host::OpenMode::replacePrivate), recordLength,
                          std::move(spareWindow_)));
}

TextOutFile& FileTable::openTextOut(int number, std::string_view name) {
    Slot& slot = freeSlot(number);
    DriveFileName where = forWriting(name);
    mayHoldWrites_ = true;
    return keep(slot, std::make_unique<TextOutFile>(
                          host::openOnDrive(where.drive, where.shortName, host::OpenMode::replace)));
}

RecordFile& FileTable::records(int number) {
    // Record reading and writing on a number not open that way is a bad
    // file mode, whether the number is open otherwise or not at all.
    if (number < 1 || number > maxFiles)
        fail(badFileMode);
    auto* records = std::get_if<std::unique_ptr<RecordFile>>(&slots_[number]);
    if (records == nullptr)
        fail(badFileMode);
    return **records;
}

TextOutFile& FileTable::textOut(int number) {
    Slot& slot = openSlot(number);
    auto* text = std::get_if<std::unique_ptr<TextOutFile>>(&slot);
    if (text == nullptr)
        fail(badFileMode);
    return **text;
}

void FileTable::close(int number) {
    if (number < 1 || number > maxFiles)
        return;
    Slot taken = std::move(slots_[number]);
    slots_[number] = std::monostate{};
    // A rebuilt file waits to be put in place once closed, and is removed
    // if its writes did not all reach it.
    host::Rebuild rebuild = std::exchange(rebuilding_[number], {});
    if (auto* records = std::get_if<std::unique_ptr<RecordFile>>(&taken)) {
        try {
            (*records)->close();
        } catch (const SuiteError&) {
            host::abandonRebuild(rebuild);
            throw;
        }
        spareWindow_ = (*records)->takeWindow();
    } else if (auto* text = std::get_if<std::unique_ptr<TextOutFile>>(&taken)) {
        (*text)->close();
    }
    if (!rebuild.building.empty())
        rebuilt_.push_back(std::move(rebuild));
}

std::optional<SuiteError> FileTable::closeEach() {
    std::optional<SuiteError> first;
    for (int number = 1; number <= maxFiles; ++number) {
        try {
            close(number);
        } catch (const SuiteError& error) {
            if (!first || (error.fromHeldWrite && (!first->fromHeldWrite ||
                                                   error.heldAt.screenOutput < first->heldAt.screenOutput)))
                first = error;
        }
    }
    return first;
}

void FileTable::closeAll() {
    if (std::optional<SuiteError> failure = closeEach())
        throw *failure;
}

SuiteError FileTable::closeAllAfter(const SuiteError& failure) {
    // A record held back that cannot be written went out before whatever
    // ends the run, so its failure is the one reported.
    std::optional<SuiteError> closing = closeEach();
    if (closing && closing->fromHeldWrite &&
        (!failure.fromHeldWrite || closing->heldAt.screenOutput < failure.heldAt.screenOutput))
        return *closing;
    return failure;
}

void FileTable::putRebuiltInPlace() {
    while (!rebuilt_.empty()) {
        host::putInPlace(rebuilt_.front());
        rebuilt_.erase(rebuilt_.begin());
    }
}

void FileTable::deleteFile(std::string_view name) {
    DriveFileName where;
    try {
        where = splitFileName(name);
    } catch (const SuiteError&) {
        fail(badFileName);
    }
    locks_.hold(where.drive);
    refuseIfOpen(where);
    host::removeOnDrive(where.drive, where.shortName);
}

}  // namespace suite
