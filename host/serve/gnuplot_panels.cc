#include "gnuplot_panels.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

#include "quenzary/sjis.h"
#include "quenzary/utf8.h"

namespace quenzary::serve {

namespace {

namespace fs = std::filesystem;

using Rows = std::vector<std::vector<std::string>>;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::string Utf8(std::string_view bytes) { return IsUtf8(bytes) ? std::string(bytes) : SjisToUtf8(bytes); }

// The fields of a data line: tab-separated when it has a tab (the scripts
// set the separator to a tab), else separated by blanks.
std::vector<std::string> Fields(std::string_view line) {
  std::vector<std::string> fields;
  if (line.find('\t') != std::string_view::npos) {
    for (std::size_t start = 0;;) {
      const std::size_t tab = line.find('\t', start);
      fields.emplace_back(Trim(line.substr(start, tab - start)));
      if (tab == std::string_view::npos) break;
      start = tab + 1;
    }
  } else {
    std::istringstream in{std::string(line)};
    for (std::string f; in >> f;) fields.push_back(f);
  }
  return fields;
}

// A whole field as a number; null for text, an empty field, nan or inf.
json Number(const std::string& field) {
  if (field.empty()) return nullptr;
  char* end = nullptr;
  const double v = std::strtod(field.c_str(), &end);
  if (end != field.c_str() + field.size() || !std::isfinite(v)) return nullptr;
  return v;
}

// Splits at `sep` outside quotes, parentheses and brackets.
std::vector<std::string> SplitTop(std::string_view s, char sep) {
  std::vector<std::string> parts;
  int depth = 0;
  char quote = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (quote) {
      if (c == '\\' && quote == '"') ++i;
      else if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '(' || c == '[') {
      ++depth;
    } else if ((c == ')' || c == ']') && depth > 0) {
      --depth;
    } else if (c == sep && depth == 0) {
      parts.emplace_back(Trim(s.substr(start, i - start)));
      start = i + 1;
    }
  }
  parts.emplace_back(Trim(s.substr(start)));
  return parts;
}

// Blank-separated words, a quoted string or a parenthesised group each one
// word with what touches it ("a"."b" is one word).
std::vector<std::string> Words(std::string_view s) {
  std::vector<std::string> words;
  for (std::string& w : SplitTop(s, ' '))
    if (!w.empty()) words.push_back(std::move(w));
  return words;
}

// A string expression of quoted strings joined by '.': "a"."\n"."b".
// Line breaks become `newline`. Nothing for anything else.
std::optional<std::string> StringOf(std::string_view expr, const char* newline = "<br>") {
  std::string text;
  std::string_view s = Trim(expr);
  if (s.empty()) return std::nullopt;
  while (!s.empty()) {
    const char quote = s.front();
    if (quote != '"' && quote != '\'') return std::nullopt;
    std::size_t i = 1;
    for (; i < s.size() && s[i] != quote; ++i) {
      if (quote == '"' && s[i] == '\\' && i + 1 < s.size()) {
        ++i;
        if (s[i] == 'n') text += newline;
        else if (s[i] == 't') text += ' ';
        else text += s[i];
      } else {
        text += s[i];
      }
    }
    if (i >= s.size()) return std::nullopt;
    s = Trim(s.substr(i + 1));
    if (s.empty()) break;
    if (s.front() != '.') return std::nullopt;
    s = Trim(s.substr(1));
  }
  return Utf8(text);
}

// "[a:b]" as [a, b], each a number or null for '*' or an expression.
json RangeOf(std::string_view text) {
  text = Trim(text);
  if (text.size() < 3 || text.front() != '[' || text.back() != ']') return nullptr;
  const std::vector<std::string> ends = SplitTop(text.substr(1, text.size() - 2), ':');
  if (ends.size() != 2) return nullptr;
  json range = {Number(ends[0]), Number(ends[1])};
  return range[0].is_null() && range[1].is_null() ? json(nullptr) : range;
}

// A position of an arrow's end or a label: "X, graph Y", "graph X, graph Y"
// or "X,Y" at the start of `text`, each coordinate on the axes ("first")
// or a share of the graph ("graph"). Nothing for another system or an
// expression the reader does not evaluate.
std::optional<json> PositionOf(std::string_view text) {
  const std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  json position = json::object();
  const std::pair<std::string_view, const char*> parts[] = {{text.substr(0, comma), "x"},
                                                            {text.substr(comma + 1), "y"}};
  for (const auto& [part, axis] : parts) {
    const std::vector<std::string> w = Words(part);
    if (w.empty()) return std::nullopt;
    const bool named = w[0] == "first" || w[0] == "graph";
    if (!named && std::isalpha(static_cast<unsigned char>(w[0][0]))) return std::nullopt;  // screen, character, ...
    const json value = named && w.size() > 1 ? Number(w[1]) : named ? json(nullptr) : Number(w[0]);
    if (!value.is_number()) return std::nullopt;
    position[axis] = value;
    position[std::string(axis) + "ref"] = named ? w[0] : "first";
  }
  return position;
}

// What the `set` lines so far say about the next plot.
struct Settings {
  std::string title, xlabel, ylabel, y2label, cblabel;
  bool xlog = false, ylog = false, cblog = false, equal = false, histograms = false;
  json xrange = nullptr, yrange = nullptr;
};

// One column of a `using` clause: a column number, $N or ($N); xtic(N) as the
// labels of the x axis. 0 for an expression the reader does not evaluate.
int ColumnOf(std::string_view field, bool& tic) {
  field = Trim(field);
  tic = field.rfind("xtic(", 0) == 0 && field.back() == ')';
  if (tic) field = field.substr(5, field.size() - 6);
  while (field.size() > 2 && field.front() == '(' && field.back() == ')') field = Trim(field.substr(1, field.size() - 2));
  if (!field.empty() && field.front() == '$') field.remove_prefix(1);
  if (field.empty() || !std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; })) return 0;
  return std::atoi(std::string(field).c_str());
}

class Reader {
 public:
  Reader(std::string name, fs::path dir) : name_(std::move(name)), dir_(std::move(dir)) {}

  json Read(const std::string& script) {
    std::istringstream in(script);
    std::string line, whole;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // A backslash at the end continues the command on the next line.
      if (!line.empty() && line.back() == '\\') {
        line.pop_back();
        whole += line;
        continue;
      }
      whole += line;
      Command(whole, in);
      whole.clear();
    }
    return panels_;
  }

 private:
  void Command(const std::string& text, std::istream& in) {
    const std::string_view s = Trim(text);
    if (s.empty() || s.front() == '#') return;
    const std::size_t heredoc = s.find("<<");
    if (s.front() == '$' && heredoc != std::string_view::npos) {
      const std::string name(Trim(s.substr(0, heredoc)));
      const std::string end(Trim(s.substr(heredoc + 2)));
      Rows& rows = blocks_[name];
      rows.clear();
      for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (Trim(line) == end) break;
        if (Trim(line).empty() || Trim(line).front() == '#') continue;
        rows.push_back(Fields(line));
      }
      return;
    }
    const std::vector<std::string> words = Words(s);
    const std::string& verb = words[0];
    const std::string what = words.size() > 1 ? words[1] : "";
    const std::string rest = words.size() > 2 ? std::string(Trim(s.substr(s.find(words[1]) + words[1].size()))) : "";
    if (verb == "set") {
      Set(what, rest, words);
    } else if (verb == "unset") {
      Unset(what, words.size() > 2 ? words[2] : "xy");
    } else if (verb == "reset") {
      now_ = Settings{};
    } else if (verb == "plot") {
      Plot(s.substr(4));
    }
  }

  void Set(const std::string& what, const std::string& rest, const std::vector<std::string>& words) {
    if (what == "title") {
      now_.title = StringOf(FirstWord(rest)).value_or("");
    } else if (what == "xlabel") {
      now_.xlabel = StringOf(FirstWord(rest), " ").value_or("");
    } else if (what == "ylabel") {
      now_.ylabel = StringOf(FirstWord(rest), " ").value_or("");
    } else if (what == "y2label") {
      now_.y2label = StringOf(FirstWord(rest), " ").value_or("");
    } else if (what == "label") {
      // The text of a label: what a panel with nothing else to draw says,
      // and, where its position is one the page can place, a label there.
      for (const std::string& w : words)
        if (const std::optional<std::string> text = StringOf(w, " ")) {
          labels_.push_back(*text);
          const std::size_t at = rest.find(" at ", rest.find(w) + w.size());
          if (std::optional<json> position = at == std::string::npos ? std::nullopt : PositionOf(rest.substr(at + 4))) {
            (*position)["text"] = *text;
            const std::vector<std::string> after = Words(rest.substr(at + 4));
            (*position)["align"] = std::find(after.begin(), after.end(), "center") != after.end()  ? "center"
                                   : std::find(after.begin(), after.end(), "right") != after.end() ? "right"
                                                                                                    : "left";
            placed_.push_back(std::move(*position));
          }
          break;
        }
    } else if (what == "arrow") {
      // An arrow from one position to another: drawn as a line (the
      // markers at a frequency or a surface, from the bottom to the top).
      const std::size_t from = rest.find("from "), to = rest.find(" to ");
      if (from != std::string::npos && to != std::string::npos && to > from) {
        const std::optional<json> start = PositionOf(rest.substr(from + 5, to - from - 5));
        const std::optional<json> end = PositionOf(rest.substr(to + 4));
        if (start && end && (*start)["xref"] == (*end)["xref"] && (*start)["yref"] == (*end)["yref"])
          arrows_.push_back({{"x0", (*start)["x"]}, {"y0", (*start)["y"]}, {"x1", (*end)["x"]}, {"y1", (*end)["y"]},
                             {"xref", (*start)["xref"]}, {"yref", (*start)["yref"]}});
      }
    } else if (what == "cblabel") {
      now_.cblabel = StringOf(FirstWord(rest), " ").value_or("");
    } else if (what == "logscale" || what == "log") {
      Logscale(words.size() > 2 ? words[2] : "xy", true);
    } else if (what == "autoscale") {
      now_.xrange = now_.yrange = nullptr;
    } else if (what == "size") {
      // "set size ratio -1": one unit as long on both axes.
      now_.equal = words.size() > 3 && words[2] == "ratio" && Number(words[3]) == json(-1.0);
    } else if (what == "xrange") {
      now_.xrange = RangeOf(FirstWord(rest));
    } else if (what == "yrange") {
      now_.yrange = RangeOf(FirstWord(rest));
    } else if (what == "style" && words.size() > 3 && words[2] == "data") {
      now_.histograms = words[3].rfind("hist", 0) == 0;
    } else if (what == "multiplot") {
      multiplot_ = true;
      const std::size_t title = rest.find("title ");
      multiplotTitle_ = title == std::string::npos ? "" : StringOf(FirstWord(rest.substr(title + 6))).value_or("");
    }
  }

  void Unset(const std::string& what, const std::string& axes) {
    if (what == "title") now_.title.clear();
    else if (what == "xlabel") now_.xlabel.clear();
    else if (what == "ylabel") now_.ylabel.clear();
    else if (what == "y2label") now_.y2label.clear();
    else if (what == "logscale" || what == "log") Logscale(axes, false);
    else if (what == "size") now_.equal = false;
    else if (what == "label") labels_.clear(), placed_.clear();
    else if (what == "arrow") arrows_.clear();
    else if (what == "xrange") now_.xrange = nullptr;
    else if (what == "yrange") now_.yrange = nullptr;
    else if (what == "multiplot") multiplot_ = false, multiplotTitle_.clear();
  }

  // "x", "y", "xy", "cb" (not x2 or y2); without axes, x and y.
  void Logscale(const std::string& axes, bool on) {
    if (axes.find("cb") != std::string::npos) now_.cblog = on;
    if (axes.find('x') != std::string::npos && axes.find("x2") == std::string::npos) now_.xlog = on;
    if (axes.find('y') != std::string::npos && axes.find("y2") == std::string::npos) now_.ylog = on;
  }

  static std::string FirstWord(const std::string& text) {
    const std::vector<std::string> w = Words(text);
    return w.empty() ? "" : w[0];
  }

  // The rows of a source: a datablock, or a result sheet in the directory
  // after `skip` lines. Null for anything else (a function, "+", a path).
  const Rows* Source(const std::string& source, int skip) {
    if (source.front() == '$') {
      const auto it = blocks_.find(source);
      return it == blocks_.end() ? nullptr : &it->second;
    }
    const std::optional<std::string> file = StringOf(source, "");
    if (!file || file->empty() || file->find('/') != std::string::npos || file->find('\\') != std::string::npos ||
        *file == "." || *file == ".." || *file == "+" || *file == "-")
      return nullptr;
    const std::string key = *file + "\n" + std::to_string(skip);
    auto it = files_.find(key);
    if (it == files_.end()) {
      Rows rows;
      std::ifstream in(dir_ / *file, std::ios::binary);
      std::string line;
      for (int n = 0; in && std::getline(in, line); ++n) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (n < skip || Trim(line).empty() || Trim(line).front() == '#') continue;
        rows.push_back(Fields(line));
      }
      if (!in.eof()) return nullptr;
      it = files_.emplace(key, std::move(rows)).first;
    }
    return &it->second;
  }

  // Each element of a plot command: SOURCE [skip N] [nonuniform] [matrix]
  // [using A:B] [with STYLE ...] [title T | notitle] [axes x1y2] ...
  void Plot(std::string_view command) {
    json series = json::array();
    json image = nullptr, tics = nullptr;
    json sheets = json::array();  // the result sheets the series are drawn from
    for (const std::string& element : SplitTop(command, ',')) {
      const std::vector<std::string> w = Words(element);
      if (w.empty()) continue;
      std::string source = w[0];
      if (source == "\"\"" || source == "''") source = previous_;
      else if (source.front() == '$' || source.front() == '"' || source.front() == '\'') previous_ = source;
      int skip = 0;
      bool matrix = false, y2 = false;
      std::string using_, style = now_.histograms ? "histograms" : "points";
      std::optional<std::string> title;
      for (std::size_t i = 1; i < w.size(); ++i) {
        const std::string& k = w[i];
        const bool more = i + 1 < w.size();
        if (k == "skip" && more) skip = std::max(0, std::atoi(w[++i].c_str()));
        else if (k == "matrix") matrix = true;
        else if ((k == "using" || k == "u") && more) using_ = w[++i];
        else if ((k == "with" || k == "w") && more) style = w[++i];
        else if ((k == "title" || k == "t") && more) title = StringOf(w[++i], " ");
        else if (k == "notitle") title = "";
        else if (k == "axes" && more) y2 = w[++i].find("y2") != std::string::npos;
      }
      if (source.empty() || (source.front() != '$' && source.front() != '"' && source.front() != '\'')) continue;
      const Rows* rows = Source(source, skip);
      if (!rows) continue;
      if (matrix) {
        if (style == "image" && image.is_null()) image = Image(*rows);
        continue;
      }
      if (using_.empty()) using_ = "1:2";
      std::vector<int> columns;
      int tic = 0;
      bool known = true;
      for (const std::string& field : SplitTop(using_, ':')) {
        bool isTic = false;
        const int c = ColumnOf(field, isTic);
        if (c <= 0) known = false;
        else if (isTic) tic = c;
        else columns.push_back(c);
      }
      if (!known || columns.empty()) continue;
      auto column = [&](int c) {
        json values = json::array();
        for (const auto& row : *rows) values.push_back(c <= static_cast<int>(row.size()) ? Number(row[c - 1]) : json(nullptr));
        return values;
      };
      json s = {{"name", title.value_or(source.front() == '$' ? source.substr(1) : "")}};
      if (tic) {
        tics = json::array();
        for (const auto& row : *rows) tics.push_back(tic <= static_cast<int>(row.size()) ? Utf8(row[tic - 1]) : "");
      }
      if (columns.size() == 1) {
        // One column: its values over the labels of the x axis, or over the row numbers.
        if (tics.is_array() && tics.size() == rows->size()) s["x"] = tics;
        else {
          s["x"] = json::array();
          for (std::size_t r = 0; r < rows->size(); ++r) s["x"].push_back(r);
        }
        s["values"] = column(columns[0]);
      } else {
        s["x"] = column(columns[0]);
        s["values"] = column(columns[1]);
      }
      if (style.rfind("hist", 0) == 0 || style.rfind("box", 0) == 0) s["type"] = "bar";
      else if (style == "steps") s["mode"] = "lines", s["shape"] = "hv";
      else if (style.rfind("linesp", 0) == 0 || style == "lp") s["mode"] = "lines+markers";
      else if (style.rfind("l", 0) == 0 || style.rfind("imp", 0) == 0) s["mode"] = "lines";
      else s["mode"] = "markers";
      if (y2) s["yaxis"] = "y2";
      series.push_back(std::move(s));
      if (source.front() != '$') {
        const std::string sheet = StringOf(source, "").value_or("");
        if (std::find(sheets.begin(), sheets.end(), sheet) == sheets.end()) sheets.push_back(sheet);
      }
    }
    const std::string title = now_.title.empty() ? multiplotTitle_ : now_.title;
    const std::string name = panels_.empty() ? name_ : name_ + "-" + std::to_string(panels_.size() + 1);
    if (!image.is_null()) {
      image["name"] = name;
      image["title"] = title;
      image["x"]["label"] = now_.xlabel;
      image["y"]["label"] = now_.ylabel;
      image["zlabel"] = now_.cblabel;
      image["zlog"] = now_.cblog;
      panels_.push_back(std::move(image));
      return;
    }
    // A plot of nothing the reader draws (a function, a placeholder beside
    // a label saying why) is still a panel, empty but for its labels, as
    // the picture is.
    if (series.empty() && Trim(command).empty()) return;
    json panel = {{"kind", "lines"},           {"name", name},
                  {"title", title},            {"x", {{"label", now_.xlabel}}},
                  {"y", {{"label", now_.ylabel}}}, {"xlog", now_.xlog},
                  {"ylog", now_.ylog},         {"equalAxes", now_.equal},
                  {"xrange", now_.xrange},     {"yrange", now_.yrange},
                  {"series", std::move(series)}};
    if (!sheets.empty()) panel["sheets"] = std::move(sheets);
    if (panel["series"].empty() && !labels_.empty()) {
      std::string note;
      for (const std::string& l : labels_) note += (note.empty() ? "" : "<br>") + l;
      panel["note"] = note;
    } else if (!placed_.empty()) {
      panel["labels"] = placed_;
    }
    if (!arrows_.empty()) panel["arrows"] = arrows_;
    if (std::any_of(panel["series"].begin(), panel["series"].end(), [](const json& s) { return s.contains("yaxis"); }))
      panel["y2"] = {{"label", now_.y2label}};
    panels_.push_back(std::move(panel));
  }

  // A nonuniform matrix: its first row the number of columns and the x
  // values, each next row a y value and the values along x.
  static json Image(const Rows& rows) {
    json x = json::array(), y = json::array(), z = json::array();
    if (rows.empty()) return nullptr;
    for (std::size_t i = 1; i < rows[0].size(); ++i) x.push_back(Number(rows[0][i]));
    for (std::size_t r = 1; r < rows.size(); ++r) {
      if (rows[r].empty()) continue;
      y.push_back(Number(rows[r][0]));
      json line = json::array();
      for (std::size_t i = 1; i < rows[r].size(); ++i) line.push_back(Number(rows[r][i]));
      z.push_back(std::move(line));
    }
    return {{"kind", "heatmap"}, {"x", {{"values", x}}}, {"y", {{"values", y}}}, {"z", z}};
  }

  std::string name_;
  fs::path dir_;
  std::map<std::string, Rows> blocks_, files_;
  Settings now_;
  bool multiplot_ = false;
  std::string multiplotTitle_, previous_;
  std::vector<std::string> labels_;
  json placed_ = json::array(), arrows_ = json::array();  // labels at a position, arrows
  json panels_ = json::array();
};

}  // namespace

json PanelsOfScript(const std::string& script, const std::string& name, const fs::path& dir) {
  return Reader(name, dir).Read(script);
}

json ScriptPanels(const fs::path& dir) {
  std::vector<fs::path> scripts;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec))
    if (e.path().extension() == ".gp" && e.is_regular_file(ec)) scripts.push_back(e.path());
  std::sort(scripts.begin(), scripts.end());
  json panels = json::array();
  for (const fs::path& p : scripts) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    for (json& panel : PanelsOfScript(text.str(), p.stem().string(), dir)) panels.push_back(std::move(panel));
  }
  return panels;
}

}  // namespace quenzary::serve
