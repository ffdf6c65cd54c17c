// Script.cpp - reading replay scripts.
#include "platform/host/Script.h"

#include "runtime/Error.h"
#include "runtime/Numbers.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

namespace nme {

namespace {

constexpr int kMaxFrames = 1000000;
// Larger than the 16384-byte line limit, so readLine gathers a line from at most two blocks before
// it is complete or over the limit.
constexpr size_t kBlockBytes = size_t(1) << 16;

// The returned views point into `line`, which restOfLine relies on, so they are valid only as long
// as that text. No view is empty: trailing blanks leave `i` equal to `start` and add nothing.
std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

// The number must use up the whole word: in "1.5x" parsing stops at the 'x', `end` falls short,
// and the word is refused.
std::optional<double> finiteNumber(std::string_view w) {
    double v = 0;
    auto [end, ec] = rt::parseDouble(w.data(), w.data() + w.size(), v);
    if (ec != std::errc() || end != w.data() + w.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// std::from_chars reports overflow through `ec` and accepts neither a leading '+' nor blanks. "-1"
// does parse, so the sign needs its own check.
std::optional<int> frameCount(std::string_view w) {
    int v = 0;
    auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
    if (ec != std::errc() || end != w.data() + w.size() || v < 0 || v > kMaxFrames) return std::nullopt;
    return v;
}

// The text from the start of `word` to the end of `line`, without the blanks
// that end it.
std::string_view restOfLine(std::string_view line, std::string_view word) {
    // `word` must be a view into `line`, since the offset is a pointer difference. For "snapshot
    // my dir/a.png  " the word "my" lies at offset 9, and the result is "my dir/a.png".
    std::string_view rest = line.substr(static_cast<size_t>(word.data() - line.data()));
    return rest.substr(0, rest.find_last_not_of(" \t") + 1);
}

// `w` must hold at least one word. Nothing returned here means a bad line, whereas from
// parseScriptLine it means a line to skip.
std::optional<ScriptStep> parseWords(std::string_view line, const std::vector<std::string_view>& w) {
    ScriptStep step;
    const std::string_view verb = w[0];
    if (verb == "move" || verb == "down" || verb == "up") {
        if (w.size() != 3) return std::nullopt;
        auto x = finiteNumber(w[1]), y = finiteNumber(w[2]);
        if (!x || !y) return std::nullopt;
        step.kind = verb == "move" ? ScriptStep::Move : verb == "down" ? ScriptStep::Down : ScriptStep::Up;
        step.x = *x;
        step.y = *y;
    } else if (verb == "frame") {
        if (w.size() != 2) return std::nullopt;
        auto n = frameCount(w[1]);
        if (!n) return std::nullopt;
        step.kind = ScriptStep::Frame;
        step.frames = *n;
    } else if (verb == "snapshot") {
        // Only a lower bound, unlike the other verbs, because a path with blanks arrives as
        // several words.
        if (w.size() < 2) return std::nullopt;
        step.kind = ScriptStep::Snapshot;
        step.path = std::string(restOfLine(line, w[1]));
    } else if (verb == "quit") {
        if (w.size() != 1) return std::nullopt;
        step.kind = ScriptStep::Quit;
    } else {
        return std::nullopt;
    }
    return step;
}

// The start of a line as its error quotes it: printable, bounded, unambiguous.
std::string quoted(std::string_view line) {
    std::string out = "\"";
    for (const char c : line.substr(0, ScriptReader::kQuotedBytes)) {
        if (c == '"' || c == '\\') out += '\\';
        rt::appendPrintable(out, c);
    }
    out += '"';
    if (line.size() > ScriptReader::kQuotedBytes) out += "...";
    return out;
}

}  // namespace

std::optional<ScriptStep> parseScriptLine(std::string_view line, std::string_view name, size_t lineNumber) {
    // Files with CRLF line ends leave a '\r' here; kept, it would stick to the last word and
    // "quit\r" would match no verb.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::optional<ScriptStep> step;
    // An overlong line is not split at all; `step` stays empty and the throw below takes it, even
    // if it starts with '#'.
    if (line.size() <= ScriptReader::kMaxLineBytes) {
        const std::vector<std::string_view> w = words(line);
        if (w.empty() || w[0].front() == '#') return std::nullopt;
        step = parseWords(line, w);
    }
    if (!step)
        throw rt::Error("NME_SCRIPT " + std::string(name) + ":" + std::to_string(lineNumber) + ": cannot read " +
                        quoted(line));
    return step;
}

// path_ is declared before file_ and so initialised first; the file is opened by the member
// because the parameter has been moved from.
ScriptReader::ScriptReader(std::string path) : path_(std::move(path)), file_(os::openFile(path_, "rb")) {
    if (!file_) failRead(errno);
    block_.resize(kBlockBytes);
    fillBlock();
}

std::optional<ScriptStep> ScriptReader::next() {
    while (readLine()) {
        // Counted before parsing, so skipped lines count too and errors give the line's position
        // in the file, starting at 1.
        ++lineNumber_;
        if (std::optional<ScriptStep> step = parseScriptLine(line_, path_, lineNumber_)) return step;
    }
    return std::nullopt;
}

// False at the end of the file.
bool ScriptReader::fillBlock() {
    // At the end of the file both offsets become 0, so a further readLine finds nothing unread and
    // returns false again.
    begin_ = 0;
    end_ = std::fread(block_.data(), 1, block_.size(), file_.get());
    if (std::ferror(file_.get())) failRead(errno);
    return end_ > 0;
}

// The next line into line_, without its '\n'. A line past kMaxLineBytes is
// cut one byte beyond, which is enough to reject it. False at the end.
bool ScriptReader::readLine() {
    line_.clear();
    // Reached with nothing unread, this ends the script, so a final '\n' does not produce an extra
    // empty line.
    if (begin_ == end_ && !fillBlock()) return false;
    for (;;) {
        const char* start = block_.data() + begin_;
        const size_t available = end_ - begin_;
        const char* lineEnd = static_cast<const char*>(std::memchr(start, '\n', available));
        const size_t length = lineEnd ? size_t(lineEnd - start) : available;
        // The subtraction cannot wrap: the loop returns as soon as line_ exceeds kMaxLineBytes, so
        // at least one byte of room is left here.
        line_.append(start, std::min(length, kMaxLineBytes + 1 - line_.size()));
        begin_ += lineEnd ? length + 1 : length;
        if (lineEnd || line_.size() > kMaxLineBytes) return true;
        if (!fillBlock()) return true;  // the last line has no line end
    }
}

// Callers pass errno as an argument, which fixes its value before the string building here could
// change it.
void ScriptReader::failRead(int error) const { throw rt::Error("NME_SCRIPT " + path_ + ": " + std::strerror(error)); }

}  // namespace nme
