// Reading callstats' CSV back as RFC 4180 has it: CR LF after every record,
// a field in double quotes where it holds a comma, a quote (doubled), a CR
// or an LF. One reader for the tests and the fuzz harnesses, each of which
// says a malformed text its own way.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// The record at `at` into `fields`, `at` left at the next one; false at the
// text's end, and once `malformed` has been told what is wrong (a text
// with a reason).
template <typename Malformed>
bool nextCsvRecord(std::string_view text, std::size_t& at, std::vector<std::string>& fields, Malformed&& malformed) {
    fields.clear();
    if (at >= text.size())
        return false;
    std::string field;
    for (;;) {
        if (at < text.size() && text[at] == '"') {
            // A quoted field: a quote inside is doubled; it ends at a lone quote.
            for (++at;; ++at) {
                if (at >= text.size()) {
                    malformed("a CSV field's quotes are not closed");
                    return false;
                }
                if (text[at] == '"') {
                    if (at + 1 < text.size() && text[at + 1] == '"') {
                        field += '"';
                        ++at;
                        continue;
                    }
                    ++at;
                    break;
                }
                field += text[at];
            }
        } else {
            while (at < text.size() && text[at] != ',' && text[at] != '\r' && text[at] != '\n') {
                if (text[at] == '"') {
                    malformed("a quote inside a CSV field that is not quoted");
                    return false;
                }
                field += text[at++];
            }
        }
        fields.push_back(std::move(field));
        field.clear();
        if (at < text.size() && text[at] == ',') {
            ++at;
            continue;
        }
        if (text.compare(at, 2, "\r\n") != 0) {
            malformed("a CSV record that does not end with CR LF");
            return false;
        }
        at += 2;
        return true;
    }
}

}  // namespace testing_support
