// The files a run has open, by file number, so that every way a run ends
// can close them all, and so a file is never replaced or removed while the
// run holds it open.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/drive_names.h"
#include "common/host/terminal.h"
#include "common/record_file.h"
#include "common/text_out_file.h"

namespace suite {

// The screen's held output goes out only after what the table holds back
// (host::HeldOutput), so what the screen shows as done is in the files.
class FileTable : public WriteMoments, public host::HeldOutput {
public:
    static constexpr int maxFiles = 15;

    FileTable() = default;
    // Every way a run ends closes its files here at the latest, a signal's
    // end included, with no report to follow: a held write that fails then
    // takes back what the screen printed after it, so the screen never
    // shows as done what is not in the files. A rebuilt file not put in
    // place by then is removed, leaving the file of its name as it was.
    ~FileTable();
    FileTable(const FileTable&) = delete;
    FileTable& operator=(const FileTable&) = delete;

    // A file the run writes is opened only once the run holds its folder
    // (55 while another run of the suite does).
    RecordFile& openRecordFile(int number, std::string_view name, int recordLength, Access access);
    // Created empty beside the named file and put in its place only by
    // putRebuiltInPlace, once closed: until then the file of the name stays
    // as it was, for readers and for every other end of the run.
    RecordFile& openRebuiltRecordFile(int number, std::string_view name, int recordLength);
    // Created empty, replacing any file of the name, readable and writable
    // by its owner only (it may hold the users' passwords).
    RecordFile& createPrivateRecordFile(int number, std::string_view name, int recordLength);
    TextOutFile& openTextOut(int number, std::string_view name);

    // For reading and writing records: 54 unless open as a record file.
    RecordFile& records(int number);
    // For print lists: 52 when the number is not open, 54 when it is a
    // record file.
    TextOutFile& textOut(int number);

    bool isOpen(int number) const;
    // A file opened some other way (one made in memory) kept as a record
    // file under `number`, to be read as any other.
    RecordFile& adoptRecordFile(int number, host::File file, int recordLength);

    // A number that is not open is ignored.
    void close(int number);
    // Closes every file; a failure of one of them is reported once all are
    // closed.
    void closeAll();
    // The rebuilt files closed so far take their names' places, at the
    // normal end of the run.
    void putRebuiltInPlace();
    // Closes every file as a run ends through `failure`, and returns the
    // failure to report: a record held back that cannot be written went out
    // before whatever ends the run, so its failure is the one reported.
    SuiteError closeAllAfter(const SuiteError& failure);

    // 64 for a name the run cannot form, 53 when missing, 55 when open here.
    void deleteFile(std::string_view name);

    // Writes out the records and blocks every file holds back.
    void writeOutHeld() override;
    // The moment a write is held at: how far `screen` has come, and the
    // place `place` gives (0 without one), which a failure of the write is
    // reported at.
    void momentsFrom(const PrintTarget& screen);
    void placesFrom(std::function<int()> place);
    WriteMoment now() const override;

    // The printer's file counts as open in the run from its first line on:
    // 55 when it is a file the run has open already (the run would append
    // to it), and no file of the run may be opened as it afterwards.
    void addPrinter(const host::File& printer);
    // The folders the run holds, which the printer shares.
    host::FolderLocks& folderLocks() { return locks_; }

private:
    // A file number's file, as the file of either kind it is; a rebuilt
    // record file keeps its way into place with it.
    struct Slot {
        std::unique_ptr<DriveFile> file;
        RecordFile* records = nullptr;
        TextOutFile* text = nullptr;
        host::Rebuild rebuild;
    };
    Slot& freeSlot(int number);
    Slot& openSlot(int number);
    // The path of the open file that is the named one, or "".
    std::string openAs(char drive, std::string_view shortName) const;
    std::string openAs(const host::FileIdentity& wanted) const;
    // 55 when the named file is open in this run, under any name.
    void refuseIfOpen(const DriveFileName& where) const;
    // The name split and checked, 55 when its file is open in this run.
    DriveFileName notOpenInRun(std::string_view name) const;
    // The opened file in its slot, holding its writes with the moments
    // this table gives.
    RecordFile& keep(Slot& slot, std::unique_ptr<RecordFile> file);
    TextOutFile& keep(Slot& slot, std::unique_ptr<TextOutFile> file);
    // The name split and checked, its folder held by the run, and 55 when
    // its file is open in this run: the way to every file the run writes.
    DriveFileName forWriting(std::string_view name);
    // Closes every file, each whatever the others do; the failure to report
    // of those they met, if any: the held write that failed first in the
    // run's own order, else the first failure.
    std::optional<SuiteError> closeEach();

    std::array<Slot, maxFiles + 1> slots_;
    // A file was opened for writing in this run: only then can writes be
    // held back.
    bool mayHoldWrites_ = false;
    const PrintTarget* screen_ = nullptr;
    std::function<int()> place_;
    // The window of the record file closed last, for the next one opened.
    RecordFile::Window spareWindow_;
    host::FileIdentity printer_;
    std::string printerPath_;
    // Taken before anything else is done in a folder the run writes in,
    // released as the table goes, after every file is closed.
    host::FolderLocks locks_;
    // The rebuilt files closed and waiting to be put in place.
    std::vector<host::Rebuild> rebuilt_;
};

}  // namespace suite
