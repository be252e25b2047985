// The picture of a surface, drawn by gnuplot run as a separate process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mesh.h"
#include "options.h"
#include "progress.h"
#include "shape_colours.h"

// Draws `quads` of `surface` as a PNG picture into `picture`, with the style,
// size, view and gnuplot program of `options`, titled `title`, each quad in
// its kind's colour. The data and the script go to a temporary folder;
// gnuplot gets the file names and the title as arguments, never inside a
// command line for a shell. On failure returns false with `error` set to one
// line.
bool DrawPng(const TSurface& surface, const std::vector<TQuad>& quads, const TColumnKinds& kinds,
             const THostOptions& options, const std::string& title, TProgress& progress, std::string& picture,
             std::string& error);

// gnuplot's data: the quads as polygons, one block per colour that any quad
// takes (the kinds in kShapeKindTable's order, then the filler), each
// polygon four corners and a blank line, the blocks separated by a second
// blank line. With `merge`, the quads of a column that follow one another
// down the rows in one colour, flat together and with straight sides, are
// one polygon. `colours` gets each block's colour, "#rrggbb", in order.
std::string PlotData(const TSurface& surface, const std::vector<TQuad>& quads, const TColumnKinds& kinds, bool merge,
                     std::vector<const char*>& colours);

// Whether the picture draws the quads' borders: only where each quad has
// 64 pixels of the picture (8 x 8) or more, so that borders never cover
// the faces.
bool Bordered(std::size_t quads, const THostOptions& options);

// gnuplot's script for the picture, which takes the data file, the picture's
// path and the title as its arguments, and draws the blocks that hold quads
// in one pass. The axes hug `quads` and the view zooms in on them; with no
// quads it shows the layout's whole box, -1 to 1 on each axis, at the plain
// scale, and the words "no faces with area".
std::string PlotScript(const TSurface& surface, const std::vector<TQuad>& quads,
                       const std::vector<const char*>& colours, const THostOptions& options);
