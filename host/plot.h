// The picture of a surface, drawn by gnuplot run as a separate process.
#pragma once

#include <string>
#include <vector>

#include "mesh.h"
#include "options.h"

// Draws `quads` of `surface` into the PNG file `pngPath` with the style, size,
// view and gnuplot program of `options`, titled `title`. The data and the
// script go to a temporary folder; gnuplot gets the file names and the title
// as arguments, never inside a command line for a shell. On failure returns
// false with `error` set to one line.
bool RenderPng(const TSurface& surface, const std::vector<TQuad>& quads, const THostOptions& options,
               const std::string& title, const std::string& pngPath, std::string& error);

// gnuplot's script for the picture, which takes the data file, the picture's
// path and the title as its arguments. The axes hug `quads` and the view
// zooms in on them; with no quads it shows the layout's whole box, -1 to 1 on
// each axis, at the plain scale, and the words "no faces with area".
std::string PlotScript(const TSurface& surface, const std::vector<TQuad>& quads, const THostOptions& options);

// The colour class of a quad, from the axis its normal leans to most: 0 for
// a face across x, 1 across y, 2 across z, so that the sides, fronts and tops
// of boxes and the tiles each take their own colour.
int FacingAxis(const TGridPoint& a, const TGridPoint& b, const TGridPoint& c, const TGridPoint& d);
