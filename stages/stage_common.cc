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
  const DirectDriveParams p = ReadDirectDriveParams(grid);
  if (p.P == 0)
    problems.push_back({14, 2, "P", "print interval is 0; it must be a whole number of steps other than 0", true});
  const struct {
    int row;
    double value;
    const char* name;
    const char* what;
  } divisors[] = {{4, p.r, "r", "encoder resolution"}, {5, p.m, "m", "mass"}, {12, p.h, "h", "time step"}};
  for (const auto& d : divisors)
    if (d.value == 0)
      problems.push_back({d.row, 2, d.name, std::string(d.what) + " is 0: the results will not be finite", false});
  if (p.N < 0) problems.push_back({13, 2, "N", "negative step count: only the initial state is written", false});
}

}  // namespace quenzary::stages
