/*
 * Finds embedded resources by walking one shared table pointer, which registerResources sets and
 * the lookups only read. Until it is set the pointer is null, so both fetches give null and
 * listNames an empty array.
 */
#include "font/Resource.h"

#include "runtime/Members.h"

namespace morvel::font {

namespace {
const ResourceEntry* g_table = nullptr;

const ResourceEntry* findResource(std::string_view name) {
    // Of two entries with the same name the earlier one wins, though listNames gives both.
    for (const ResourceEntry* e = g_table; e && e->data; ++e)
        if (e->name == name) return e;  // same length, same bytes
    return nullptr;
}
}  // namespace

void registerResources(const ResourceEntry* table) { g_table = table; }

rt::Value Resource::getString(std::string_view name) {
    const ResourceEntry* e = findResource(name);
    // A negative length would turn into a huge size_t below, so it counts as absent; 0 passes.
    if (!e || e->byteLength < 0) return rt::Value();
    return rt::Value::stringView(reinterpret_cast<const char*>(e->data), static_cast<size_t>(e->byteLength));
}

rt::Value Resource::getBytes(std::string_view name) {
    const ResourceEntry* e = findResource(name);
    if (!e || e->byteLength < 0) return rt::Value();
    return rt::Value(rt::makeRef<rt::Bytes>(std::vector<uint8_t>(e->data, e->data + e->byteLength)));
}

rt::Value Resource::listNames() {
    auto names = rt::Array::make();
    for (const ResourceEntry* e = g_table; e && e->data; ++e) names->push(rt::Value::string(e->name));
    return rt::Value(names);
}

namespace {
constexpr rt::Static kStatics[] = {
    rt::function<&Resource::getString>("getString"),
    rt::function<&Resource::getBytes>("getBytes"),
    rt::function<&Resource::listNames>("listNames"),
};
}  // namespace

rt::ClassInfo& Resource::info() {
    // Built on the first call; later calls return the same object.
    static rt::ClassInfo c = rt::withMembers({.name = "morvel.font.Resource"}, kStatics);
    return c;
}

}  // namespace morvel::font
