// Pruning USERS into USERS.WRK, and loading the users into the user table
// with their sort keys.
#include "common/board_records.h"
#include "common/conversions.h"
#include "common/text_ops.h"
#include "summary/summary_run.h"

namespace summary {

using suite::Access;
using suite::LineEnd;
using suite::RecordFile;

namespace {

std::string usersName(const Run& run) {
    return run.answers.usersDrive + ":USERS";
}

// The record's security level as pruning reads it: the low byte alone.
std::int16_t pruningLevel(std::string_view record) {
    // Read through unsigned char so that a byte of 200 stays 200 and does not turn into -56. The
    // bytes 2C 01 count as 44 here, while loadUsers hands both bytes to twoByteInt.
    return static_cast<std::int16_t>(static_cast<unsigned char>(record[suite::userNameWidth + suite::userPasswordWidth]));
}

// A record whose name begins with a blank holds no user and is not copied.
bool holdsNoName(std::string_view record) { return record[0] == ' '; }

}  // namespace

// A level equal to the minimum is kept: 5 stays against 5 and goes against 5.5.
bool keptByPruning(std::string_view record, double minimum) {
    return !holdsNoName(record) && pruningLevel(record) >= minimum;
}

// Reads USERS without changing it and writes the kept records to USERS.WRK. run.line is set ahead
// of each step because an error report takes its line from there. The files are closed at the end,
// so loadUsers finds the users file closed and opens the one its edition names.
void pruneUsers(Run& run) {
    run.line = Line::pruneOpenUsers;
    RecordFile& users = run.files.openRecordFile(usersFile, usersName(run), suite::userRecordLength, Access::readOnly);
    auto [nameAndPassword, security, rest] = users.declareFields(suite::pruneViews);
    run.line = Line::pruneCreateWork;
    RecordFile& work = run.files.createPrivateRecordFile(workFile, "USERS.WRK", suite::userRecordLength);
    auto [copy] = work.declareFields({suite::userRecordLength});
    run.screen.print({"Creating USERS.WRK on default drive"});

    run.line = Line::pruneCount;
    int recordCount = users.recordCount();
    for (int r = 1; r <= recordCount; ++r) {
        run.line = Line::pruneRead;
        users.readRecord(r);
        // A record without a name is neither shown nor copied.
        if (holdsNoName(users.record()))
            continue;
        const std::int16_t level = pruningLevel(users.record());
        run.line = Line::pruneShow;
        // The line stays open until the verdict is known; either "Deleted" or endLine finishes it.
        run.screen.print({suite::leftText(nameAndPassword.text(), suite::userNameWidth), level}, LineEnd::keepOpen);
        run.line = Line::pruneCompare;
        if (!keptByPruning(users.record(), suite::numericValue(run.answers.minSecurity))) {
            run.screen.print({"   Deleted"});
            continue;
        }
        run.screen.endLine();
        run.line = Line::pruneWrite;
        suite::fillField(copy, users.record());
        work.writeNextRecord();
    }
    run.line = Line::pruneClose;
    run.files.closeAll();
}

void loadUsers(Run& run) {
    run.line = Line::loadOpen;
    RecordFile& users = run.files.isOpen(usersFile)
                            ? run.files.records(usersFile)
                            : run.files.openRecordFile(usersFile,
                                                       run.edition.loadsWorkFile ? "USERS.WRK" : usersName(run),
                                                       suite::userRecordLength, Access::readOnly);
    auto [userName, password, userSecurity, r1, r2, r3, r4, r5, r6, r7, r8] =
        users.declareFields(suite::userViews);

    run.line = Line::loadCount;
    int recordCount = users.recordCount();
    // Checked before anything is stored, because the loop below fills the table without a further
    // bound test. Records that hold no user count towards the limit too.
    if (recordCount > nameLimit) {
        run.screen.print({"USERS file too big"});
        throw TooBig{};
    }
    run.screen.print({run.edition.readingUsersLine});

    UserTable& table = run.table;
    int next = 1;
    for (int r = 1; r <= recordCount; ++r) {
        run.line = Line::loadRead;
        users.readRecord(r);
        std::string_view name = userName.text();
        run.line = Line::loadKey;
        std::string key = userNameKey(name);
        if (key.empty())
            continue;
        run.escCheck();
        // Needed besides the test for an empty key: " LEADING BLANK" gives the key "LEADING  ",
        // which is not empty.
        if (name[0] == ' ') {
            if (run.edition.blankNameEndsList)
                break;
            continue;
        }
        run.line = Line::loadStore;
        // next moves on only after a store, so entries have no gaps while record numbers may: if
        // records 1 and 3 are kept, entries 1 and 2 hold the numbers 1 and 3.
        table.userKey[next] = std::move(key);
        table.userRecNo[next] = static_cast<std::int16_t>(r);
        run.authTotal += suite::twoByteInt(userSecurity.text());
        ++next;
    }
    table.userCount = static_cast<std::int16_t>(next - 1);
}

}  // namespace summary
