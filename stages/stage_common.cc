#include "stage_common.h"

namespace quenzary::stages {

const std::vector<CellSpec>& DirectDriveCells() {
  static const std::vector<CellSpec> cells = {
      {1, 2, "S", "count offset switch (0 off)", "-", CellKind::kInt},
      {2, 2, "D", "count offset width", "counts", CellKind::kReal},
      {3, 2, "Kt", "thrust constant (force per ampere)", "mN/A", CellKind::kReal},
      {4, 2, "r", "encoder resolution", "mm/count", CellKind::kReal},
      {5, 2, "m", "moving mass", "kg", CellKind::kReal},
      {6, 2, "F", "Coulomb friction force", "mN", CellKind::kReal},
      {7, 2, "Kp", "position gain", "A/mm", CellKind::kReal},
      {8, 2, "Kv", "velocity gain", "A/(mm/s)", CellKind::kReal},
      {9, 2, "I0", "current offset", "A", CellKind::kReal},
      {10, 2, "x0", "initial displacement", "mm", CellKind::kReal},
      {11, 2, "v0", "initial velocity", "mm/s", CellKind::kReal},
      {12, 2, "h", "time step", "s", CellKind::kReal},
      {13, 2, "N", "number of time steps", "steps", CellKind::kInt},
      {14, 2, "P", "print interval", "steps", CellKind::kInt},
  };
  return cells;
}

DirectDriveParams ReadDirectDriveParams(const SheetGrid& grid) {
  DirectDriveParams p;
  p.S = CellInt(grid, 1, 2);
  p.D = CellReal(grid, 2, 2);
  p.Kt = CellReal(grid, 3, 2);
  p.r = CellReal(grid, 4, 2);
  p.m = CellReal(grid, 5, 2);
  p.F = CellReal(grid, 6, 2);
  p.Kp = CellReal(grid, 7, 2);
  p.Kv = CellReal(grid, 8, 2);
  p.I0 = CellReal(grid, 9, 2);
  p.x0 = CellReal(grid, 10, 2);
  p.v0 = CellReal(grid, 11, 2);
  p.h = CellReal(grid, 12, 2);
  p.N = CellInt(grid, 13, 2);
  p.P = CellInt(grid, 14, 2);
  return p;
}

void CheckDirectDrive(const SheetGrid& grid, std::vector<SheetProblem>& problems) {
  CheckCells(grid, DirectDriveCells(), problems);
  CheckDirectDriveValues(ReadDirectDriveParams(grid), problems);
}

void CheckDirectDriveValues(const DirectDriveParams& p, std::vector<SheetProblem>& problems) {
  RefuseZeroPrintInterval(14, p.P, problems);
  WarnZeroDivisor(4, "r", "encoder resolution", p.r, problems);
  WarnZeroDivisor(5, "m", "mass", p.m, problems);
  WarnZeroDivisor(12, "h", "time step", p.h, problems);
  WarnNegativeSteps(13, p.N, problems);
}

void RefuseZeroPrintInterval(int row, int P, std::vector<SheetProblem>& problems) {
  if (P == 0)
    problems.push_back({row, 2, "P", "print interval is 0; it must be a whole number of steps other than 0", true});
}

void WarnZeroDivisor(int row, const char* name, const char* what, double value,
                     std::vector<SheetProblem>& problems) {
  if (value == 0)
    problems.push_back({row, 2, name, std::string(what) + " is 0: the results will not be finite", false});
}

void WarnNegativeSteps(int row, int N, std::vector<SheetProblem>& problems) {
  if (N < 0) problems.push_back({row, 2, "N", "negative step count: only the initial state is written", false});
}

}  // namespace quenzary::stages
