// The print list: width checks, number items, column tab, print templates
// and the line end a finite target makes by itself after its last column.
#include "common/print_layout.h"

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "common/error_numbers.h"
#include "common/number_text.h"

namespace suite {

// The bytes of one print list on their way to the target. Text is gathered
// and handed over in one piece before each line end and at the end of the
// list, since the screen and the printer are slow per call.
class PrintTarget::Line {
public:
    explicit Line(PrintTarget& target) : target_(target) {}

    void put(std::string_view bytes) {
        for (const char byte : bytes) {
            pending_ += byte;
            if (!target_.everyByteMoves_ && static_cast<unsigned char>(byte) < 32)
                continue;
            ++target_.column_;
            // A character that lands in the last column ends the line there
            // and then, whatever comes after it.
            if (target_.width_ > 0 && target_.column_ >= target_.width_)
                end();
        }
    }

    void end() {
        flush();
        target_.endLine();
    }

    void flush() {
        if (pending_.empty())
            return;
        // Taken out before it is sent: a target that fails part way must
        // not be sent the same bytes again.
        std::string out = std::exchange(pending_, {});
        target_.sendText(out);
    }

private:
    PrintTarget& target_;
    std::string pending_;
};

namespace {

// Width of a `TextOutFile` line for the column tab, which has no width of
// its own to wrap at.
constexpr int unlimitedTabWidth = 255;

struct FieldShape {
    enum class Kind { none, number, text };
    Kind kind = Kind::none;
    std::size_t length = 0;
    int integerPositions = 0;
    int decimals = 0;
};

// The field starting at `at`, if one does. A point belongs to a number
// field only with a "#" after it, so "##." is a field and a literal point.
FieldShape fieldAt(std::string_view text, std::size_t at) {
    FieldShape shape;
    if (text[at] == '#') {
        std::size_t end = at;
        while (end < text.size() && text[end] == '#')
            ++end;
        shape.integerPositions = static_cast<int>(end - at);
        if (end + 1 < text.size() && text[end] == '.' && text[end + 1] == '#') {
            const std::size_t point = end++;
            while (end < text.size() && text[end] == '#')
                ++end;
            shape.decimals = static_cast<int>(end - point - 1);
        }
        shape.kind = FieldShape::Kind::number;
        shape.length = end - at;
    } else if (text[at] == '\\') {
        std::size_t end = at + 1;
        while (end < text.size() && text[end] == ' ')
            ++end;
        if (end < text.size() && text[end] == '\\') {
            shape.kind = FieldShape::Kind::text;
            shape.length = end + 1 - at;
        }
    }
    return shape;
}

// The first position at or after `from` where a field starts; npos if none.
std::size_t nextField(std::string_view text, std::size_t from) {
    for (std::size_t at = from; at < text.size(); ++at)
        if (fieldAt(text, at).kind != FieldShape::Kind::none)
            return at;
    return std::string_view::npos;
}

std::string textFieldText(std::string_view value, std::size_t width) {
    std::string text(value.substr(0, width));
    text.resize(width, ' ');
    return text;
}

std::string fieldText(const FieldShape& shape, const FieldValue& value) {
    const bool isText = std::holds_alternative<std::string_view>(value);
    if (isText != (shape.kind == FieldShape::Kind::text))
        fail(typeMismatch);
    return std::visit(
        [&](auto v) -> std::string {
            if constexpr (std::is_same_v<decltype(v), std::string_view>)
                return textFieldText(v, shape.length);
            else
                return numberFieldText(v, shape.integerPositions, shape.decimals);
        },
        value);
}

// The template of a print list: where its scan stands, and whether that
// is at a field waiting for the next value.
struct TemplateScan {
    std::string_view text;
    bool inUse = false;
    std::size_t position = 0;
    bool fieldWaiting = false;
};

}  // namespace

void PrintTarget::endLine() {
    beforeOutput();
    sendLineEnd();
    column_ = 0;
}

void PrintTarget::print(std::initializer_list<PrintItem> items, LineEnd ending) {
    beforeOutput();
    Line line(*this);
    TemplateScan scan;

    const auto fitOrEndLine = [&](std::size_t length) {
        if (width_ > 0 && column_ != 0 && column_ + static_cast<long>(length) > width_)
            line.end();
    };
    const auto printNumber = [&](auto value) {
        const std::string text = numberText(value) + " ";
        fitOrEndLine(text.size());
        line.put(text);
    };
    // Prints the literals from the scan position up to the next field, or
    // up to the end of the template when no field follows.
    const auto printLiteralsToField = [&] {
        const std::size_t field = nextField(scan.text, scan.position);
        if (field == std::string_view::npos) {
            line.put(scan.text.substr(scan.position));
            scan.position = 0;
            scan.fieldWaiting = false;
        } else {
            line.put(scan.text.substr(scan.position, field - scan.position));
            scan.position = field;
            scan.fieldWaiting = true;
        }
    };
    const auto printField = [&](const Field& field) {
        if (!scan.inUse || nextField(scan.text, 0) == std::string_view::npos)
            fail(illegalFunctionCall);
        if (!scan.fieldWaiting) {
            printLiteralsToField();
            if (!scan.fieldWaiting)
                printLiteralsToField();
        }
        const FieldShape shape = fieldAt(scan.text, scan.position);
        line.put(fieldText(shape, field.value));
        scan.position += shape.length;
        printLiteralsToField();
    };

    try {
        for (const PrintItem& item : items) {
            std::visit(
                [&](const auto& v) {
                    using T = std::decay_t<decltype(v)>;
                    if constexpr (std::is_same_v<T, std::string_view>) {
                        fitOrEndLine(v.size());
                        line.put(v);
                    } else if constexpr (std::is_same_v<T, Tab>) {
                        const int width = width_ > 0 ? width_ : unlimitedTabWidth;
                        const int target = v.column < 1 ? 0 : (v.column - 1) % width;
                        if (column_ > target)
                            line.end();
                        line.put(std::string(static_cast<std::size_t>(target - column_), ' '));
                    } else if constexpr (std::is_same_v<T, Using>) {
                        scan = TemplateScan{v.text, true, 0, false};
                    } else if constexpr (std::is_same_v<T, Field>) {
                        printField(v);
                    } else {
                        printNumber(v);
                    }
                },
                item.kind());
        }
        if (ending == LineEnd::end)
            line.end();
        line.flush();
    } catch (...) {
        // What was printed before the failure has reached the target.
        line.flush();
        throw;
    }
}

}  // namespace suite
