// Resource.h - the table of embedded resources.
//
// The entry registers the table once at start-up, before any class exists;
// from then on a resource is fetched by its exact name:
//
//     font::registerResources(font::embeddedResources());
//     rt::Value text = font::Resource::getString("morvel");   // null if absent
//
// A table is an array of entries closed by one without data. Each entry's
// data is followed in storage by one zero byte that byteLength leaves out.
#pragma once

#include "runtime/Object.h"

#include <cstdint>
#include <string_view>

namespace morvel::font {

struct ResourceEntry {
    std::string_view name;
    int32_t byteLength;
    const unsigned char* data;  // null closes the table
};

// The table built into the program: the font resource "morvel".
const ResourceEntry* embeddedResources();

// Makes `table` the table that Resource reads. It must outlive the run.
void registerResources(const ResourceEntry* table);

struct Resource {
    // The data as a string that views the stored bytes, or null.
    static rt::Value getString(std::string_view name);
    // A new byte buffer holding a copy of the data, or null.
    static rt::Value getBytes(std::string_view name);
    // A new array of every resource name, in table order.
    static rt::Value listNames();

    // Its by-name surface, the three functions above as class-wide values;
    // it cannot be created by name.
    static rt::ClassInfo& info();
};

}  // namespace morvel::font
