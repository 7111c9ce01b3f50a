// quenzary csv SHEET
#include <fstream>
#include <iostream>
#include <memory>

#include "commands.h"
#include "options.h"
#include "csv.h"
#include "quenzary/entry.h"
#include "quenzary/platform_io.h"
#include "quenzary/utf8.h"

namespace quenzary::commands {

namespace {

struct CsvOptions {
  std::string sheet;
  std::string out;
};

int Csv(const CsvOptions& o) {
  const std::string& sheet = o.sheet;
  try {
    OpenRegularFile(sheet, "the result sheet");  // a FIFO or a directory is refused at once
  } catch (const RunError& e) {
    std::cerr << EscapeControls(e.what()) << "\n";
    return 1;
  }
  if (const std::string why = NotAResultSheet(sheet); !why.empty()) {
    std::cerr << EscapeControls(sheet) << ": not a result sheet: " << why << "\n";
    return 1;
  }
  if (o.out.empty()) {
    if (!WriteCsv(sheet, std::cout)) {
      std::cerr << sheet << ": cannot open the result sheet\n";
      return 1;
    }
    return std::cout.good() ? 0 : 1;
  }
  std::ofstream out(o.out, std::ios::binary);
  if (!WriteCsv(sheet, out)) {
    std::cerr << sheet << ": cannot open the result sheet\n";
    return 1;
  }
  out.close();
  if (!out) {
    std::cerr << o.out << ": cannot write the CSV file\n";
    return 1;
  }
  return 0;
}

}  // namespace

void AddCsvCommand(CLI::App& app, int& status) {
  const Command<CsvOptions> c =
      AddCommand<CsvOptions>(app, "csv", "Prints the result sheet SHEET as UTF-8 CSV (RFC 4180).", status, Csv);
  c.app->add_option("sheet", c.options->sheet, "a result sheet")->required();
  c.app->add_option("-o", c.options->out, "write the CSV into this file");
}

}  // namespace quenzary::commands
