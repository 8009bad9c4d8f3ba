#pragma once
// The one fixed page generator of the benchmarks: a resource dictionary, then canvas trees
// (nested canvases with render transforms and opacity) holding paths with geometry data, fills
// and strokes, and glyph runs with font resources, indices and UnicodeStrings that need
// escaping. Deterministic for a seed. Header only, so C++ drivers of every layer can share it.
#include <cstdint>
#include <cstdio>
#include <string>

namespace bench {

class PageMarkup {
 public:
  /// Font resources the glyph runs refer to (absolute part names).
  static constexpr int kFonts = 4;
  static std::string FontPart(int index) { return "/Resources/Fonts/" + std::to_string(index) + ".odttf"; }

  explicit PageMarkup(unsigned seed = 12345) : m_seed(seed) {}

  /// Calls sink(const std::string&) with pieces of the page (about 1 MiB each) until about
  /// `bytes` are written; at least one canvas tree, however small the target.
  template <class Sink>
  void Write(std::uint64_t bytes, Sink&& sink) {
    std::string out =
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" "
        "xmlns:x=\"http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key\" Width=\"816\" Height=\"1056\" "
        "xml:lang=\"en-US\" ContentBox=\"10,10,796,1036\" BleedBox=\"-5,-5,826,1066\">\n"
        "  <FixedPage.Resources><ResourceDictionary><SolidColorBrush x:Key=\"b0\" Color=\"#FF336699\"/>"
        "<SolidColorBrush x:Key=\"b1\" Color=\"#80FF0000\"/></ResourceDictionary></FixedPage.Resources>\n";
    const std::string end = "</FixedPage>\n";
    // A canvas tree of depth d is about 1.9 KB per level; small pages get shallow trees.
    int depth = static_cast<int>(bytes / 1900) - 1;
    depth = depth < 0 ? 0 : depth > 4 ? 4 : depth;
    std::uint64_t written = 0;
    bool first = true;
    while (first || written + out.size() + end.size() < bytes) {
      first = false;
      Canvas(out, "  ", 0, depth);
      if (out.size() > (1u << 20)) {
        sink(static_cast<const std::string&>(out));
        written += out.size();
        out.clear();
      }
    }
    out += end;
    sink(static_cast<const std::string&>(out));
  }

  /// The whole page in one string (small pages).
  std::string Page(std::uint64_t bytes) {
    std::string page;
    Write(bytes, [&page](const std::string& piece) { page += piece; });
    return page;
  }

  /// Writes a page of about `bytes` into a file; false on a write error.
  bool WriteFile(const char* path, std::uint64_t bytes) {
    std::FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    bool ok = true;
    Write(bytes, [&](const std::string& piece) { ok = ok && std::fwrite(piece.data(), 1, piece.size(), file) == piece.size(); });
    return std::fclose(file) == 0 && ok;
  }

 private:
  unsigned Next() {
    m_seed = m_seed * 1103515245u + 12345u;
    return (m_seed >> 8) & 0xFFFFFF;
  }
  void Number(std::string& out, unsigned whole) {
    const unsigned n = Next();
    char text[24];
    const int len = std::snprintf(text, sizeof text, "%u.%02u", n % whole, n % 100);
    out.append(text, static_cast<std::size_t>(len));
  }
  void Point(std::string& out) {
    Number(out, 800);
    out += ',';
    Number(out, 1000);
  }

  void Path(std::string& out, const std::string& indent) {
    out += indent;
    out += "<Path Data=\"M ";
    Point(out);
    for (int i = 0; i < 6; ++i) {
      out += " L ";
      Point(out);
    }
    out += " C ";
    Point(out);
    out += ' ';
    Point(out);
    out += ' ';
    Point(out);
    out += " Z\"";
    if (Next() % 4 == 0) {
      out += " Fill=\"{StaticResource b" + std::to_string(Next() % 2) + "}\"";
    } else {
      char fill[32];
      std::snprintf(fill, sizeof fill, " Fill=\"#FF%06X\"", Next() % 0xFFFFFF);
      out += fill;
    }
    if (Next() % 3 == 0) {
      out += " Stroke=\"#FF000000\" StrokeThickness=\"";
      Number(out, 4);
      out += '"';
    }
    out += "/>\n";
  }

  void Glyphs(std::string& out, const std::string& indent) {
    static const char* const kTexts[] = {
        "Invoice &amp; delivery note",        "Total &lt; 100 &gt; 10",   "&quot;Quoted&quot; caf\xC3\xA9",
        "Copyright &#xA9; 2026 &#8211; all", "Line&#10;break &amp; tab", ("Stra\xC3\x9F" "e 12 &#x20AC; 5,00"),
    };
    out += indent;
    out += "<Glyphs OriginX=\"";
    Number(out, 800);
    out += "\" OriginY=\"";
    Number(out, 1000);
    out += "\" FontRenderingEmSize=\"";
    Number(out, 24);
    out += "\" FontUri=\"" + FontPart(static_cast<int>(Next() % kFonts)) + "\" Fill=\"#FF000000\" UnicodeString=\"";
    out += kTexts[Next() % 6];
    out += "\" Indices=\"";
    for (int i = 0; i < 12; ++i) {
      if (i) out += ';';
      out += std::to_string(Next() % 500);
      out += ',';
      Number(out, 60);
    }
    out += "\"/>\n";
  }

  void Canvas(std::string& out, const std::string& indent, int depth, int maxDepth) {
    out += indent;
    out += "<Canvas RenderTransform=\"1,0,0,1,";
    Number(out, 50);
    out += ',';
    Number(out, 50);
    out += '"';
    if (depth % 2) out += " Opacity=\"0." + std::to_string(Next() % 10) + "\"";
    out += ">\n";
    const std::string inner = indent + "  ";
    for (int i = 0; i < 3; ++i) {
      Path(out, inner);
      Glyphs(out, inner);
    }
    if (depth < maxDepth) Canvas(out, inner, depth + 1, maxDepth);
    out += indent;
    out += "</Canvas>\n";
  }

  unsigned m_seed;
};

}  // namespace bench
