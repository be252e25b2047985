// Everything a run of gridhost found out, computed once: the summary, the
// explanation and every output are ways of showing it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "child.h"
#include "explain.h"
#include "mesh.h"
#include "profile_file.h"
#include "rules_check.h"
#include "surface.h"

struct TRunFacts {
    std::string Name;
    std::string Version;  // "" when the module carries none
    TProfileFileStatus SettingsStatus = TProfileFileStatus::NotFound;
    TSurface Surface;
    std::vector<TQuad> Drawn;  // the quads the OBJ and the picture carry: those with area, or all of them
    std::size_t Quads = 0;     // (R - 1) x (C - 1), or 0
    std::size_t Faces = 0;     // quads with area
    TBounds Bounds;
    TRulesCheck Rules;  // the loaded module against gridhost's own copy of its rules
    bool Explained = false;
    TExplanation Explanation;
    TChildLayers Sandbox;  // what held the module's process (Linux)
};
