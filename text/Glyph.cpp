// Glyph.cpp - construction, record copying, drawing and by-name access.
#include "text/Glyph.h"

#include "platform/display/Graphics.h"
#include "platform/display/MovieClip.h"
#include "platform/display/Stage.h"
#include "platform/host/Lib.h"
#include "runtime/Members.h"

#include <algorithm>
#include <span>

namespace tovan::gui::text {

namespace {

constexpr double kEm = 1024;

// An array already of the wanted element kind (its packed form, or empty)
// is shared; any other is copied with each element converted.
template <rt::Array::Form F, class Push>
rt::Value toList(const rt::Value& v, Push push) {
    const rt::Array* in = v.asArray();
    if (!in) return rt::Value();
    if (in->form() == F || in->empty()) return v;
    auto out = rt::Array::make();
    for (const rt::Value& e : *in) push(*out, e);
    return rt::Value(out);
}

// Reading past the end of `data` gives 0, as a short list draws its missing
// operands at 0.
double operand(const rt::Array* data, size_t p) { return data ? data->doubleAt(p) : 0.0; }

}  // namespace

bool toFlag(const rt::Value& v) { return !v.isNull() && v.toInt() != 0; }

rt::Value toIntList(const rt::Value& v) {
    return toList<rt::Array::Form::Ints>(v, [](rt::Array& out, const rt::Value& e) { out.pushInt(e.toInt()); });
}

rt::Value toDoubleList(const rt::Value& v) {
    return toList<rt::Array::Form::Doubles>(v,
                                            [](rt::Array& out, const rt::Value& e) { out.pushDouble(e.toDouble()); });
}

namespace {

// The rows that setData fills, in this order, each from the record's value
// of the same name, converted as a write by name.
constexpr rt::Member<Glyph> kFromRecord[] = {
    rt::field<&Glyph::commands, toIntList>("commands"),  // lists: of ints and of doubles, shared
    rt::field<&Glyph::data, toDoubleList>("data"),  // when already so
    rt::field<&Glyph::ascent>("ascent"),  // numbers: converted to a double, null gives 0
    rt::field<&Glyph::descent>("descent"),
    rt::field<&Glyph::leading>("leading"),
    rt::field<&Glyph::advanceWidth>("advanceWidth"),
    rt::field<&Glyph::leftsideBearing>("leftsideBearing"),
    rt::field<&Glyph::xMin>("xMin"),
    rt::field<&Glyph::xMax>("xMax"),
    rt::field<&Glyph::yMin>("yMin"),
    rt::field<&Glyph::yMax>("yMax"),
    rt::field<&Glyph::_width>("_width"),
    rt::field<&Glyph::_height>("_height"),
};

constexpr rt::Member<Glyph> kBeforeRecord[] = {
    rt::field<&Glyph::glyphData>("glyphData"),  // stored unchanged
};

constexpr rt::Member<Glyph> kAfterRecord[] = {
    rt::field<&Glyph::drawEM, toFlag>("drawEM"),  // flags: converted as the constructor's
    rt::field<&Glyph::drawBbox, toFlag>("drawBbox"),
    rt::field<&Glyph::noFill, toFlag>("noFill"),
    rt::field<&Glyph::color>("color"),  // converted to an integer, null gives 0
    rt::method<&Glyph::setData>("setData"),
    rt::method<&Glyph::render>("render"),
};

}  // namespace

Glyph::Glyph(Empty) {}

Glyph::Glyph(const rt::Value& record, const rt::Value& emFlag, const rt::Value& bboxFlag, const rt::Value& noFillFlag) {
    const bool em = toFlag(emFlag), bbox = toFlag(bboxFlag), outline = toFlag(noFillFlag);
    setData(record);
    drawEM = em;
    drawBbox = bbox;
    noFill = outline;
    color = 0;

    // The glyph owns this listener, so it holds the glyph by plain pointer.
    addEventListener("mouseDown", rt::Function::make([this](std::span<const rt::Value>) {
                         startDrag();
                         return rt::Value();
                     }));
    // The stage keeps this one, and with it the glyph, for the rest of the run.
    // The stage is fetched first: it raises when there is none yet, and no
    // handle to a half-built glyph may exist then. The function's bound value
    // holds the glyph; the lambda, which lives no longer than that value
    // (dropping a function's references drops its lambda too), takes a plain
    // pointer and so fits in the function object without an allocation.
    auto* stage = nme::Lib::current()->stage();
    rt::Ref<Glyph> self(this);
    stage->addEventListener("mouseUp", rt::Function::make(
                                           [glyph = this](std::span<const rt::Value>) {
                                               glyph->stopDrag();
                                               return rt::Value();
                                           },
                                           {rt::Value(self)}));
    render();
}

void Glyph::setData(const rt::Value& record) {
    glyphData = record;
    for (const rt::Member<Glyph>& m : kFromRecord) m.write(*this, rt::getField(record, m.name));
}

void Glyph::render() {
    nme::Graphics& g = graphics();
    g.clear();
    if (noFill)
        g.lineStyle(1, 0x000000);
    else
        g.beginFill(static_cast<uint32_t>(color), 1);
    drawOutline();
    g.endFill();
    if (drawEM) drawEMOverlay();
    if (drawBbox) drawBboxOverlay();
}

void Glyph::drawOutline() {
    const rt::Array* codes = commands.asArray();
    if (!codes) return;
    const rt::Array* ops = data.asArray();
    nme::Graphics& g = graphics();
    g.expectCommands(codes->size());  // a drawing call per code
    size_t p = 0;
    for (const rt::Value& code : *codes) {
        switch (code.toInt()) {
        case kMoveCode:
            g.moveTo(operand(ops, p), operand(ops, p + 1));
            p += 2;
            break;
        case kLineCode:
            g.lineTo(operand(ops, p), operand(ops, p + 1));
            p += 2;
            break;
        case kCurveCode:
            g.curveTo(operand(ops, p), operand(ops, p + 1), operand(ops, p + 2), operand(ops, p + 3));
            p += 4;
            break;
        default:  // unknown codes draw nothing and take no operands
            break;
        }
    }
    g.expectCommands(0);
}

void Glyph::drawEMOverlay() {
    nme::Graphics& g = graphics();
    g.lineStyle(1, 0xEEEEEE);
    const double top = (kEm - ascent) * 0.5;
    g.moveTo(0, top);
    g.lineTo(kEm, top);
    const double bottom = kEm - top - descent;
    g.moveTo(0, bottom);
    g.lineTo(kEm, bottom);

    g.lineStyle(1, 0x0000FF);
    g.drawRect(0, 0, kEm, kEm);

    g.lineStyle(1, 0x00FF00);
    const double advance = xMin + advanceWidth;
    g.moveTo(advance, 0);
    g.lineTo(advance, kEm);
}

void Glyph::drawBboxOverlay() {
    nme::Graphics& g = graphics();
    g.lineStyle(1, 0xFF0000);
    // The box is in font units with y up; 1024 - yMax is its top edge in the
    // y-down drawing space.
    g.drawRect(xMin, kEm - yMax, xMax - xMin, yMax - yMin);
}

void Glyph::forEachRef(const std::function<void(const rt::Value&)>& f) const {
    nme::Sprite::forEachRef(f);
    f(glyphData);
    f(commands);
    f(data);
}

void Glyph::dropRefs(std::vector<rt::Value>& out) {
    nme::Sprite::dropRefs(out);
    out.push_back(std::move(glyphData));
    out.push_back(std::move(commands));
    out.push_back(std::move(data));
}

// By-name access --------------------------------------------------------------

rt::ClassInfo& Glyph::info() {
    static rt::ClassInfo c = rt::withMembers(
        {.name = "tovan.gui.text.Glyph",
         .base = &nme::Sprite::info(),
         .construct =
             [](rt::Args a) {
                 return rt::Value(rt::makeRef<Glyph>(rt::arg(a, 0), rt::arg(a, 1), rt::arg(a, 2), rt::arg(a, 3)));
             },
         .createEmpty = [] { return rt::Value(rt::Ref<Glyph>(new Glyph(Empty{}))); }},
        kBeforeRecord, kFromRecord, kAfterRecord);  // the fields in declaration order; a write never redraws
    return c;
}

}  // namespace tovan::gui::text
