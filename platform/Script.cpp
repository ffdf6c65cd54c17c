// Script.cpp - reading replay scripts.
#include "platform/Script.h"

#include "runtime/Error.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>

namespace nme {

namespace {

constexpr int kMaxFrames = 1000000;

// Splits at spaces and tabs; runs of them count as one separator, so no returned word is empty.
// The words are views into the text behind `line` and are valid only as long as that text is.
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

// The whole word must be a number: "12px" fails because parsing stops before the end. from_chars
// accepts "inf" and "nan", so those need the isfinite test, while "1e999" fails as out of range.
std::optional<double> finiteNumber(std::string_view w) {
    double v = 0;
    auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
    if (ec != std::errc() || end != w.data() + w.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Whole numbers only: "1.5" stops at the dot and is refused, and a value too large for int is
// reported through `ec` before the range check matters.
std::optional<int> frameCount(std::string_view w) {
    int v = 0;
    auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
    if (ec != std::errc() || end != w.data() + w.size() || v < 0 || v > kMaxFrames) return std::nullopt;
    return v;
}

// Needs at least one word, which parseScript ensures by skipping blank lines. Word counts must
// match exactly, so "quit now", a '#' remark after a step, or a snapshot path containing a blank
// makes the line unreadable.
std::optional<ScriptStep> parseLine(const std::vector<std::string_view>& w) {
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
        if (w.size() != 2) return std::nullopt;
        step.kind = ScriptStep::Snapshot;
        // Copied, since the word is only a view into the script text and the step outlives it.
        step.path = std::string(w[1]);
    } else if (verb == "quit") {
        if (w.size() != 1) return std::nullopt;
        step.kind = ScriptStep::Quit;
    } else {
        return std::nullopt;
    }
    return step;
}

}  // namespace

std::vector<ScriptStep> parseScript(std::string_view text, std::string_view name) {
    std::vector<ScriptStep> steps;
    size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A final newline leaves nothing behind it, so "quit\n" counts as one line, not two.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Without this, a CRLF file would yield words such as "quit\r" that match no verb.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        const std::vector<std::string_view> w = words(line);
        // The first word is tested, not the first character of the line, so indented '#' lines are
        // skipped too. The line number has already advanced, which keeps error messages in step
        // with the file.
        if (w.empty() || w[0].front() == '#') continue;
        std::optional<ScriptStep> step = parseLine(w);
        if (!step)
            throw rt::Error("NME_SCRIPT " + std::string(name) + ":" + std::to_string(lineNumber) + ": cannot read \"" +
                            std::string(line) + "\"");
        steps.push_back(std::move(*step));
    }
    return steps;
}

std::vector<ScriptStep> loadScript(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // An empty file inserts no characters, which sets the fail bit on `text` and not on `in`. It
    // therefore passes the check below and gives a script without steps.
    if (in) text << in.rdbuf();
    if (!in || in.bad()) throw rt::Error("NME_SCRIPT: cannot open " + path);
    return parseScript(text.str(), path);
}

}  // namespace nme
