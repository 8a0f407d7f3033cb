// Pen strokes of letters traced from a font's glyphs: every letter is shaped
// with HarfBuzz and rendered with FreeType, thinned to its centre lines (Zhang-Suen), its short
// spurs cut, and every connected piece of centre line is walked as one pen
// stroke (a branch walked back when the pen must return to a fork). Pieces
// of a letter are written as a hand writes them: the bodies first, then the
// marks; a dot is a tap of the pen. The
// strokes go to a text file of the form the Tarvo tests and model tools read
// (hwr/tools/font_ink.h):
//
//   font_letter_ink <font file> <arabic|latin> <output> <comment>...
//
// "arabic": the Arabic letters in their positional forms (shaped between
// zero width joiners), the hamza and its carriers and the Arabic-Indic
// digits; "latin": the accented letters of hwr/tools/latin_marks.h. Glyphs
// the font lacks are left out. The same font file gives the same output.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "hwr/tools/arabic_letters.h"
#include "hwr/tools/font_ink.h"
#include "hwr/tools/latin_marks.h"

namespace {

using font_ink::Sample;
using pen_ink::Ink;
using pen_ink::Pt;
using pen_ink::Stroke;

// Pixels per em of the rendering, and ink units per pixel in the output.
constexpr int kPixelsPerEm = 96;
constexpr double kUnitsPerPixel = 4.0;
// The zero width joiner.
constexpr uint32_t kJoiner = 0x200D;

struct Bitmap {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> on;  // 1 where the glyph is inked
  uint8_t At(int x, int y) const {
    return x < 0 || y < 0 || x >= width || y >= height ? 0 : on[static_cast<size_t>(y * width + x)];
  }
  void Set(int x, int y, uint8_t v) { on[static_cast<size_t>(y * width + x)] = v; }
};

// The text of `code` shaped by HarfBuzz (`before` and `after` joiners ask for
// the joining forms of an Arabic letter) and rendered as one bitmap with a
// margin of 2 pixels; false when the font lacks a glyph of it.
bool Render(FT_Face face, hb_font_t* font, uint32_t code, bool before, bool after, Bitmap* out) {
  hb_buffer_t* buffer = hb_buffer_create();
  if (before) hb_buffer_add_utf32(buffer, &kJoiner, 1, 0, 1);
  hb_buffer_add_utf32(buffer, &code, 1, 0, 1);
  if (after) hb_buffer_add_utf32(buffer, &kJoiner, 1, 0, 1);
  hb_buffer_guess_segment_properties(buffer);
  hb_shape(font, buffer, nullptr, 0);
  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* position = hb_buffer_get_glyph_positions(buffer, &count);
  struct Piece {
    int left, top;
    std::vector<uint8_t> level;
    int width, rows;
  };
  std::vector<Piece> pieces;
  bool ok = true;
  long penX = 0, penY = 0;  // 26.6 pixels
  for (unsigned i = 0; i < count && ok; ++i) {
    if (info[i].codepoint == 0) ok = false;
    if (!ok || FT_Load_Glyph(face, info[i].codepoint, FT_LOAD_DEFAULT | FT_LOAD_NO_HINTING) != 0 ||
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
      ok = false;
      break;
    }
    const FT_Bitmap& b = face->glyph->bitmap;
    Piece piece{static_cast<int>((penX + position[i].x_offset) / 64) + face->glyph->bitmap_left,
                static_cast<int>(-(penY + position[i].y_offset) / 64) - face->glyph->bitmap_top,
                {}, static_cast<int>(b.width), static_cast<int>(b.rows)};
    for (unsigned y = 0; y < b.rows; ++y) {
      for (unsigned x = 0; x < b.width; ++x) {
        piece.level.push_back(b.buffer[static_cast<long>(y) * b.pitch + static_cast<long>(x)]);
      }
    }
    if (piece.width > 0 && piece.rows > 0) pieces.push_back(std::move(piece));
    penX += position[i].x_advance;
    penY += position[i].y_advance;
  }
  hb_buffer_destroy(buffer);
  if (!ok || pieces.empty()) return false;
  int left = 1 << 30, top = 1 << 30, right = -(1 << 30), bottom = -(1 << 30);
  for (const Piece& p : pieces) {
    left = std::min(left, p.left);
    top = std::min(top, p.top);
    right = std::max(right, p.left + p.width);
    bottom = std::max(bottom, p.top + p.rows);
  }
  out->width = right - left + 4;
  out->height = bottom - top + 4;
  out->on.assign(static_cast<size_t>(out->width * out->height), 0);
  for (const Piece& p : pieces) {
    for (int y = 0; y < p.rows; ++y) {
      for (int x = 0; x < p.width; ++x) {
        if (p.level[static_cast<size_t>(y * p.width + x)] >= 128) {
          out->Set(p.left - left + x + 2, p.top - top + y + 2, 1);
        }
      }
    }
  }
  return true;
}

// The eight neighbours, clockwise from north, as Zhang-Suen numbers them.
constexpr int kDx[8] = {0, 1, 1, 1, 0, -1, -1, -1};
constexpr int kDy[8] = {-1, -1, 0, 1, 1, 1, 0, -1};

// Zhang-Suen thinning in place.
void Thin(Bitmap* b) {
  bool changed = true;
  while (changed) {
    changed = false;
    for (int pass = 0; pass < 2; ++pass) {
      std::vector<std::pair<int, int>> clear;
      for (int y = 1; y + 1 < b->height; ++y) {
        for (int x = 1; x + 1 < b->width; ++x) {
          if (!b->At(x, y)) continue;
          int p[8];
          int count = 0;
          for (int k = 0; k < 8; ++k) count += p[k] = b->At(x + kDx[k], y + kDy[k]);
          if (count < 2 || count > 6) continue;
          int transitions = 0;
          for (int k = 0; k < 8; ++k) transitions += p[k] == 0 && p[(k + 1) % 8] == 1;
          if (transitions != 1) continue;
          if (pass == 0 && (p[0] * p[2] * p[4] != 0 || p[2] * p[4] * p[6] != 0)) continue;
          if (pass == 1 && (p[0] * p[2] * p[6] != 0 || p[0] * p[4] * p[6] != 0)) continue;
          clear.push_back({x, y});
        }
      }
      for (const auto& [x, y] : clear) b->Set(x, y, 0);
      changed = changed || !clear.empty();
    }
  }
}

using Pixel = std::pair<int, int>;

int Degree(const Bitmap& b, int x, int y) {
  int n = 0;
  for (int k = 0; k < 8; ++k) n += b.At(x + kDx[k], y + kDy[k]);
  return n;
}

// Cuts the branches shorter than `length` pixels that run from an end of
// the centre line to a fork.
void CutSpurs(Bitmap* b, int length) {
  for (int round = 0; round < 1; ++round) {
    for (int y = 0; y < b->height; ++y) {
      for (int x = 0; x < b->width; ++x) {
        if (!b->At(x, y) || Degree(*b, x, y) != 1) continue;
        std::vector<Pixel> walked{{x, y}};
        Pixel at{x, y};
        bool reachedFork = false;
        while (static_cast<int>(walked.size()) <= length) {
          Pixel next{-1, -1};
          int free = 0;
          for (int k = 0; k < 8; ++k) {
            const Pixel n{at.first + kDx[k], at.second + kDy[k]};
            if (!b->At(n.first, n.second) ||
                std::find(walked.begin(), walked.end(), n) != walked.end()) {
              continue;
            }
            ++free;
            next = n;
          }
          if (free == 0) break;
          if (free > 1 || Degree(*b, next.first, next.second) > 2) {
            reachedFork = true;
            break;
          }
          walked.push_back(next);
          at = next;
        }
        if (reachedFork && static_cast<int>(walked.size()) < length) {
          for (const auto& [px, py] : walked) b->Set(px, py, 0);
        }
      }
    }
  }
}

// The connected pieces (8-neighbourhood) of the centre line.
std::vector<std::vector<Pixel>> Pieces(const Bitmap& b) {
  std::vector<std::vector<Pixel>> pieces;
  std::vector<uint8_t> seen(b.on.size(), 0);
  for (int y = 0; y < b.height; ++y) {
    for (int x = 0; x < b.width; ++x) {
      if (!b.At(x, y) || seen[static_cast<size_t>(y * b.width + x)]) continue;
      std::vector<Pixel> piece;
      std::vector<Pixel> todo{{x, y}};
      seen[static_cast<size_t>(y * b.width + x)] = 1;
      while (!todo.empty()) {
        const Pixel p = todo.back();
        todo.pop_back();
        piece.push_back(p);
        for (int k = 0; k < 8; ++k) {
          const int nx = p.first + kDx[k], ny = p.second + kDy[k];
          if (!b.At(nx, ny) || seen[static_cast<size_t>(ny * b.width + nx)]) continue;
          seen[static_cast<size_t>(ny * b.width + nx)] = 1;
          todo.push_back({nx, ny});
        }
      }
      std::sort(piece.begin(), piece.end(), [](const Pixel& a, const Pixel& c) {
        return a.second != c.second ? a.second < c.second : a.first < c.first;
      });
      pieces.push_back(std::move(piece));
    }
  }
  return pieces;
}

// Where a pen starts: Arabic at the top right, Latin at the top left.
double StartScore(bool rightToLeft, double x, double y) { return (rightToLeft ? x : -x) - y; }

// Walks one piece of centre line as one pen stroke: from its best end (or
// its top for a closed piece), always on to the unwalked neighbour that
// keeps the direction best, back along the walked path to the last fork
// when the way ends, until every pixel is walked; the last walk back is
// left out, and the stroke is turned round when it ends nearer the start
// corner than it began.
Stroke Walk(const std::vector<Pixel>& piece, bool rightToLeft) {
  std::set<Pixel> inPiece(piece.begin(), piece.end());
  // An end of the centre line: its neighbours, at most three, all on one
  // side (one run around it), so that a small knot at a line's end counts.
  const auto isEnd = [&](const Pixel& p) {
    int n = 0, runs = 0;
    bool on[8];
    for (int k = 0; k < 8; ++k) n += on[k] = inPiece.count({p.first + kDx[k], p.second + kDy[k]}) > 0;
    for (int k = 0; k < 8; ++k) runs += !on[k] && on[(k + 1) % 8];
    return n <= 1 || (n <= 3 && runs == 1);
  };
  Pixel start = piece.front();  // the top pixel
  double best = -1e18;
  for (const Pixel& p : piece) {
    if (!isEnd(p)) continue;
    const double s = StartScore(rightToLeft, p.first, p.second);
    if (s > best) {
      best = s;
      start = p;
    }
  }
  std::set<Pixel> walked{start};
  std::vector<Pixel> path{start};
  std::vector<Pixel> stack{start};
  size_t lastForward = 1;
  double dirX = -1, dirY = 0;  // a closed piece is walked anticlockwise from its top
  while (!stack.empty()) {
    const Pixel at = stack.back();
    Pixel next{-1, -1};
    double bestTurn = -1e18;
    for (int k = 0; k < 8; ++k) {
      const Pixel n{at.first + kDx[k], at.second + kDy[k]};
      if (!inPiece.count(n) || walked.count(n)) continue;
      const double len = std::hypot(kDx[k], kDy[k]);
      const double turn = (kDx[k] * dirX + kDy[k] * dirY) / len - (len > 1.2 ? 0.05 : 0.0);
      if (turn > bestTurn) {
        bestTurn = turn;
        next = n;
      }
    }
    if (next.first >= 0) {
      // Smoothed direction of travel.
      dirX = 0.6 * dirX + 0.4 * (next.first - at.first);
      dirY = 0.6 * dirY + 0.4 * (next.second - at.second);
      walked.insert(next);
      path.push_back(next);
      stack.push_back(next);
      lastForward = path.size();
      continue;
    }
    // A dead end: close a loop onto an earlier pixel of the walk when one
    // touches this one, else go back one pixel.
    for (int k = 0; k < 8; ++k) {
      const Pixel n{at.first + kDx[k], at.second + kDy[k]};
      if (!inPiece.count(n)) continue;
      const auto onStack = std::find(stack.begin(), stack.end(), n);
      if (onStack != stack.end() && stack.end() - onStack > 4) {
        path.push_back(n);
        lastForward = path.size();
        stack.erase(onStack + 1, stack.end());
        break;
      }
    }
    if (stack.back() == at) {
      stack.pop_back();
      if (!stack.empty()) path.push_back(stack.back());
    }
  }
  path.resize(lastForward);
  Stroke stroke;
  for (const Pixel& p : path) stroke.push_back({static_cast<double>(p.first), static_cast<double>(p.second)});
  if (StartScore(rightToLeft, stroke.back().x, stroke.back().y) >
      StartScore(rightToLeft, stroke.front().x, stroke.front().y) + 2) {
    std::reverse(stroke.begin(), stroke.end());
  }
  // Smooth the pixel steps: a moving average over five points.
  Stroke smooth;
  for (size_t i = 0; i < stroke.size(); ++i) {
    const size_t lo = i >= 2 ? i - 2 : 0, hi = std::min(stroke.size() - 1, i + 2);
    Pt s{0, 0};
    for (size_t k = lo; k <= hi; ++k) {
      s.x += stroke[k].x;
      s.y += stroke[k].y;
    }
    smooth.push_back({s.x / static_cast<double>(hi - lo + 1), s.y / static_cast<double>(hi - lo + 1)});
  }
  // Every third point: a pen samples about as densely.
  Stroke out;
  for (size_t i = 0; i < smooth.size(); i += 3) out.push_back(smooth[i]);
  if (smooth.size() > 1 && (smooth.size() - 1) % 3 != 0) out.push_back(smooth.back());
  return out;
}

// The pen strokes of one glyph, bodies first then marks; empty when the
// glyph is missing.
Ink Trace(FT_Face face, hb_font_t* font, uint32_t code, bool before, bool after, bool rightToLeft) {
  Bitmap b;
  if (!Render(face, font, code, before, after, &b)) return {};
  // Thinning can wipe out a small round dot whole: such a piece comes back
  // as its centre pixel.
  const auto inked = Pieces(b);
  Thin(&b);
  for (const auto& piece : inked) {
    bool kept = false;
    long sx = 0, sy = 0;
    for (const Pixel& p : piece) {
      kept = kept || b.At(p.first, p.second);
      sx += p.first;
      sy += p.second;
    }
    if (!kept) {
      const long n = static_cast<long>(piece.size());
      b.Set(static_cast<int>(sx / n), static_cast<int>(sy / n), 1);
    }
  }
  // Short spurs are corners of the outline, no pen goes there; in Latin
  // letters the serifs too (an eighth of the em), while the teeth of an
  // Arabic seen are about that long and stay.
  CutSpurs(&b, rightToLeft ? kPixelsPerEm / 14 : kPixelsPerEm / 10);
  const auto pieces = Pieces(b);
  // The span of every inked piece, found by any of its pixels.
  std::vector<int> inkedAt(b.on.size(), -1);
  std::vector<double> inkedSpan;
  for (const auto& piece : inked) {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    for (const Pixel& p : piece) {
      inkedAt[static_cast<size_t>(p.second * b.width + p.first)] = static_cast<int>(inkedSpan.size());
      left = std::min(left, p.first);
      right = std::max(right, p.first);
      top = std::min(top, p.second);
      bottom = std::max(bottom, p.second);
    }
    inkedSpan.push_back(std::max(right - left, bottom - top));
  }
  struct Part {
    Stroke stroke;
    double left, top, right, bottom;
    double inkedSpan;
    double Extent() const { return std::max(right - left, bottom - top); }
  };
  std::vector<Part> parts;
  double largest = 0;
  for (const auto& piece : pieces) {
    const int label = inkedAt[static_cast<size_t>(piece.front().second * b.width + piece.front().first)];
    Part part{Walk(piece, rightToLeft), 1e9, 1e9, -1e9, -1e9, label >= 0 ? inkedSpan[static_cast<size_t>(label)] : 0};
    for (const Pixel& p : piece) {
      part.left = std::min<double>(part.left, p.first);
      part.right = std::max<double>(part.right, p.first);
      part.top = std::min<double>(part.top, p.second);
      part.bottom = std::max<double>(part.bottom, p.second);
    }
    largest = std::max(largest, part.Extent());
    parts.push_back(std::move(part));
  }
  // A piece under a third of the largest is a mark, written after the
  // bodies; a piece whose centre line spans under half its ink (a round or
  // square dot thins to a few pixels) or under a twentieth of the em is a
  // tap of the pen.
  const auto isMark = [&](const Part& p) { return p.Extent() * 3 < largest; };
  std::stable_sort(parts.begin(), parts.end(), [&](const Part& a, const Part& c) {
    if (isMark(a) != isMark(c)) return !isMark(a);
    if (!isMark(a)) return rightToLeft ? a.right > c.right : a.left < c.left;
    // Marks: the lower row first for Arabic (two dots under a third), left
    // to right or right to left within a row.
    const double rowA = std::round((a.top + a.bottom) / 2 / (kPixelsPerEm / 10.0));
    const double rowC = std::round((c.top + c.bottom) / 2 / (kPixelsPerEm / 10.0));
    if (rowA != rowC) return rightToLeft ? rowA > rowC : rowA < rowC;
    return rightToLeft ? a.right > c.right : a.left < c.left;
  });
  Ink ink;
  for (Part& p : parts) {
    if (p.Extent() * 2 < p.inkedSpan || p.Extent() * 20 < kPixelsPerEm) {
      const Pt c{(p.left + p.right) / 2, (p.top + p.bottom) / 2};
      p.stroke = {{c.x - 0.25, c.y - 0.25}, c, {c.x + 0.25, c.y + 0.25}};
    }
    Stroke s;
    for (const Pt& q : p.stroke) s.push_back({q.x * kUnitsPerPixel, q.y * kUnitsPerPixel});
    ink.push_back(std::move(s));
  }
  return ink;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <font file> <arabic|latin> <output> <comment>...\n", argv[0]);
    return 2;
  }
  const std::string set = argv[2];
  if (set != "arabic" && set != "latin") {
    std::fprintf(stderr, "unknown set %s\n", set.c_str());
    return 2;
  }
  FT_Library library;
  FT_Face face;
  if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, argv[1], 0, &face) != 0 ||
      FT_Set_Pixel_Sizes(face, 0, kPixelsPerEm) != 0) {
    std::fprintf(stderr, "cannot read the font %s\n", argv[1]);
    return 1;
  }
  hb_font_t* font = hb_ft_font_create_referenced(face);
  std::vector<Sample> samples;
  if (set == "arabic") {
    std::vector<arabic_letters::Character> all = arabic_letters::Letters();
    for (const auto& digit : arabic_letters::Digits()) all.push_back(digit);
    for (const auto& c : all) {
      for (const arabic_letters::Form form : arabic_letters::FormsOf(c)) {
        // Digits and the hamza have one form; a joiner before asks for the
        // final and medial forms, one after for the initial and medial.
        const bool before = form == arabic_letters::kFinal || form == arabic_letters::kMedial;
        const bool after = form == arabic_letters::kInitial || form == arabic_letters::kMedial;
        Ink ink = Trace(face, font, c.code, before, after, true);
        if (!ink.empty()) samples.push_back({c.code, static_cast<int>(form), std::move(ink)});
      }
    }
  } else {
    for (const auto& letter : latin_marks::Letters()) {
      Ink ink = Trace(face, font, letter.code, false, false, false);
      if (!ink.empty()) samples.push_back({letter.code, 0, std::move(ink)});
    }
  }
  std::string comment = std::string(face->family_name) + " " + face->style_name;
  for (int a = 4; a < argc; ++a) comment += std::string(" ") + argv[a];
  if (!font_ink::Write(argv[3], comment, samples)) {
    std::fprintf(stderr, "cannot write %s\n", argv[3]);
    return 1;
  }
  std::printf("%s: %zu letters\n", argv[3], samples.size());
  hb_font_destroy(font);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return 0;
}
