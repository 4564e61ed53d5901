// Revision time and peak memory on a real-world Word document.
//
// At start the benchmark writes a long HTML text made from the legal corpus
// (headings, bold and italic runs, lists, tables, and three photographs'
// worth of incompressible images, about 100 pages and 3.5 MB as .docx) and
// has LibreOffice convert it, in a temporary folder. BREVIX_BENCH_DOCX names
// an existing .docx to use instead. The findings are made by hand: every
// "shall" is fixed to "must", every "warranty" gets a comment, since the
// benchmark measures the reviser, not the rules.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "brevix/docx/tracked_changes.h"
#include "brevix/docx/extract.h"

namespace {

namespace fs = std::filesystem;

// Measures text extraction and tracked-changes revision on one .docx held in memory. The document
// function supplies the bytes once for both benchmarks, either from a given file or by sending
// generated HTML through LibreOffice. Revision first extracts the text, builds findings whose
// spans index into that text, and hands both bytes and findings to the reviser. An empty string
// stands for failure all the way from reading a file to the benchmarks, which then skip. The
// memory figures come from /proc, so they need Linux.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Works one input character at a time, so an ampersand it has written is never escaped again:
// "a<b&c" becomes "a&lt;b&amp;c". Quotes pass through, so the result suits element text, not
// attribute values.
std::string html_escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

// PNG stores its integers with the high byte first, whatever the machine's own order: 640 is
// written as 00 00 02 80.
void be32(std::string& s, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A PNG of random pixels: it does not compress, like a photograph.
std::string noise_png(std::uint32_t w, std::uint32_t h, std::mt19937& rng) {
  std::string raw;
  for (std::uint32_t y = 0; y < h; ++y) {
    // PNG puts a filter byte before each row; 0 means the row is stored unfiltered. A 640 by 560
    // image thus has 560 * (1 + 1920) = 1,075,760 raw bytes.
    raw += '\0';
    for (std::uint32_t x = 0; x < w * 3; ++x) raw += static_cast<char>(rng() & 0xFF);
  }
  // compress2 needs room for the worst case up front. It then sets n to the length really used,
  // and the string is trimmed to that.
  uLongf n = compressBound(raw.size());
  std::string z(n, '\0');
  compress2(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 1);
  z.resize(n);
  // The length field counts the data alone, while the checksum covers the type and the data. That
  // is why the two are joined before crc32 is taken.
  auto chunk = [](std::string& out, const char* type, const std::string& data) {
    be32(out, static_cast<std::uint32_t>(data.size()));
    std::string td = std::string(type, 4) + data;
    out += td;
    be32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(td.data()), td.size())));
  };
  std::string ihdr;
  be32(ihdr, w);
  be32(ihdr, h);
  // The explicit length keeps the zero bytes, at which a plain C string would end.
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);
  std::string png = "\x89PNG\r\n\x1a\n";
  chunk(png, "IHDR", ihdr);
  chunk(png, "IDAT", z);
  chunk(png, "IEND", "");
  return png;
}

// Three bytes become four characters. A single byte left over gives two characters and "==", two
// give three and "=": "M" (77) yields indexes 19 and 16, so "TQ==". The casts to unsigned char
// stop bytes from 0x80 up from spreading sign bits into v.
std::string base64(const std::string& in) {
  static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Written as i + 2 < size because size() - 2 would wrap round for inputs shorter than two bytes.
  for (; i + 2 < in.size(); i += 3) {
    const std::uint32_t v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                            static_cast<unsigned char>(in[i + 2]);
    out += t[v >> 18], out += t[(v >> 12) & 63], out += t[(v >> 6) & 63], out += t[v & 63];
  }
  if (i < in.size()) {
    std::uint32_t v = static_cast<unsigned char>(in[i]) << 16;
    if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
    out += t[v >> 18], out += t[(v >> 12) & 63];
    out += i + 1 < in.size() ? t[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// The corpus as HTML: about 300 KB of text in paragraphs, with a heading
// every 12 paragraphs, the first words of each paragraph bold, an italic
// phrase in every fifth, a list every 25 and a table every 40.
std::string make_html(const std::string& corpus) {
  std::vector<std::string> paras;
  std::istringstream in(corpus);
  std::string line, cur;
  while (std::getline(in, line)) {
    const auto first = line.find_first_not_of(" \t");
    // A line of only spaces and tabs ends the paragraph; several in a row add no empty ones. Other
    // lines lose their indent and are joined with one space.
    if (first == std::string::npos) {
      if (!cur.empty()) paras.push_back(cur), cur.clear();
      continue;
    }
    if (!cur.empty()) cur += ' ';
    cur += line.substr(first);
  }
  // Keeps the last paragraph when the corpus does not end in a blank line.
  if (!cur.empty()) paras.push_back(cur);

  // The fixed seed gives the same image bytes in every run, so results stay comparable.
  std::mt19937 rng(42);
  std::string html = "<html><head><meta charset=\"utf-8\"></head><body>\n<h1>Collected Licence Terms</h1>\n";
  std::size_t text = 0;
  int images = 0;
  // The limit counts corpus bytes only, not markup or images, and is tested before each paragraph,
  // so the last one may run past it.
  for (std::size_t i = 0; i < paras.size() && text < 300000; ++i) {
    const std::string& p = paras[i];
    text += p.size();
    if (i % 12 == 0) html += "<h2>Section " + std::to_string(i / 12 + 1) + "</h2>\n";
    // A list replaces the paragraph, and continue also skips the table and image steps. At i = 199
    // both the list and the table are due, and the list wins.
    if (i % 25 == 24) {
      html += "<ul>";
      std::istringstream s(p);
      // getline drops the full stop it splits at, so one is put back after each item.
      for (std::string item; std::getline(s, item, '.');) {
        if (!item.empty()) html += "<li>" + html_escape(item) + ".</li>";
      }
      html += "</ul>\n";
      continue;
    }
    if (i % 40 == 39) {
      html += "<table border=\"1\"><tr><td>Term</td><td>Meaning</td><td>Clause</td></tr>";
      for (int r = 0; r < 3; ++r) {
        // The text is shortened before it is escaped, so the cut cannot fall inside an entity.
        html += "<tr><td>Item " + std::to_string(r + 1) + "</td><td>" + html_escape(p.substr(0, 60)) +
                "</td><td>" + std::to_string(i) + "." + std::to_string(r) + "</td></tr>";
      }
      html += "</table>\n";
    }
    std::size_t cut = 0;
    // Finds the third space, which ends the bold part: in "The Licensee shall pay" the spaces are
    // at 3, 12 and 18, so cut is 18. The loop stops at npos, as adding 1 to it would restart the
    // search at 0. A shorter paragraph becomes bold throughout.
    for (int w = 0; w < 3 && cut != std::string::npos; ++w) cut = p.find(' ', cut + 1);
    if (cut == std::string::npos) cut = p.size();
    std::string rest = html_escape(p.substr(cut));
    if (i % 5 == 0 && rest.size() > 40) rest = rest.substr(0, 20) + "<i>" + rest.substr(20, 15) + "</i>" + rest.substr(35);
    html += "<p><b>" + html_escape(p.substr(0, cut)) + "</b>" + rest + "</p>\n";
    // Due at paragraphs 150, 450 and 750, none of which is a list paragraph, so no image is lost
    // to the continue above.
    if (i % 300 == 150 && images < 3) {
      ++images;
      html += "<p><img src=\"data:image/png;base64," + base64(noise_png(640, 560, rng)) +
              "\" width=\"400\" height=\"350\"></p>\n";
    }
  }
  html += "</body></html>\n";
  return html;
}

const std::string& document() {
  // Runs once, on first use, and a failure is kept as well: both benchmarks then skip without
  // trying the conversion again.
  static const std::string bytes = [] {
    if (const char* given = std::getenv("BREVIX_BENCH_DOCX")) return slurp(given);
    const char* dir = std::getenv("BREVIX_CORPUS");
    const std::string corpus = slurp(fs::path(dir ? dir : BREVIX_DEFAULT_CORPUS) / "legal-1mb.txt");
    if (corpus.empty()) return std::string();
    // mkdtemp writes the final name over the X characters, so this must be a writable array, not a
    // pointer to a literal.
    char tmpl[] = "/tmp/brevix-docx-bench-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return std::string();
    const fs::path tmp = tmpl;
    {
      // The inner block closes the file, and so flushes it, before LibreOffice opens it.
      std::ofstream out(tmp / "manual.html", std::ios::binary);
      out << make_html(corpus);
    }
    // A profile of its own keeps the conversion apart from the user's settings and from a
    // LibreOffice that is already open.
    const std::string cmd = "soffice -env:UserInstallation=file://" + (tmp / "profile").string() +
                            " --headless --norestore --convert-to 'docx:MS Word 2007 XML' --outdir '" +
                            tmp.string() + "' '" + (tmp / "manual.html").string() + "' >/dev/null 2>&1";
    const int status = std::system(cmd.c_str());
    // The result must be read before the folder is removed. A non-zero status gives an empty
    // string.
    std::string docx = status == 0 ? slurp(tmp / "manual.docx") : std::string();
    fs::remove_all(tmp);
    return docx;
  }();
  return bytes;
}

std::vector<brevix::core::Diagnostic> findings(const std::string& text) {
  std::vector<brevix::core::Diagnostic> out;
  auto add = [&](std::string_view word, std::optional<std::string> fix) {
    // Spans are half-open byte ranges: " shall " found at 10 gives 10 to 17. The spaces in the
    // search words keep "shallow" or "many" from matching, and the replacements put them back.
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
      brevix::core::Diagnostic d;
      d.rule_id = "bench/word";
      d.span = {at, at + word.size()};
      d.message = fix ? "Prefer the plainer word." : "Say exactly what this covers.";
      if (fix) d.fix = brevix::core::Fix{{brevix::core::Edit{d.span, *fix}}, brevix::core::Applicability::MachineApplicable};
      out.push_back(std::move(d));
    }
  };
  add(" shall ", std::string(" must "));
  add(" any ", std::string(" each "));
  add("warranty", std::nullopt);
  add("provided that", std::nullopt);
  // The findings were added word by word, so they are put in text order here. No two share a
  // start, as no two of the words can match at the same place, so an unstable sort gives one fixed
  // order.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.span.start < b.span.start; });
  return out;
}

std::uint64_t status_kb(const char* key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    // The key includes its colon, and the number follows after blanks: strtoull skips those and
    // stops before the unit. A key that is not found gives 0.
    if (line.starts_with(key)) return std::strtoull(line.c_str() + std::strlen(key), nullptr, 10);
  }
  return 0;
}

void BM_Extract(benchmark::State& state) {
  const std::string& docx = document();
  if (docx.empty()) return state.SkipWithError("could not build the document (needs LibreOffice and the corpus)");
  for (auto _ : state) {
    auto text = brevix::docx::extract(docx);
    benchmark::DoNotOptimize(text);
  }
  // The rate is measured against the compressed .docx, not the extracted text.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * docx.size()));
}

void BM_Revise(benchmark::State& state) {
  const std::string& docx = document();
  if (docx.empty()) return state.SkipWithError("could not build the document (needs LibreOffice and the corpus)");
  const auto text = brevix::docx::extract(docx);
  if (!text) return state.SkipWithError(text.error().render().c_str());
  const auto ds = findings(*text);
  brevix::docx::ReviseOptions options;

  // Peak memory of one revision: reset the high-water mark, revise, read it.
  { std::ofstream("/proc/self/clear_refs") << "5"; }
  const std::uint64_t before = status_kb("VmRSS:");
  // Kept apart from the timed passes, so that the peak belongs to a single revision; its result
  // also supplies the counts reported below.
  auto probe = brevix::docx::apply_tracked_changes(docx, ds, options);
  // Must be read before the loop, whose passes could raise the mark further.
  const std::uint64_t peak = status_kb("VmHWM:");
  if (!probe) return state.SkipWithError(probe.error().render().c_str());

  for (auto _ : state) {
    auto r = brevix::docx::apply_tracked_changes(docx, ds, options);
    benchmark::DoNotOptimize(r);
  }
  // File and text sizes use decimal units, while the memory counters divide KB by 1024.
  state.counters["docx_MB"] = static_cast<double>(docx.size()) / 1e6;
  state.counters["text_KB"] = static_cast<double>(text->size()) / 1e3;
  state.counters["findings"] = static_cast<double>(ds.size());
  state.counters["applied"] = static_cast<double>(probe->applied);
  state.counters["commented"] = static_cast<double>(probe->commented);
  state.counters["skipped"] = static_cast<double>(probe->skipped);
  state.counters["rss_before_MB"] = static_cast<double>(before) / 1024;
  state.counters["peak_rss_MB"] = static_cast<double>(peak) / 1024;
}

BENCHMARK(BM_Extract)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Revise)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
