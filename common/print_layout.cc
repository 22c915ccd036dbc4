// The print list: width checks, number items, column tab, print templates
// and the line end a finite target makes by itself after its last column.
#include "common/print_layout.h"

#include <algorithm>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "common/error_numbers.h"
#include "common/number_text.h"

namespace suite {

namespace {

// Gathered bytes emptied however their sending ends: a target that fails
// part way must not be sent the same bytes again.
struct EmptiedAfter {
    std::string& bytes;
    ~EmptiedAfter() { bytes.clear(); }
};

}  // namespace

// The bytes of one print list on their way to the target. Text is gathered
// and handed over in one piece before each line end and at the end of the
// list, since the screen and the printer are slow per call.
class PrintTarget::Line {
public:
    explicit Line(PrintTarget& target) : target_(target), pending_(target.pending_) {}

    void put(std::string_view bytes) {
        // A piece that cannot reach the last column (or a text file's line,
        // which has none) is taken whole: on the screen every byte of it
        // moves the column, elsewhere those of code 32 and above.
        if (target_.width_ == 0 || target_.column_ + static_cast<long>(bytes.size()) < target_.width_) [[likely]] {
            pending_.append(bytes.data(), bytes.size());
            target_.column_ += target_.everyByteMoves_ ? static_cast<int>(bytes.size()) : movingBytes(bytes);
            return;
        }
        putEachByte(bytes);
    }

    // A piece that may reach the last column, byte by byte. Out of line,
    // since it is rare: inside `put`, which every piece of every list goes
    // through, it would make `put` too large to be inlined, and the largest
    // usersum would make 0.31 million more instructions.
    [[gnu::noinline]] void putEachByte(std::string_view bytes) {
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
        EmptiedAfter emptied{pending_};
        target_.sendText(pending_);
    }

private:
    static int movingBytes(std::string_view bytes) {
        int moving = 0;
        for (const char byte : bytes)
            moving += static_cast<unsigned char>(byte) >= 32 ? 1 : 0;
        return moving;
    }

    PrintTarget& target_;
    std::string& pending_;
};

namespace {

// Width of a `TextOutFile` line for the column tab, which has no width of
// its own to wrap at.
constexpr int unlimitedTabWidth = 255;

// Blanks to put from, for tabs and text fields, rather than a text of blanks
// made each time.
constexpr std::string_view someBlanks =
    "                                                                "
    "                                                                "
    "                                                                "
    "                                                                ";

// The column, counted from 0, a tab to `column` goes to on a line of
// `width` columns.
int tabColumn(int column, int width) { return column < 1 ? 0 : (column - 1) % width; }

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

// The first field at or after `from`, and where it starts (npos if none).
struct FoundField {
    std::size_t at = std::string_view::npos;
    FieldShape shape;
};
FoundField nextField(std::string_view text, std::size_t from) {
    for (std::size_t at = from; at < text.size(); ++at)
        if (FieldShape shape = fieldAt(text, at); shape.kind != FieldShape::Kind::none)
            return {at, shape};
    return {};
}

// The template of a print list: where its scan stands, and whether that
// is at a field waiting for the next value, and of what shape.
struct TemplateScan {
    std::string_view text;
    bool inUse = false;
    std::size_t position = 0;
    bool fieldWaiting = false;
    FieldShape waiting;
    // The template's first field, found once for the list.
    FoundField first;
};

}  // namespace

void PrintTarget::endLine() {
    if (!discarding_) {
        beforeOutput();
        sendLineEnd();
    }
    column_ = 0;
}

// One print list on its way to its target: each kind of item has its step,
// the template in use is kept between them, and the bytes gather in a Line.
class PrintTarget::List {
public:
    explicit List(PrintTarget& target) : target_(target), line_(target) {}

    void put(const PrintItem& item) {
        std::visit([this](const auto& value) { take(value); }, item.kind());
    }
    void finish(LineEnd ending) {
        if (ending == LineEnd::end)
            line_.end();
        line_.flush();
    }
    // What was printed before a failure has reached the target.
    void flushAfterFailure() { line_.flush(); }

private:
    void take(std::string_view text) {
        fitOrEndLine(text.size());
        line_.put(text);
    }
    void take(std::int16_t n) { putNumber(numberText(n)); }
    void take(float x) { putNumber(numberText(x)); }
    void take(double x) { putNumber(numberText(x)); }
    void take(Tab tab) { tabTo(tab.column); }
    void take(const Using& use) {
        scan_ = TemplateScan{};
        scan_.text = use.text;
        scan_.inUse = true;
        scan_.first = nextField(use.text, 0);
    }
    void take(const Field& field) { putField(field); }

    // A text that does not fit the rest of a finite line starts a new one.
    void fitOrEndLine(std::size_t length) {
        if (target_.width_ > 0 && target_.column_ != 0 && target_.column_ + static_cast<long>(length) > target_.width_)
            line_.end();
    }

    // The number layout, then the blank a print list adds after a number.
    void putNumber(const std::string& layout) {
        const std::string text = layout + " ";
        fitOrEndLine(text.size());
        line_.put(text);
    }

    void tabTo(int column) {
        const int wanted = tabColumn(column, target_.width_ > 0 ? target_.width_ : unlimitedTabWidth);
        if (target_.column_ > wanted)
            line_.end();
        putBlanks(static_cast<std::size_t>(wanted - target_.column_));
    }

    // The template's literals up to its waiting field, the value through the
    // field, and the literals after it up to the next field or the end.
    void putField(const Field& field) {
        if (!scan_.inUse || scan_.first.at == std::string_view::npos)
            fail(illegalFunctionCall);
        if (!scan_.fieldWaiting) {
            putLiteralsToField();
            if (!scan_.fieldWaiting)
                putLiteralsToField();
        }
        const FieldShape shape = scan_.waiting;
        putValue(shape, field.value);
        scan_.position += shape.length;
        putLiteralsToField();
    }

    // The value through the field: a text cut or filled with blanks to the
    // field's width, a number in the field's layout.
    void putValue(const FieldShape& shape, const FieldValue& value) {
        const bool isText = std::holds_alternative<std::string_view>(value);
        if (isText != (shape.kind == FieldShape::Kind::text))
            fail(typeMismatch);
        if (isText) {
            const std::string_view text = std::get<std::string_view>(value).substr(0, shape.length);
            line_.put(text);
            putBlanks(shape.length - text.size());
            return;
        }
        std::visit(
            [&](auto v) {
                if constexpr (!std::is_same_v<decltype(v), std::string_view>)
                    line_.put(numberFieldText(v, shape.integerPositions, shape.decimals));
            },
            value);
    }

    void putBlanks(std::size_t count) {
        while (count > 0) {
            const std::size_t piece = std::min(count, someBlanks.size());
            line_.put(someBlanks.substr(0, piece));
            count -= piece;
        }
    }

    // Prints the literals from the scan position up to the next field, or
    // up to the end of the template when no field follows.
    void putLiteralsToField() {
        const FoundField field = scan_.position == 0 ? scan_.first : nextField(scan_.text, scan_.position);
        if (field.at == std::string_view::npos) {
            line_.put(scan_.text.substr(scan_.position));
            scan_.position = 0;
            scan_.fieldWaiting = false;
        } else {
            line_.put(scan_.text.substr(scan_.position, field.at - scan_.position));
            scan_.position = field.at;
            scan_.fieldWaiting = true;
            scan_.waiting = field.shape;
        }
    }

    PrintTarget& target_;
    Line line_;
    TemplateScan scan_;
};

// A list of texts and tabs on the screen that stays before its last column,
// laid out at once: the bytes are those the list's steps would give, with
// no line started or ended inside. False, with nothing sent, for any other.
bool PrintTarget::printPlainLine(std::initializer_list<PrintItem> items, LineEnd ending) {
    if (!everyByteMoves_ || width_ == 0)
        return false;
    EmptiedAfter emptied{pending_};
    int column = column_;
    for (const PrintItem& item : items) {
        if (const auto* text = std::get_if<std::string_view>(&item.kind())) {
            if (column + static_cast<long>(text->size()) >= width_)
                return false;
            pending_.append(*text);
            column += static_cast<int>(text->size());
        } else if (const auto* tab = std::get_if<Tab>(&item.kind())) {
            const int wanted = tabColumn(tab->column, width_);
            if (column > wanted)
                return false;
            pending_.append(someBlanks.substr(0, static_cast<std::size_t>(wanted - column)));
            column = wanted;
        } else {
            return false;
        }
    }
    sendWholeLine(pending_, column, ending);
    return true;
}

// Bytes that neither start nor end a line by themselves, in one piece,
// leaving the target at `column`.
void PrintTarget::sendWholeLine(std::string_view bytes, int column, LineEnd ending) {
    beforeOutput();
    column_ = column;
    if (!bytes.empty())
        sendText(bytes);
    if (ending == LineEnd::end)
        endLine();
}

void PrintTarget::print(std::initializer_list<PrintItem> items, LineEnd ending) {
    if (discarding_)
        return;
    if (printPlainLine(items, ending))
        return;
    beforeOutput();
    List list(*this);
    try {
        for (const PrintItem& item : items)
            list.put(item);
        list.finish(ending);
    } catch (...) {
        list.flushAfterFailure();
        throw;
    }
}

void PrintTarget::printText(std::string_view text, LineEnd ending) {
    if (discarding_)
        return;
    // On the screen a text that ends before the last column neither starts
    // nor ends a line by itself, so it needs no gathering.
    if (!everyByteMoves_ || width_ == 0 || column_ + static_cast<long>(text.size()) >= width_) {
        print({text}, ending);
        return;
    }
    sendWholeLine(text, column_ + static_cast<int>(text.size()), ending);
}

}  // namespace suite
