// Writes a file holds back in memory go out no later than the screen's own
// output: before the screen's buffer is written, before a printer line or an
// answer, and when the run ends. What the screen has shown as done is then
// in the files. Until it goes out, each held write remembers the moment it
// was made, so that a failure is reported as the run stood then.
#pragma once

#include <cstdint>

namespace suite {

struct WriteMoment {
    std::uint64_t screenOutput = 0;  // how far the screen's output had come
    int column = 0;                  // the screen's column
    int place = 0;                   // the program's place, for its report
};

// Where the moments come from: the run's file table.
class WriteMoments {
public:
    virtual WriteMoment now() const = 0;

protected:
    ~WriteMoments() = default;
};

}  // namespace suite
