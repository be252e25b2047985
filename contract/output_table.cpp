// The outputs' table, in the order they are written.
#include "output_table.h"

namespace {

// The rows in the order the outputs are written, with --json, the only row whose Document is true,
// last. --png is the only row whose StandardOutput is false, so "-" cannot name standard output
// for it.
const TOutputRow kOutputTable[] = {
    {TOutputId::Obj, "--obj", "obj", true, false,
     {"write the surface as a Wavefront OBJ file", "(- for standard output)"}},
    {TOutputId::Points, "--points", "points", true, false,
     {"write every point as \"row column x y z\", one per line", "(- for standard output)"}},
    {TOutputId::Gltf, "--gltf", "gltf", true, false,
     {"write the surface as binary glTF 2.0 (.glb), each shape", "in its kind's colour (- for standard output)"}},
    {TOutputId::Png, "--png", "png", false, false,
     {"draw the surface into a PNG picture with gnuplot,", "each shape in its kind's colour"}},
    {TOutputId::Json, "--json", "json", true, true,
     {"print the summary and the explanation as one JSON", "document instead of the text; --json=FILE writes it",
      "to FILE instead of standard output"}},
};

}  // namespace

// A view of the static table, five rows, valid for the whole run.
std::span<const TOutputRow> OutputTable() { return kOutputTable; }

// A linear scan that compares the whole option text exactly and case-sensitively, so "--obj=FILE"
// finds nothing and the caller must split off the value first.
const TOutputRow* FindOutputRow(std::string_view option) {
    for (const TOutputRow& row : kOutputTable) {
        if (option == row.Option) return &row;
    }
    return nullptr;
}
