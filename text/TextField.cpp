// TextField.cpp - the row layout and by-name access.
#include "text/TextField.h"

#include "runtime/Members.h"
#include "text/Glyph.h"

namespace tovan::gui::text {

namespace {
constexpr double kUnitsToEm = 0.0009765625;  // 1 / 1024

// Reads a character's byte length off its UTF-8 lead byte: 0x41 gives 1, 0xC3 gives 2, 0xE2 gives
// 3 and 0xF0 gives 4.
size_t pieceLength(unsigned char first) {
    if (first < 0x80) return 1;
    if (first < 0xE0) return 2;
    if (first < 0xF0) return 3;
    return 4;
}

// Null and strings pass through as they are, so null stays null; another kind is turned into its
// string form.
rt::Value textValue(const rt::Value& v) { return v.isNull() || v.asString() ? v : rt::Value::string(v.toString()); }

// The font table's record for `key`, or null where it has none (or there is
// no table at all).
rt::Value lookupRecord(const rt::Value& font, int32_t key) {
    if (const rt::IntMap* map = font.asIntMap()) return map->get(key);
    // A font that is not an integer map can still serve as the table if it has a callable `get`
    // member that takes the key.
    if (rt::getField(font, "get").asFunction()) {
        rt::Value args[] = {rt::Value(key)};
        return rt::callMethod(font, "get", args);
    }
    return rt::Value();
}
}  // namespace

// The pieces are views into `text`, not copies, so the underlying string must outlive them. Empty
// text gives no pieces.
std::vector<std::string_view> splitCharacters(std::string_view text) {
    std::vector<std::string_view> pieces;
    for (size_t i = 0; i < text.size();) {
        // The cap keeps a sequence cut off at the end of the text from running past it: a 3-byte
        // lead with one byte left yields a 1-byte piece. Since n is at least 1, the loop always
        // advances.
        size_t n = std::min(pieceLength(static_cast<unsigned char>(text[i])), text.size() - i);
        pieces.push_back(text.substr(i, n));
        i += n;
    }
    return pieces;
}

// `format` has to be set before setText runs, because the layout reads the font, size and outline
// flag from it.
TextField::TextField(const rt::Value& fmt, const rt::Value& initialText) : format(fmt) { setText(initialText); }

void TextField::setText(const rt::Value& newText) {
    text = textValue(newText);
    // Drops the earlier row, so a repeated call replaces the glyphs instead of adding to them.
    removeChildren();

    double offset = 0;
    // Every glyph is made before any is placed or added.
    const std::vector<std::string_view> pieces = splitCharacters(text.stringView());
    std::vector<rt::Ref<Glyph>> glyphs;
    glyphs.reserve(pieces.size());
    for (std::string_view piece : pieces) {
        const int32_t key = static_cast<unsigned char>(piece[0]);
        rt::Value record = lookupRecord(rt::getField(format, "font"), key);
        glyphs.push_back(
            rt::makeRef<Glyph>(record, rt::Value(false), rt::Value(false), rt::getField(format, "outlines")));
    }
    reserveChildren(glyphs.size());
    for (const rt::Ref<Glyph>& glyph : glyphs) {
        const double scale = rt::getField(format, "size").toDouble() * kUnitsToEm;
        glyph->setScaleY(scale);
        glyph->setScaleX(scale);
        glyph->setX(offset);
        const double advance = rt::getField(glyph->glyphData, "_width").toDouble();
        // The pen moves on by the record's `_width` scaled from font units: at size 16 a `_width`
        // of 512 adds 16 * 512 / 1024 = 8.
        offset = rt::getField(format, "size").toDouble() * advance * kUnitsToEm + offset;
        addChild(glyph);
    }
}

void TextField::forEachRef(const std::function<void(const rt::Value&)>& f) const {
    nme::Sprite::forEachRef(f);
    f(format);
    f(text);
}

// Hands over the same two values that forEachRef reports after the base class; a new rt::Value
// field belongs in both.
void TextField::dropRefs(std::vector<rt::Value>& out) {
    nme::Sprite::dropRefs(out);
    out.push_back(std::move(format));
    out.push_back(std::move(text));
}

namespace {

// By-name members. Writes do not lay out again; only setText does.
constexpr rt::Member<TextField> kMembers[] = {
    rt::field<&TextField::format>("format"),  // stored unchanged
    rt::field<&TextField::text, textValue>("text"),  // converted to a string
    rt::method<&TextField::setText>("setText"),  // which converts the text to a string
};

}  // namespace

rt::ClassInfo& TextField::info() {
    static rt::ClassInfo c = rt::withMembers(
        {.name = "tovan.gui.text.TextField",
         .base = &nme::Sprite::info(),
         .construct =
             [](rt::Args a) { return rt::Value(rt::makeRef<TextField>(rt::arg(a, 0), textValue(rt::arg(a, 1)))); },
         .createEmpty = [] { return rt::Value(rt::Ref<TextField>(new TextField(Empty{}))); }},
        kMembers);
    return c;
}

}  // namespace tovan::gui::text
