// tagdump.cpp - prints a value of the tagged text format as one JSON document.
//
//     tagdump [FILE]            # FILE, or standard input when absent or "-"
//     build/tagdump font/morvel.txt
//     tagdump --help | --version
//
// Decodes with Unserializer::run and the class registry of the demo (its own
// and the platform's display classes; the window module is never loaded).
// Exit status: 0 with the JSON and a line end on standard output; 1 with
// "error: MESSAGE" on standard error when decoding fails (MESSAGE byte for
// byte; a non-string raised by tag `x` as its JSON; nothing on standard
// output then) or when the value cannot be printed (nested deeper than the
// printer goes, or more than 256 MiB of JSON; the JSON is written as it is
// produced, so what was written before stays: a prefix of at most 256 MiB
// without a line end; an empty input fails as the decoder says, with
// "(the input is empty)" beside it); 2 with "tagdump: ..." on a usage or
// file error (CommandLine.h), or
// when standard output refuses a write; 3 with "error: out of memory while
// decoding" (or "while printing") when the heap runs out. Bytes of MESSAGE
// outside printable ASCII are written as \xHH.
//
// The JSON mapping is TagJson.h's.
#include "app/CommandLine.h"
#include "app/Startup.h"
#include "font/Unserializer.h"
#include "platform/os/Files.h"
#include "runtime/Entry.h"
#include "runtime/Error.h"
#include "runtime/Object.h"
#include "tools/TagJson.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace tagdump {

const morvel::ProgramInfo kProgram{
    .name = "tagdump",
    .operands = "[FILE]",
    .summary =
        "Print the value of the tagged text format in FILE as one JSON document.\n"
        "With no FILE, or when FILE is -, read standard input.\n",
    .details =
        "Exit status: 0 when the JSON was printed; 1 when the text does not decode or\n"
        "its JSON cannot be printed (\"error: ...\" on standard error); 2 on a usage or\n"
        "file error, or when standard output refuses a write; 3 when memory runs out.\n",
    .maxOperands = 1,
};

bool readAll(std::FILE* f, std::string& out) {
    char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    return !std::ferror(f);
}

void writeAll(std::FILE* f, std::string_view s) { std::fwrite(s.data(), 1, s.size(), f); }

// `args` are the command line's, in UTF-8 (the program's name first).
int runTool(const std::vector<std::string>& args, std::FILE* in, std::FILE* out, std::FILE* err,
            const JsonLimits& limits = {}) {
    const morvel::CommandLine line = morvel::parseCommandLine(args, kProgram);
    if (line.action != morvel::CommandAction::Run) return morvel::answer(line, kProgram, out, err);
    const std::string path = line.operands.empty() ? "-" : line.operands[0];
    std::string text;
    if (path == "-") {
        if (!readAll(in, text)) {
            writeAll(err, "tagdump: cannot read standard input\n");
            return 2;
        }
    } else {
        std::FILE* f = nme::os::openFile(path, "rb");
        const bool ok = f && readAll(f, text);
        const int error = errno;
        if (f) std::fclose(f);
        if (!ok) {
            writeAll(err, "tagdump: cannot read " + path + ": " + std::strerror(error) + "\n");
            return 2;
        }
    }

    const bool empty = text.empty();
    rt::Value result;
    bool failed = false, written = true;
    const char* outOfMemory = nullptr;  // no allocation on that path
    std::string message;
    try {
        result = morvel::font::Unserializer::run(rt::Value(rt::String::adopt(std::move(text))));
    } catch (const std::bad_alloc&) {
        outOfMemory = "error: out of memory while decoding\n";
    } catch (const rt::Error& e) {
        failed = true;
        message = errorMessage(e, limits);
        rt::reclaim(e.value());
    } catch (const std::exception& e) {
        failed = true;
        message = e.what();
    }
    if (!failed && !outOfMemory) {
        try {
            written = writeJson(out, result, limits) && std::fputc('\n', out) != EOF;
        } catch (const std::bad_alloc&) {
            outOfMemory = "error: out of memory while printing\n";
        } catch (const JsonError& j) {
            failed = true;
            message = j.what();
        }
        try {
            rt::reclaim(result);
        } catch (const std::bad_alloc&) {
            result = rt::Value();  // cycles it may hold stay until the exit
        }
    }
    if (outOfMemory) {
        std::fflush(out);
        std::fputs(outOfMemory, err);
        return rt::kExitOutOfMemory;
    }
    if (failed) {
        std::fflush(out);  // what was written stays, ahead of the message
        // The decoder's message as it is; an empty input is the likely reason.
        writeAll(err, "error: " + rt::printable(message) + (empty ? " (the input is empty)" : "") + "\n");
        return 1;
    }
    if (!written || std::fflush(out) != 0 || std::ferror(out)) {
        writeAll(err, "tagdump: cannot write standard output\n");
        return 2;
    }
    return 0;
}

}  // namespace tagdump

int main(int argc, char** argv) {
    nme::os::setStandardInputBinary();  // the decoder must see the bytes the file holds
    registerDemoClasses();
    return tagdump::runTool(nme::os::commandLineArguments(argc, argv), stdin, stdout, stderr);
}
