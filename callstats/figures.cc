// The summaries' passes run for their figures.
#include "callstats/figures.h"

#include "callstats/output.h"
#include "callstats/readings.h"

#include <new>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "common/board_records.h"
#include "common/conversions.h"
#include "common/error_numbers.h"
#include "common/host/report.h"
#include "common/record_file.h"
#include "summary/summary_run.h"

namespace callstats {

namespace {

using summary::CountedCall;

// What the passes tell: every counted call of the first pass, kept, and the
// second pass's calls added up for the period.
class Watch : public summary::CallWatch {
public:
    Watch(BoardFigures& figures, const FigureRequest& request) : figures_(figures), request_(request) {}

    void reading(int record) override { record_ = record; }
    void firstPass(const CountedCall& call) override {
        Call kept;
        kept.record = call.record;
        call.callDate.copy(kept.date.data(), kept.date.size());
        call.callItem.copy(kept.item.data(), kept.item.size());
        kept.seconds = call.seconds;
        kept.member = call.entry;  // an entry of the table until the members are known
        // The caller's two words stand for the key, one for one; a caller
        // met before is found without making a string of them.
        auto at = callers_.find(call.caller.words());
        if (at == callers_.end())
            at = callers_.emplace(call.caller.words(), Caller{static_cast<std::uint32_t>(callers_.size()), -1}).first;
        Caller& caller = at->second;
        if (call.entry == 0 && caller.other < 0) {
            caller.other = static_cast<int>(figures_.otherNames.size());
            figures_.otherNames.push_back(trimmed(at->first));
        }
        kept.caller = caller.id;
        kept.other = call.entry == 0 ? caller.other : -1;
        figures_.calls.push_back(kept);
    }
    void secondPass(const CountedCall& call) override {
        if (!request_.period.holds(boardDay(call.callDate)))
            return;
        NonMemberFigures& name = secondPass_[call.entry];
        ++name.calls;
        name.seconds += call.seconds;
        name.secondsAsAdded += call.seconds;
    }
    void passEnded(int record) override { figures_.passEnd = record; }

    int record() const { return record_; }
    // The second pass's figures of an entry of the names' table.
    NonMemberFigures secondPassOf(int entry) const {
        auto found = secondPass_.find(entry);
        return found == secondPass_.end() ? NonMemberFigures{} : found->second;
    }

private:
    BoardFigures& figures_;
    const FigureRequest& request_;
    int record_ = 0;
    struct Caller {
        std::uint32_t id = 0;
        int other = -1;
    };
    struct WordsHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view words) const { return std::hash<std::string_view>{}(words); }
    };
    std::unordered_map<std::string, Caller, WordsHash, std::equal_to<>> callers_;
    std::unordered_map<int, NonMemberFigures> secondPass_;
};

// A sort of the summary's, which only Ctrl-C abandons: a run for its
// figures polls no key, so every sort finishes, and one that did not would
// leave every figure after it wrong.
void sortFinished(bool finished) {
    if (!finished)
        throw std::logic_error("a sort of a run for its figures was abandoned");
}

// USERS as the pruning edition copies it to USERS.WRK, made in memory:
// the summary then loads it as it loads USERS.WRK, and nothing is written.
// `usersRecord` gives each copied record's number in USERS.
void prunedCopy(summary::Run& run, const FigureRequest& request, std::vector<int>& usersRecord) {
    run.line = summary::Line::pruneOpenUsers;
    suite::RecordFile users(onDrive(request.drives.users, "USERS"), suite::userRecordLength, suite::Access::readOnly);
    run.line = summary::Line::pruneCount;
    const int count = users.recordCount();
    std::string copy;
    usersRecord.assign(1, 0);
    for (int r = 1; r <= count; ++r) {
        run.line = summary::Line::pruneRead;
        users.readRecord(r);
        if (!summary::keptByPruning(users.record(), request.edition.minSecurity))
            continue;
        copy.append(users.record());
        usersRecord.push_back(r);
    }
    run.files.adoptRecordFile(summary::usersFile, host::memoryFile("USERS.WRK", copy), suite::userRecordLength);
}

// The members as the member list shows them, and each counted call's
// table entry made the member's place among them. `usersRecord` maps a
// pruned copy's records to those of USERS (empty: they are USERS's own).
void collectMembers(summary::Run& run, const std::vector<int>& usersRecord, std::vector<MemberFigures>& members,
                    std::vector<int>& memberOfEntry) {
    memberOfEntry.assign(static_cast<std::size_t>(run.table.userCount) + 1, -1);
    summary::forEachMember(run, [&](const summary::Member& m) {
        MemberFigures member;
        member.name = trimmed(m.name);
        member.record = usersRecord.empty() ? m.recNo : usersRecord[static_cast<std::size_t>(m.recNo)];
        member.security = m.security;
        member.entry = m.entry;
        member.key = run.table.userKey[static_cast<std::size_t>(m.entry)];
        memberOfEntry[static_cast<std::size_t>(m.entry)] = static_cast<int>(members.size());
        members.push_back(std::move(member));
    });
}

// The non-member summary's names, counted by its second pass.
void collectNonMembers(summary::Run& run, const Watch& watch, BoardFigures& figures) {
    figures.nonMembersIncomplete = run.nonMembers.incomplete;
    sortFinished(summary::countNonMembers(run));
    const summary::UserTable& names = run.table;
    for (int i = 1; i <= names.userCount; ++i) {
        NonMemberFigures name = watch.secondPassOf(i);
        name.name = trimmed(summary::displayName(names.userKey[i]));
        figures.nonMembers.push_back(std::move(name));
    }
}

}  // namespace

namespace {

// The summary's stop, from what ended its run: "USERS file too big", an
// error at the line and record the run stood at, or a failure of the host.
template <class Steps>
std::optional<SummaryStop> asTheSummaryRuns(summary::Run& run, const FigureRequest& request, const Watch& watch,
                                            Steps&& steps) {
    std::string usersFile = request.edition.pruning ? "USERS.WRK" : std::string(1, request.drives.users) + "/USERS";
    try {
        steps();
    } catch (const summary::TooBig&) {
        return SummaryStop{usersFile, 0, 0, summary::Line::tooBigStop, {}};
    } catch (const suite::SuiteError& error) {
        SummaryStop stop;
        stop.errorNumber = error.number;
        stop.line = run.line;
        stop.hostDetail = error.hostDetail;
        using summary::Line;
        const Line line = run.line;
        const bool inCalls = (line >= Line::passOpen && line < Line::reportOpen) ||
                             (line >= Line::nonMemberOpen && line < Line::nonMemberHeading);
        if (inCalls) {
            stop.file = std::string(1, request.drives.calls) + "/CALR-TOS";
            const bool counting = line == Line::passCount || line == Line::nonMemberCount;
            stop.record = counting ? 0 : watch.record();
        } else {
            stop.file = usersFile;
        }
        return stop;
    } catch (const std::bad_alloc&) {
        return SummaryStop{"", 0, suite::outOfMemory, run.line, {}};
    }
    return std::nullopt;
}

const summary::Edition& editionOf(const FigureRequest& request) {
    return request.edition.pruning ? summary::pruningEdition : summary::plainEdition;
}

// USERS loaded and sorted as the summary loads them (through a pruned copy
// made in memory for the pruning edition).
void loadTheUsers(summary::Run& run, const FigureRequest& request, std::vector<int>& usersRecord) {
    run.answers.usersDrive = std::string(1, request.drives.users);
    run.answers.tosDrive = std::string(1, request.drives.calls);
    run.answers.nonMemberSummary = request.nonMembers;
    if (request.edition.pruning)
        prunedCopy(run, request, usersRecord);
    summary::loadUsers(run);
    sortFinished(run.sortUsers(run.table.userCount));
}

}  // namespace

std::optional<SummaryStop> boardFigures(const FigureRequest& request, BoardFigures& figures) {
    Watch watch(figures, request);
    summary::Run run(editionOf(request), watch);
    figures.calls.reserve(suite::maxLogRecords / 2);
    std::vector<int> usersRecord;
    return asTheSummaryRuns(run, request, watch, [&] {
        loadTheUsers(run, request, usersRecord);
        summary::countCalls(run);
        std::vector<int> memberOfEntry;
        collectMembers(run, usersRecord, figures.members, memberOfEntry);
        // A call found at an entry the member list leaves out goes to no one.
        for (Call& call : figures.calls)
            call.member = memberOfEntry[static_cast<std::size_t>(call.member)];
        if (request.nonMembers)
            collectNonMembers(run, watch, figures);
    });
}

std::optional<SummaryStop> loadedUsers(const FigureRequest& request, LoadedUsers& users) {
    BoardFigures figures;
    Watch watch(figures, request);
    summary::Run run(editionOf(request), watch);
    std::vector<int> usersRecord;
    return asTheSummaryRuns(run, request, watch, [&] {
        loadTheUsers(run, request, usersRecord);
        collectMembers(run, usersRecord, users.members, users.memberOfEntry);
        users.table.userKey = run.table.userKey;
        users.table.userCount = run.table.userCount;
    });
}

std::int64_t notCountedInCalrTos(const Drives& drives, const Period& period) {
    suite::RecordFile tos(onDrive(drives.calls, "CALR-TOS"), suite::tosRecordLength, suite::Access::readOnly);
    std::int64_t notCounted = 0;
    bool passEnded = false;
    for (int r = 1; r <= tos.recordCount(); ++r) {
        tos.readRecord(r);
        const std::string_view record = tos.record();
        const summary::CallVerdict verdict = summary::judgeCallRecord(record);
        passEnded = passEnded || verdict.fate == summary::CallFate::endsPass;
        if (!namesACaller(record) || (!passEnded && verdict.fate != summary::CallFate::skipped))
            continue;
        if (period.holds(boardDay(record.substr(suite::callDateAt, suite::callDateWidth))))
            ++notCounted;
    }
    return notCounted;
}

}  // namespace callstats
