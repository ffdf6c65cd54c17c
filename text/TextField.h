// TextField.h - one line of text as a row of glyphs.
//
// A TextField is a container whose children are one Glyph per character of
// its text, in text order, each scaled from font units to the format's size
// and placed at the sum of the scaled advances before it. It draws nothing
// itself; its width and height are the extent of what its glyphs draw.
//
//     rt::Value format = rt::Record::make();     // font, size, color, outlines
//     ...
//     auto field = rt::makeRef<TextField>(format, rt::Value::string("Hello"));
//
// The format record is held by reference and read by name at the moment of
// use (`font` and `outlines` once per character, `size` twice per glyph);
// nothing of it is cached. Registered as
// "tovan.gui.text.TextField".
#pragma once

#include "platform/display/Sprite.h"
#include "runtime/Object.h"

namespace tovan::gui::text {

class TextField : public nme::Sprite {
public:
    TextField(const rt::Value& format, const rt::Value& text);

    static rt::ClassInfo& info();
    const rt::ClassInfo* classInfo() const override { return &info(); }

    // Stores the text and replaces every child by a new row of glyphs.
    virtual void setText(const rt::Value& text);

    rt::Value format;  // the text format record
    rt::Value text;  // a string, or null

    void forEachRef(const std::function<void(const rt::Value&)>& f) const override;
    void dropRefs(std::vector<rt::Value>& out) override;

private:
    struct Empty {};
    explicit TextField(Empty) {}
};

// The UTF-8 pieces of `text`, one per character, each as long as its first
// byte says (1 to 4 bytes; a piece cut short at the end keeps what remains).
std::vector<std::string_view> splitCharacters(std::string_view text);

}  // namespace tovan::gui::text
