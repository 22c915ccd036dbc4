// Files by number.
#include "common/file_table.h"

#include "common/drive_names.h"
#include "common/error_numbers.h"
#include "common/host/terminal.h"

#include <utility>

namespace suite {

FileTable::Slot& FileTable::openSlot(int number) {
    if (number < 1 || number > maxFiles || slots_[number].file == nullptr)
        fail(badFileNumber);
    return slots_[number];
}

FileTable::Slot& FileTable::freeSlot(int number) {
    if (number < 1 || number > maxFiles)
        fail(badFileNumber);
    if (slots_[number].file != nullptr)
        fail(fileAlreadyOpen);
    return slots_[number];
}

std::string FileTable::openAs(const host::FileIdentity& wanted) const {
    for (const Slot& slot : slots_)
        if (slot.file != nullptr && slot.file->isOpen() && slot.file->identity() == wanted)
            return slot.file->path();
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
    for (Slot& slot : slots_)
        if (slot.file != nullptr)
            slot.file->writeOutHeld();
}

FileTable::~FileTable() {
    // Out of order with the run, the table goes after the screen that
    // showed what its held writes were for.
    if (std::optional<SuiteError> failure = closeEach(); failure && failure->fromHeldWrite)
        host::dropScreenOutputFrom(failure->heldAt.screenOutput);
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

RecordFile& FileTable::keep(Slot& slot, std::unique_ptr<RecordFile> file) {
    file->holdWithMoments(this);
    slot.records = file.get();
    slot.file = std::move(file);
    return *slot.records;
}

TextOutFile& FileTable::keep(Slot& slot, std::unique_ptr<TextOutFile> file) {
    file->holdWithMoments(this);
    slot.text = file.get();
    slot.file = std::move(file);
    return *slot.text;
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
        slot.rebuild = std::move(paths);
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

bool FileTable::isOpen(int number) const {
    return number >= 1 && number <= maxFiles && slots_[number].file != nullptr;
}

RecordFile& FileTable::adoptRecordFile(int number, host::File file, int recordLength) {
    Slot& slot = freeSlot(number);
    std::string open = openAs(file.identity());
    if (!open.empty())
        failAlreadyOpen(file.path(), open);
    return keep(slot, std::make_unique<RecordFile>(std::move(file), recordLength, std::move(spareWindow_)));
}

RecordFile& FileTable::records(int number) {
    // Record reading and writing on a number not open that way is a bad
    // file mode, whether the number is open otherwise or not at all.
    if (number < 1 || number > maxFiles)
        fail(badFileMode);
    RecordFile* records = slots_[number].records;
    if (records == nullptr)
        fail(badFileMode);
    return *records;
}

TextOutFile& FileTable::textOut(int number) {
    Slot& slot = openSlot(number);
    if (slot.text == nullptr)
        fail(badFileMode);
    return *slot.text;
}

void FileTable::close(int number) {
    if (number < 1 || number > maxFiles)
        return;
    Slot taken = std::exchange(slots_[number], {});
    if (taken.file == nullptr)
        return;
    // A rebuilt file waits to be put in place once closed, and is removed
    // if its writes did not all reach it.
    try {
        taken.file->close();
    } catch (const SuiteError&) {
        host::abandonRebuild(taken.rebuild);
        throw;
    }
    if (taken.records != nullptr)
        spareWindow_ = taken.records->takeWindow();
    if (!taken.rebuild.building.empty())
        rebuilt_.push_back(std::move(taken.rebuild));
}

namespace {

// Of two failures, whether `error` is the one to report: a held write's
// went out, on the screen's clock, before any failure that is not one and
// before a later held write's.
bool reportedBefore(const SuiteError& error, const SuiteError& other) {
    return error.fromHeldWrite && (!other.fromHeldWrite || error.heldAt.screenOutput < other.heldAt.screenOutput);
}

}  // namespace

std::optional<SuiteError> FileTable::closeEach() {
    std::optional<SuiteError> first;
    for (int number = 1; number <= maxFiles; ++number) {
        try {
            close(number);
        } catch (const SuiteError& error) {
            if (!first || reportedBefore(error, *first))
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
    if (closing && reportedBefore(*closing, failure))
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
