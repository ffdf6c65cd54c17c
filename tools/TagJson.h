// TagJson.h - a decoded value as one JSON document, as tagdump prints it.
//
//     std::string json = tagdump::toJson(value);      // throws tagdump::JsonError
//     tagdump::writeJson(stdout, value);              // the same, streamed
//
// JSON mapping, one line, ", " between items and ": " after keys:
//   null, true, false; integers as such; floats always with "." or an
//   exponent in the shortest digits that read back (0.0, 1.5, 1e+300),
//   NaN, Infinity, -Infinity, -0.0; strings with every byte one character
//   ('"' and '\' escaped, bytes below 0x20 and from 0x80 as \u00xx);
//   arrays as arrays; records as objects, fields in the order first set;
//   {"$intmap": {"KEY": V}}, {"$strmap": {...}}, {"$list": [...]},
//   {"$bytes": "lowercase hex"}, {"$date": "YYYY-MM-DD hh:mm:ss"},
//   {"$class": "dotted.Name", "$fields": {declared fields, in order}},
//   {"$enum": "Name", "$tag": "Ctor", "$args": [...]}; functions and class
//   handles (which decoding never yields by itself) as {"$function": true}
//   and {"$type": "Name"}. A container met again while it is being printed
//   prints {"$cycle": true}; a shared part that is no cycle prints in full
//   wherever it appears.
//
// The printer keeps its own stack, so depth costs heap, not machine stack.
#pragma once

#include "runtime/Error.h"
#include "runtime/Value.h"

#include <cstddef>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace tagdump {

struct JsonLimits {
    size_t maxBytes = size_t(256) << 20;
    size_t maxDepth = 100000;
};

// A value that the printer will not print; what() is the message.
struct JsonError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string toJson(const rt::Value& v, const JsonLimits& limits = {});

// The same document written to `out` as it is produced, in writes of about
// a mebibyte, so that memory does not grow with the document. At a limit it
// throws JsonError, and what was written by then stays written: a prefix of
// the document, never more than limits.maxBytes bytes. False when `out`
// refused a write (printing stops there).
bool writeJson(std::FILE* out, const rt::Value& v, const JsonLimits& limits = {});

// The text after "error: " for a failed decoding: the raised string itself,
// or the JSON of another raised value (or why it cannot be printed).
std::string errorMessage(const rt::Error& e, const JsonLimits& limits = {});

}  // namespace tagdump
