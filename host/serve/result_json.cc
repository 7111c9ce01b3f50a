#include "result_json.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "quenzary/result_reader.h"
#include "quenzary/sjis.h"
#include "quenzary/utf8.h"

namespace quenzary::serve {

namespace {

json Number(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

std::string Utf8(std::string_view bytes) { return IsUtf8(bytes) ? std::string(bytes) : SjisToUtf8(bytes); }

// Whether a field holds a number as the sheets write them (%f, %E, nan,
// inf): what tells lines of numbers from lines of titles. A number that is
// not-a-number is one too; FieldNumber cannot tell it from text.
bool NumberField(std::string_view f) {
  while (!f.empty() && f.front() == ' ') f.remove_prefix(1);
  if (!f.empty() && (f.front() == '-' || f.front() == '+')) f.remove_prefix(1);
  if (f.empty()) return false;
  const char c = f.front();
  if ((c >= '0' && c <= '9') || c == '.') return true;
  auto starts = [&](const char* word) {
    for (std::size_t i = 0; word[i]; ++i)
      if (i >= f.size() || (f[i] | 0x20) != word[i]) return false;
    return true;
  };
  return starts("nan") || starts("inf");
}

// "時間(s)" -> name "時間", unit "s"; a title without a unit in parentheses keeps it whole.
void SplitUnit(const std::string& title, json& column) {
  const std::size_t open = title.rfind('('), close = title.rfind(')');
  // "X(i)": the index of the rows, not a unit; the name is "X".
  const bool index = close == open + 2 && std::string_view("ijkn").find(title[open + 1]) != std::string_view::npos;
  if (open != std::string::npos && close == title.size() - 1 && open > 0) {
    column["name"] = title.substr(0, open);
    column["unit"] = index ? "" : title.substr(open + 1, close - open - 1);
  } else {
    column["name"] = title;
    column["unit"] = "";
  }
}

class BlockBuilder {
 public:
  // `values`: keep the numbers; without, only the blocks' kinds, titles and columns.
  BlockBuilder(json& blocks, bool values) : blocks_(blocks), values_(values) {}

  // A line is an axis line (its first field empty, its second a number), a
  // line of numbers (its first field a number) or text; the rest of a line
  // is read only when its numbers are kept.
  void Line(const std::string& line) {
    std::string_view text(line);
    while (!text.empty() && text.back() == '\t') text.remove_suffix(1);
    if (text.empty()) return;
    const std::size_t tab = text.find('\t');
    const std::string_view first = text.substr(0, tab);
    const std::string_view second =
        tab == std::string_view::npos ? std::string_view() : text.substr(tab + 1, text.find('\t', tab + 1) - tab - 1);
    if (first.empty() && NumberField(second)) {
      Close();
      block_ = {{"title", title_}, {"kind", "image"}, {"x", json::array()}, {"y", json::array()},
                {"z", json::array()}};
      if (values_) {
        const std::vector<std::string_view> fields = SplitTabs(text);
        for (std::size_t i = 1; i < fields.size(); ++i) block_["x"].push_back(Number(FieldNumber(fields[i])));
      }
      title_.clear();
      return;
    }
    if (NumberField(first)) {
      if (block_.is_null()) StartTable({});
      if (!values_ && block_["kind"] == "image") return;
      const std::vector<std::string_view> fields =
          values_ ? SplitTabs(text) : std::vector<std::string_view>(std::count(text.begin(), text.end(), '\t') + 1);
      if (block_["kind"] == "image") {
        json row = json::array();
        for (std::size_t i = 1; i < fields.size(); ++i) row.push_back(Number(FieldNumber(fields[i])));
        block_["y"].push_back(Number(FieldNumber(fields[0])));
        block_["z"].push_back(row);
        return;
      }
      json& columns = block_["columns"];
      while (columns.size() < fields.size()) {
        json c = {{"name", "column " + std::to_string(columns.size() + 1)}, {"unit", ""}, {"values", json::array()}};
        // A column that appears late is padded so that rows stay aligned.
        for (std::size_t r = 0; values_ && r < rows_; ++r) c["values"].push_back(nullptr);
        columns.push_back(c);
      }
      if (values_)
        for (std::size_t i = 0; i < columns.size(); ++i)
          columns[i]["values"].push_back(i < fields.size() ? Number(FieldNumber(fields[i])) : json(nullptr));
      ++rows_;
      return;
    }
    const std::vector<std::string_view> fields = SplitTabs(text);
    // Text: titles of the table that follows when it has several fields, a heading otherwise.
    Close();
    if (fields.size() > 1) {
      StartTable(fields);
    } else {
      title_ = Utf8(fields[0]);
    }
  }

  void Close() {
    if (!block_.is_null()) blocks_.push_back(std::move(block_));
    block_ = nullptr;
    rows_ = 0;
  }

 private:
  void StartTable(const std::vector<std::string_view>& titles) {
    block_ = {{"title", title_}, {"kind", "table"}, {"columns", json::array()}};
    for (std::string_view t : titles) {
      json c = {{"values", json::array()}};
      SplitUnit(Utf8(t), c);
      block_["columns"].push_back(c);
    }
    title_.clear();
  }

  json& blocks_;
  bool values_;
  json block_ = nullptr;
  std::string title_;
  std::size_t rows_ = 0;
};

json Blocks(const std::filesystem::path& sheet, bool values) {
  json blocks = json::array();
  ResultReader reader(sheet);
  BlockBuilder builder(blocks, values);
  std::string line;
  while (reader.ok() && reader.Next(line)) builder.Line(line);
  builder.Close();
  return blocks;
}

}  // namespace

json ResultSheetJson(const std::filesystem::path& sheet) {
  const json blocks = Blocks(sheet, true);
  json result = {{"blocks", blocks}, {"columns", json::array()}, {"image", nullptr}};
  for (const json& b : blocks) {
    if (b["kind"] == "table" && result["columns"].empty()) result["columns"] = b["columns"];
    if (b["kind"] == "image" && result["image"].is_null()) result["image"] = b;
  }
  return result;
}

json PlotsOf(const std::filesystem::path& dir, const std::vector<std::string>& files) {
  json plots = json::array();
  for (const std::string& file : files) {
    const json blocks = Blocks(dir / file, false);
    for (std::size_t index = 0; index < blocks.size(); ++index) {
      const json& b = blocks[index];
      json p = {{"file", file}, {"block", index}, {"title", b["title"].get<std::string>().empty() ? file : b["title"].get<std::string>()}};
      if (b["kind"] == "image") {
        p["kind"] = "heatmap";
      } else {
        json names = json::array();
        for (const json& c : b["columns"]) names.push_back(c["name"]);
        if (names.empty()) continue;
        // Numbered points with X and Y (a spot diagram): a scatter on equal axes.
        const bool points = names[0] == "No" && std::find(names.begin(), names.end(), "X") != names.end() &&
                            std::find(names.begin(), names.end(), "Y") != names.end();
        if (points) {
          p["kind"] = "scatter";
          p["x"] = "X";
          p["y"] = {"Y"};
          p["equalAxes"] = true;
        } else {
          p["kind"] = "lines";
          p["x"] = names[0];
          names.erase(names.begin());
          p["y"] = names;
        }
      }
      plots.push_back(p);
    }
  }
  return plots;
}

}  // namespace quenzary::serve
