// Mode 1: the path of the central ray and the spot diagram of a ray grid
// for every wavelength.
#include "lensdesign.h"

#include "quenzary/entry.h"

namespace quenzary::lens {

const HeaderText kPathTitle = {"\x94g\x92\xb7%d\x81i\x92\x86\x90S\x8c\xf5\x91\xa9\x82\xcc\x8bO\x90\xd5\x81j\n",
                               "波長%d（中心光束の軌跡）\n"};
const HeaderText kSpotTitle = {
    "\n\x94g\x92\xb7%d\x81i\x83X\x83|\x83" "b\x83g\x83_\x83" "C\x83" "A\x83O\x83\x89\x83\x80\x81j\n",
    "\n波長%d（スポットダイアグラム）\n"};

int LensDesign::Run(int mode, const std::string& sheetPath, const std::string& raySheetPath,
                    const std::string& resultPath) {
  const SheetGrid grid = ReadSheet(sheetPath, kLensSheet);
  if (mode >= 1 && mode <= 3) RefuseOnProblems(sheetPath, CheckLensSheet(grid, mode));
  ReadLensSheet(grid, lens);
  analysis.Forget();  // rays of an earlier lens
  switch (mode) {
    case 1:
      return RunSpotDiagram(resultPath);
    case 2:
      return RunOptimisation(Parameter::kCurvature, raySheetPath, resultPath);
    case 3:
      return RunOptimisation(Parameter::kSpacing, raySheetPath, resultPath);
    default:
      return 0;  // only reads the sheet; no result sheet is opened
  }
}

void LensDesign::WriteTraceTable(ResultSheet& sheet) const {
  sheet.Write(kTraceTableHeader);
  for (int i = 0; i <= lens.surfaceCount; ++i)
    sheet.Printf("%d\t%f\t%f\t%f\t%f\t%f\t%f\n", i, lens.curvature[i], ray.Z[i], ray.X[i], ray.U[i], ray.Y[i],
                 ray.V[i]);
}

int LensDesign::RunSpotDiagram(const std::string& resultPath) {
  ResultSheet sheet(resultPath);
  ComputeVertexPositions(lens);
  ray.Z[0] = 0;
  const int n = lens.surfaceCount;
  if (recordRays) analysis.BeginRecording(lens);  // the analyses reuse the rays
  for (int w = 1; w <= lens.wavelengthCount; ++w) {
    sheet.Printf(kPathTitle.sjis.data(), w);
    SelectWavelength(lens, w);
    ray.U[0] = lens.startU[0];
    ray.V[0] = lens.startV[0];
    ray.X[0] = lens.startX[0];
    ray.Y[0] = lens.startY[0];
    TraceRay(lens, ray);
    WriteTraceTable(sheet);

    sheet.Printf(kSpotTitle.sjis.data(), w);
    sheet.Write(kSpotTableHeader);
    long spot = 0;
    TraceGrid(lens, ray, [&](const RayPath& r) {
      ++spot;
      analysis.Record(w, r, n);
      sheet.Printf("%ld\t%10.6f\t%10.6f\t%10.6f\t%10.6f\n", spot, r.U[n], r.V[n], r.X[n], r.Y[n]);
    });
    sheet.Write("\n\n\n");
  }
  analysis.EndRecording();
  return sheet.Close();
}

}  // namespace quenzary::lens
