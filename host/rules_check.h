// Whose explanation it is: gridhost carries its own copy of the module's
// rules (it links the module's settings and scene code), and the explanation
// follows that copy. Running the copy on the same settings file and host grid
// and comparing its grid with the loaded module's tells whether the
// explanation is the loaded module's too: an older or foreign module gives
// another grid.
#pragma once

#include <cstdint>
#include <string>

#include "surface.h"

// Where the loaded module's grid and gridhost's own rules part first: in
// Kind, in RowCount or ColCount, or at one coordinate of one point.
enum class TRulesPart : uint8_t { None, Kind, Rows, Cols, Point };

struct TRulesCheck {
    TRulesPart FirstDifference = TRulesPart::None;
    // For Point: the point and the axis (0 x, 1 y, 2 z); for every part the
    // module's value and that of gridhost's rules (Kind, R or C, or the
    // coordinate).
    int32_t Row = -1;
    int32_t Col = -1;
    int Axis = -1;
    double Module = 0;
    double Own = 0;
};

// Runs gridhost's copy of the rules as the module's run does (the settings
// of the file at `settingsPath`, NUL-terminated UTF-16, on a record of
// hostRows x hostCols) and compares the result with `module`, point by point
// and bit for bit, in row order. May throw std::bad_alloc.
TRulesCheck CheckOwnRules(const TSurface& module, const std::u16string& settingsPath, int32_t hostRows,
                          int32_t hostCols);

// "row 3, column 17, y: the module wrote 0.25, gridhost's rules give 0.5";
// "" when nothing differs.
std::string RulesDifferenceText(const TRulesCheck& check);

// "x", "y" or "z".
const char* AxisName(int axis);
