// Parameter tables: every parameter of a sheet written once, with its name,
// meaning, unit, cell, kind, example value and the checks on its value. The
// module's reader, `check`, `template` and the documentation all come from
// the table.
//
// A SheetTable is what anyone outside the module may know of a sheet; a
// ParamTable<P> adds the binding of each cell to a field of the module's
// parameter record P, so that Read() fills the record.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quenzary/check.h"
#include "quenzary/sheet.h"

namespace quenzary {

// One check on the value of one parameter: when `applies` holds for the
// value read, the parameter's cell is reported with `message`; `refuses`
// makes it a refusal, otherwise it is a warning.
struct ValueRule {
  bool refuses;
  bool (*applies)(double value);
  const char* message;
};
inline ValueRule Refuse(bool (*applies)(double), const char* message) { return {true, applies, message}; }
inline ValueRule Warn(bool (*applies)(double), const char* message) { return {false, applies, message}; }
inline bool IsZero(double v) { return v == 0; }
inline bool IsNegative(double v) { return v < 0; }

// One parameter cell. In a row group the row is relative to the group's
// first row.
struct ParamInfo {
  const char* name;     // as `template` prints it and the command line names it: "Kp"
  const char* meaning;  // "position gain"
  const char* unit;     // "A/mm"; "-" for a pure number, "L" for the sheet's length unit
  int row;
  int column;
  CellKind kind;
  const char* example;  // the value a template holds
  std::vector<ValueRule> rules;
};

// Rows that repeat a record (mask openings, rectangles, surfaces, rays):
// record k stands in row firstRow + k. Each problem names the cell as
// `label` makes it of the column name and k.
struct RowGroup {
  const char* title;  // the group's heading row of a template: "rectangles"
  int firstRow;
  std::vector<ParamInfo> columns;
  // Example records: column 0 (a free label) first, then the cells of the columns.
  std::vector<std::vector<std::string>> examples;
  std::string (*label)(const char* column, int k);
  const char* count;  // the parameter whose value gives the number of records, for the documentation
};

// Problem labels of row groups: "ξ1 of opening 3" style is written by the
// module; these two are common.
std::string PlainLabel(const char* column, int k);    // "a_re"
std::string IndexedLabel(const char* column, int k);  // "X(0)"

// The module-independent description of one parameter sheet.
class SheetTable {
 public:
  SheetTable(std::string file, std::string title, SheetGeometry geometry, std::vector<ParamInfo> params,
             std::vector<RowGroup> groups = {});
  virtual ~SheetTable() = default;

  const std::string& file() const { return file_; }    // its name in the fixed directory: "IN_FM.txt"
  const std::string& title() const { return title_; }  // row 0 of a template
  const SheetGeometry& geometry() const { return geometry_; }
  const std::vector<ParamInfo>& params() const { return params_; }
  const std::vector<RowGroup>& groups() const { return groups_; }

  // The parameter named `name` (as `template` prints it) or standing in the
  // cell `name` ("C9"); null when there is none.
  const ParamInfo* Find(std::string_view name) const;
  // The value of the parameter `name` in `grid`, converted as its kind is
  // (CellInt, CellReal); throws std::logic_error for a name the table lacks.
  double Value(const SheetGrid& grid, std::string_view name) const;

  // Every problem of the sheet: cells that are missing or hold no number,
  // fields beyond the geometry, the rules of every parameter, then the
  // module's own checks (Extra).
  std::vector<SheetProblem> Check(const SheetGrid& grid) const;

  // A sheet a spreadsheet opens: the title in row 0, each parameter's name
  // and "meaning (unit)" in columns A and B beside its value, each group
  // under its heading row with its example records. CR LF line ends.
  std::string Template() const;
  // The same layout with `values` (one text per parameter, in the order of
  // params()) in the value cells and, under each group's heading row, the
  // records of `records` (one list per group, in the order of groups(); a
  // record as RowGroup::examples holds one). Template() is this with the
  // example values and records.
  std::string Sheet(const std::vector<std::string>& values,
                    const std::vector<std::vector<std::vector<std::string>>>& records) const;
  // The parameters as Markdown tables, for the documentation.
  std::string Markdown() const;

  // Number checks of the cells of records 0 .. count - 1 of `group`.
  void CheckGroupCells(const SheetGrid& grid, const RowGroup& group, int count,
                       std::vector<SheetProblem>& problems) const;

 protected:
  // Checks that involve more than one cell, or depend on other values.
  virtual void Extra(const SheetGrid&, std::vector<SheetProblem>&) const {}

 private:
  std::string file_;
  std::string title_;
  SheetGeometry geometry_;
  std::vector<ParamInfo> params_;
  std::vector<RowGroup> groups_;
};

// Runs the rules of `info` on the value of its cell, the row shifted by `rowOffset`.
void ApplyRules(const ParamInfo& info, const SheetGrid& grid, int rowOffset, const std::string& name,
                std::vector<SheetProblem>& problems);

// A value as a sheet cell holds it: a whole number in decimal, a real
// number with the 17 significant digits that read back as the same double.
std::string CellText(double value, CellKind kind);

// A cell bound to a field of the record R.
template <class R>
using Member = std::variant<int R::*, double R::*>;

template <class R>
struct Binding {
  Binding(const char* name, const char* meaning, const char* unit, Member<R> member, int row, int column,
          const char* example, std::vector<ValueRule> rules = std::vector<ValueRule>())
      : name(name), meaning(meaning), unit(unit), member(member), row(row), column(column), example(example),
        rules(std::move(rules)) {}

  const char* name;
  const char* meaning;
  const char* unit;
  Member<R> member;
  int row;
  int column;
  const char* example;
  std::vector<ValueRule> rules;
};

// What another sheet says differently of a shared cell: its meaning and
// its example value (null keeps the shared one).
struct Restatement {
  const char* name;
  const char* meaning;
  const char* example;
};

// The same bindings for a record that derives from R, restated where the
// derived record's sheet says it differently.
template <class Derived, class R>
std::vector<Binding<Derived>> Rebind(const std::vector<Binding<R>>& bindings,
                                     const std::vector<Restatement>& restated = {}) {
  std::vector<Binding<Derived>> out;
  for (const Binding<R>& b : bindings) {
    Member<Derived> m = std::visit([](auto p) -> Member<Derived> { return p; }, b.member);
    out.push_back({b.name, b.meaning, b.unit, m, b.row, b.column, b.example, b.rules});
    for (const Restatement& r : restated) {
      if (std::string_view(r.name) != b.name) continue;
      if (r.meaning) out.back().meaning = r.meaning;
      if (r.example) out.back().example = r.example;
    }
  }
  return out;
}

// The cells of a record R: Read() converts each into its field as CellInt
// and CellReal convert.
template <class R>
class Fields {
 public:
  Fields(const std::vector<Binding<R>>& bindings) {  // NOLINT: a table is written as its bindings
    for (const Binding<R>& b : bindings) {
      infos_.push_back({b.name, b.meaning, b.unit, b.row, b.column,
                        std::holds_alternative<int R::*>(b.member) ? CellKind::kInt : CellKind::kReal, b.example,
                        b.rules});
      members_.push_back(b.member);
    }
  }

  const std::vector<ParamInfo>& infos() const { return infos_; }

  // The record from the grid; with a row offset, from the rows that many below.
  R Read(const SheetGrid& grid, int rowOffset = 0) const {
    R r{};
    ReadInto(grid, r, rowOffset);
    return r;
  }
  void ReadInto(const SheetGrid& grid, R& r, int rowOffset = 0) const {
    for (std::size_t i = 0; i < members_.size(); ++i) {
      const int row = infos_[i].row + rowOffset, column = infos_[i].column;
      if (const auto* m = std::get_if<int R::*>(&members_[i]))
        r.**m = CellInt(grid, row, column);
      else
        r.*std::get<double R::*>(members_[i]) = CellReal(grid, row, column);
    }
  }

  // The texts of the cells of `r`, in the order of infos(): what Read()
  // turns back into `r`.
  std::vector<std::string> Texts(const R& r) const {
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < members_.size(); ++i) {
      if (const auto* m = std::get_if<int R::*>(&members_[i]))
        texts.push_back(CellText(r.**m, CellKind::kInt));
      else
        texts.push_back(CellText(r.*std::get<double R::*>(members_[i]), CellKind::kReal));
    }
    return texts;
  }

  // The cell bound to `member`.
  template <class T>
  const ParamInfo& Info(T R::*member) const {
    for (std::size_t i = 0; i < members_.size(); ++i)
      if (const auto* m = std::get_if<T R::*>(&members_[i]); m && *m == member) return infos_[i];
    throw std::logic_error("parameter table: a field without a cell");
  }

 private:
  std::vector<ParamInfo> infos_;
  std::vector<Member<R>> members_;
};

// A sheet whose scalar cells fill the record P. `extra` adds the module's
// own checks, which see the record as Read() gives it.
template <class P>
class ParamTable : public SheetTable {
 public:
  using ExtraCheck = std::function<void(const ParamTable&, const SheetGrid&, const P&, std::vector<SheetProblem>&)>;

  ParamTable(std::string file, std::string title, SheetGeometry geometry, Fields<P> fields,
             std::vector<RowGroup> groups = {}, ExtraCheck extra = {})
      : SheetTable(std::move(file), std::move(title), geometry, fields.infos(), std::move(groups)),
        fields_(std::move(fields)),
        extra_(std::move(extra)) {}

  P Read(const SheetGrid& grid) const { return fields_.Read(grid); }
  // The sheet that Read() turns back into `p`, laid out as Template() lays
  // it out; `records` fill the row groups (see Sheet).
  std::string Write(const P& p, const std::vector<std::vector<std::vector<std::string>>>& records = {}) const {
    return Sheet(fields_.Texts(p), records);
  }
  const Fields<P>& fields() const { return fields_; }

  // A problem at the cell of `member`, named by its parameter.
  template <class T>
  SheetProblem Problem(T P::*member, std::string message, bool refuses) const {
    const ParamInfo& info = fields_.Info(member);
    return {info.row, info.column, info.name, std::move(message), refuses};
  }

 protected:
  void Extra(const SheetGrid& grid, std::vector<SheetProblem>& problems) const override {
    if (extra_) extra_(*this, grid, Read(grid), problems);
  }

 private:
  Fields<P> fields_;
  ExtraCheck extra_;
};

}  // namespace quenzary
