// Step 4 of the run: one result sheet of an N × N matrix.
#include "projection.h"

namespace quenzary::projection {

const HeaderText kIntensityTitle = {
    "\x93\x8a\x89" "e\x91\x9c\x8c\xf5\x8b\xad\x93x\x95\xaa\x95zII[i][j]\n\t",
    "投影像光強度分布II[i][j]\n\t"};
const HeaderText kSpectrumRealTitle = {
    "\x83t\x81[\x83\x8a\x83G\x95\xcf\x8a\xb7\x8c\xe3\x83" "f\x81[\x83^\x8e\xc0\x90\x94\x95\x94" "Fr[i][j]\n\t",
    "フーリエ変換後データ実数部Fr[i][j]\n\t"};
const HeaderText kSpectrumImagTitle = {
    "\x83t\x81[\x83\x8a\x83G\x95\xcf\x8a\xb7\x8c\xe3\x83" "f\x81[\x83^\x8b\x95\x90\x94\x95\x94" "Fi[i][j]\n\t",
    "フーリエ変換後データ虚数部Fi[i][j]\n\t"};

int Projection::WriteMatrixSheet(const std::string& path, const Matrix& V, const HeaderText& title,
                                 bool spectrum, Method) {
  const int N = p_.N;
  const int h = N / 2;
  auto label = [&](int k) {
    return spectrum ? (k - h) * p_.lambda / (p_.N * p_.delta)  // direction sine
                    : (k - h) * p_.delta;                      // position
  };
  ResultSheet sheet(path);
  sheet.Write(title);
  for (int k = 0; k < N; ++k) sheet.Printf("%f\t", label(k));
  sheet.Write("\n");
  for (int j = 0; j < N; ++j) {
    sheet.Printf("%f\t", label(j));
    for (int i = 0; i < N; ++i) sheet.Printf("%f\t", V[i][j]);
    sheet.Write("\n");
  }
  sheet.Write("\n");
  return sheet.Close();
}

}  // namespace quenzary::projection
