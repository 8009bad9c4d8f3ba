// Writes a fixed page of about N MiB of realistic markup: nested canvases, paths with data and
// fills, glyph runs whose UnicodeString holds escaped characters. Deterministic.
// Usage: sax_bench_generate <output file> <MiB>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

unsigned g_seed = 12345;
unsigned Next() {
  g_seed = g_seed * 1103515245u + 12345u;
  return (g_seed >> 8) & 0xFFFFFF;
}
std::string Number(int whole) {
  const unsigned n = Next();
  return std::to_string(static_cast<int>(n % static_cast<unsigned>(whole))) + "." + std::to_string(n % 100);
}

void Path(std::string& out, const std::string& indent) {
  out += indent + "<Path Data=\"M " + Number(800) + "," + Number(1000);
  for (int i = 0; i < 6; ++i) out += " L " + Number(800) + "," + Number(1000);
  out += " C " + Number(800) + "," + Number(1000) + " " + Number(800) + "," + Number(1000) + " " + Number(800) + "," +
         Number(1000) + " Z\" Fill=\"#FF" + std::to_string(100000 + Next() % 899999) + "\"";
  if (Next() % 3 == 0) out += " Stroke=\"#FF000000\" StrokeThickness=\"" + Number(4) + "\"";
  out += "/>\n";
}

void Glyphs(std::string& out, const std::string& indent) {
  static const char* const kTexts[] = {
      "Invoice &amp; delivery note",        "Total &lt; 100 &gt; 10",   "&quot;Quoted&quot; caf\xC3\xA9",
      "Copyright &#xA9; 2026 &#8211; all", "Line&#10;break &amp; tab", ("Stra\xC3\x9F" "e 12 &#x20AC; 5,00"),
  };
  const char* text = kTexts[Next() % 6];
  out += indent + "<Glyphs OriginX=\"" + Number(800) + "\" OriginY=\"" + Number(1000) +
         "\" FontRenderingEmSize=\"" + Number(24) + "\" FontUri=\"/Resources/Fonts/" + std::to_string(Next() % 4) +
         ".odttf\" Fill=\"#FF000000\" UnicodeString=\"" + text + "\" Indices=\"";
  for (int i = 0; i < 12; ++i) out += (i ? ";" : "") + std::to_string(Next() % 500) + "," + Number(60);
  out += "\"/>\n";
}

void Canvas(std::string& out, const std::string& indent, int depth) {
  out += indent + "<Canvas RenderTransform=\"1,0,0,1," + Number(50) + "," + Number(50) + "\"";
  if (depth % 2) out += " Opacity=\"0." + std::to_string(Next() % 10) + "\"";
  out += ">\n";
  const std::string inner = indent + "  ";
  for (int i = 0; i < 3; ++i) {
    Path(out, inner);
    Glyphs(out, inner);
  }
  if (depth < 4) Canvas(out, inner, depth + 1);
  out += indent + "</Canvas>\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <output> <MiB>\n", argv[0]);
    return 2;
  }
  const long long target = std::atoll(argv[2]) * 1024 * 1024;
  std::FILE* file = std::fopen(argv[1], "wb");
  if (!file) {
    std::perror(argv[1]);
    return 1;
  }
  std::string out =
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" "
      "xmlns:x=\"http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key\" Width=\"816\" Height=\"1056\" "
      "xml:lang=\"en-US\">\n"
      "  <FixedPage.Resources><ResourceDictionary><SolidColorBrush x:Key=\"b0\" Color=\"#FF000000\"/>"
      "</ResourceDictionary></FixedPage.Resources>\n";
  long long written = 0;
  const std::string end = "</FixedPage>\n";
  while (written + static_cast<long long>(out.size() + end.size()) < target) {
    Canvas(out, "  ", 0);
    if (out.size() > (1u << 20)) {
      std::fwrite(out.data(), 1, out.size(), file);
      written += static_cast<long long>(out.size());
      out.clear();
    }
  }
  out += end;
  std::fwrite(out.data(), 1, out.size(), file);
  return std::fclose(file) == 0 ? 0 : 1;
}
