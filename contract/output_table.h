// gridhost's outputs as the command line, --help and --schema know them: one
// row per output, with its option, its name, whether standard output may
// take it and its help. Each row's writer is host/outputs.cpp's, found by
// the row's Id in a switch the compiler checks for every Id, so a new
// output is a row here, an Id, and its writer.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

enum class TOutputId : uint8_t { Obj, Points, Gltf, Png, Json };

struct TOutputRow {
    TOutputId Id;
    const char* Option;     // "--obj"
    const char* Name;       // "obj": its label in the summary and its member in the JSON document
    bool StandardOutput;    // "-" names standard output
    // The output is the document of the run: the summary and the explanation
    // go into it rather than being printed as text. Its FILE is optional and
    // given only after "=" (--json=FILE); without it, standard output.
    bool Document;
    // The help text; its lines are indented under the first.
    std::initializer_list<const char*> Help;
};

// The outputs, in the order they are written: the document last, since it
// lists the others.
std::span<const TOutputRow> OutputTable();

// The row of the output option `option` ("--obj"), or null.
const TOutputRow* FindOutputRow(std::string_view option);
