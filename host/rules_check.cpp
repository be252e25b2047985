/*
 * Rebuilds the module's grid with gridhost's own settings and scene code on a record sized as the
 * host gives it, and reports the first place where the loaded module's surface parts from it.
 * CheckOwnRules compares Kind, then RowCount, then ColCount, then each point's coordinates in row
 * order, and returns at the first difference; RulesDifferenceText turns that result into one line.
 */
#include "rules_check.h"

#include <cstring>
#include <memory>

#include "runner.h"
#include "scene.h"
#include "settings.h"
#include "text.h"

namespace {

// Compares bits, not values: 0.0 and -0.0 differ here, and a NaN matches a NaN with the same bits,
// where == would call the zeros equal and never match a NaN.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TRulesCheck Differs(TRulesPart part, double module, double own) {
    TRulesCheck check;
    check.FirstDifference = part;
    check.Module = module;
    check.Own = own;
    return check;
}

}  // namespace

const char* AxisName(int axis) { return axis == 0 ? "x" : axis == 1 ? "y" : "z"; }

TRulesCheck CheckOwnRules(const TSurface& module, const std::u16string& settingsPath, int32_t hostRows,
                          int32_t hostCols) {
    // A record as the host gives the module: room for AllocatedRows rows,
    // RowCount and ColCount set, every other byte zero. The rules write only
    // the points they declare, and only those are compared.
    const std::size_t rows = static_cast<std::size_t>(AllocatedRows(hostRows));
    // Rounds up to whole doubles so the storage covers every byte of the record and is aligned for
    // doubles: a record of 20 bytes takes 3 words.
    const std::size_t words = (GridRecordBytes(rows) + sizeof(double) - 1) / sizeof(double);
    const std::unique_ptr<double[]> storage(new double[words]());
    TPointGrid* grid = reinterpret_cast<TPointGrid*>(storage.get());
    grid->RowCount = hostRows;
    grid->ColCount = hostCols;
    BuildScene(grid, LoadSettings(settingsPath.c_str()));

    // The counts are compared before the points, so the loops below, which run over the module's R
    // and C, stay within what BuildScene declared.
    if (grid->Kind != module.Kind) return Differs(TRulesPart::Kind, module.Kind, grid->Kind);
    if (grid->RowCount != module.Rows) return Differs(TRulesPart::Rows, module.Rows, grid->RowCount);
    if (grid->ColCount != module.Cols) return Differs(TRulesPart::Cols, module.Cols, grid->ColCount);
    for (int32_t r = 0; r < module.Rows; ++r) {
        for (int32_t c = 0; c < module.Cols; ++c) {
            const TGridPoint& m = PointAt(module, r, c);
            const TGridPoint& o = GridPointAt(grid, r, c);
            const double mine[3] = {m.x, m.y, m.z};
            const double own[3] = {o.x, o.y, o.z};
            for (int axis = 0; axis < 3; ++axis) {
                if (SameBits(mine[axis], own[axis])) continue;
                TRulesCheck check = Differs(TRulesPart::Point, mine[axis], own[axis]);
                check.Row = r;
                check.Col = c;
                check.Axis = axis;
                return check;
            }
        }
    }
    // Returns FirstDifference None: every coordinate matched.
    return {};
}

std::string RulesDifferenceText(const TRulesCheck& check) {
    const auto values = [](const std::string& module, const std::string& own) {
        return ": the module wrote " + module + ", gridhost's rules give " + own;
    };
    // The cast drops any fraction, so a Kind of 2.9 would read "2".
    const auto whole = [](double v) { return std::to_string(static_cast<int64_t>(v)); };
    switch (check.FirstDifference) {
        case TRulesPart::None:
            return "";
        case TRulesPart::Kind:
            return "Kind" + values(whole(check.Module), whole(check.Own));
        case TRulesPart::Rows:
            return "RowCount" + values(whole(check.Module), whole(check.Own));
        case TRulesPart::Cols:
            return "ColCount" + values(whole(check.Module), whole(check.Own));
        case TRulesPart::Point:
            break;
    }
    return "row " + std::to_string(check.Row) + ", column " + std::to_string(check.Col) + ", " +
           AxisName(check.Axis) + values(FormatDouble(check.Module), FormatDouble(check.Own));
}
