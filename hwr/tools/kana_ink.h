// Pen ink from stroke-ordered kana outlines: each stroke's path (SVG "M" and
// cubic "c"/"C"/"s"/"S" segments on a 109 x 109 canvas) is sampled at even
// arc length, then distorted with a fixed seed (slant, scale, stroke offset
// and point jitter) and scaled to pen coordinates. Shared by the kana tool
// and the tests; it knows nothing of the recognizer.
#ifndef HWR_TOOLS_KANA_INK_H
#define HWR_TOOLS_KANA_INK_H

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace kana_ink {

struct Pt {
  double x;
  double y;
};
using Stroke = std::vector<Pt>;
using Glyph = std::vector<Stroke>;  // in writing order

// Path outlines by code: one "d" string per stroke.
using PathTable = std::map<uint16_t, std::vector<std::string>>;

// Reads a table written by the tool: per line the code in hex, then the
// stroke paths, separated by '|'.
inline PathTable ReadPathTable(const std::string& file) {
  PathTable table;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::stringstream fields(line);
    std::string field;
    std::getline(fields, field, '|');
    const uint16_t code = static_cast<uint16_t>(std::strtoul(field.c_str(), nullptr, 16));
    while (std::getline(fields, field, '|')) table[code].push_back(field);
  }
  return table;
}

// Control polyline of one path: every cubic evaluated at 16 steps.
inline Stroke Flatten(const std::string& d) {
  Stroke out;
  size_t i = 0;
  char command = 0;
  Pt at{0, 0}, lastControl{0, 0};
  auto number = [&](double* v) -> bool {
    while (i < d.size() && (d[i] == ',' || d[i] == ' ')) ++i;
    if (i >= d.size() || !(d[i] == '-' || d[i] == '.' || (d[i] >= '0' && d[i] <= '9'))) return false;
    char* end = nullptr;
    *v = std::strtod(d.c_str() + i, &end);
    i = static_cast<size_t>(end - d.c_str());
    return true;
  };
  auto cubic = [&](Pt p1, Pt p2, Pt p3) {
    for (int k = 1; k <= 16; ++k) {
      const double t = k / 16.0, u = 1 - t;
      out.push_back({u * u * u * at.x + 3 * u * u * t * p1.x + 3 * u * t * t * p2.x + t * t * t * p3.x,
                     u * u * u * at.y + 3 * u * u * t * p1.y + 3 * u * t * t * p2.y + t * t * t * p3.y});
    }
    lastControl = p2;
    at = p3;
  };
  while (i < d.size()) {
    const char c = d[i];
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      command = c;
      ++i;
    }
    double v[6];
    if (command == 'M' || command == 'm') {
      if (!number(&v[0]) || !number(&v[1])) break;
      at = command == 'M' ? Pt{v[0], v[1]} : Pt{at.x + v[0], at.y + v[1]};
      lastControl = at;
      out.push_back(at);
    } else if (command == 'c' || command == 'C') {
      bool ok = true;
      for (double& x : v) ok = ok && number(&x);
      if (!ok) break;
      const Pt base = command == 'c' ? at : Pt{0, 0};
      cubic({base.x + v[0], base.y + v[1]}, {base.x + v[2], base.y + v[3]}, {base.x + v[4], base.y + v[5]});
    } else if (command == 's' || command == 'S') {
      bool ok = true;
      for (int k = 0; k < 4; ++k) ok = ok && number(&v[k]);
      if (!ok) break;
      const Pt base = command == 's' ? at : Pt{0, 0};
      const Pt p1{2 * at.x - lastControl.x, 2 * at.y - lastControl.y};
      cubic(p1, {base.x + v[0], base.y + v[1]}, {base.x + v[2], base.y + v[3]});
    } else {
      ++i;
    }
  }
  return out;
}

// Points at even arc length `step` along a polyline (both ends kept).
inline Stroke Resample(const Stroke& line, double step) {
  Stroke out;
  if (line.empty()) return out;
  out.push_back(line[0]);
  double carried = 0;
  for (size_t k = 1; k < line.size(); ++k) {
    const double dx = line[k].x - line[k - 1].x, dy = line[k].y - line[k - 1].y;
    const double length = std::sqrt(dx * dx + dy * dy);
    double along = step - carried;
    while (along <= length) {
      out.push_back({line[k - 1].x + dx * along / length, line[k - 1].y + dy * along / length});
      along += step;
    }
    carried = length - (along - step);
  }
  if (out.size() < 2 || std::hypot(out.back().x - line.back().x, out.back().y - line.back().y) > step / 4) {
    out.push_back(line.back());
  }
  return out;
}

struct Distortion {
  double slant = 0;    // x += slant * (y - centre)
  double scaleX = 1;
  double scaleY = 1;
  double offset = 0;   // per-stroke shift (canvas units, standard deviation)
  double jitter = 0;   // per-point noise (canvas units, standard deviation)
};

class Random {
 public:
  explicit Random(uint32_t seed) : engine_(seed) {}
  double Uniform(double low, double high) { return low + (high - low) * (engine_() >> 8) / 16777216.0; }
  double Normal(double sigma) {
    const double u1 = (static_cast<double>(engine_() >> 8) + 1) / 16777217.0;
    const double u2 = (engine_() >> 8) / 16777216.0;
    return sigma * std::sqrt(-2 * std::log(u1)) * std::cos(6.283185307179586 * u2);
  }
  // A distortion; `strength` widens the slant and scale ranges and scales
  // the stroke offset and point jitter (1: the models' own range).
  Distortion Draw(double strength = 1) {
    Distortion d;
    d.slant = Uniform(-0.25 * strength, 0.25 * strength);
    d.scaleX = Uniform(1 - 0.2 * strength, 1 + 0.2 * strength);
    d.scaleY = Uniform(1 - 0.2 * strength, 1 + 0.2 * strength);
    d.offset = 1.5 * strength;
    d.jitter = 0.6 * strength;
    return d;
  }

 private:
  std::mt19937 engine_;
};

// Pen ink of one character: samples every `step` canvas units, distorted,
// then scaled by `scale` into integer pen coordinates placed at `origin`.
inline std::vector<std::vector<std::pair<int, int>>> MakeInk(const std::vector<std::string>& paths,
                                                             const Distortion& distortion, Random* random,
                                                             double step = 2.5, double scale = 3,
                                                             Pt origin = {0, 0}) {
  std::vector<std::vector<std::pair<int, int>>> ink;
  for (const std::string& d : paths) {
    const Stroke line = Resample(Flatten(d), step);
    const double sx = random->Normal(distortion.offset), sy = random->Normal(distortion.offset);
    std::vector<std::pair<int, int>> stroke;
    for (const Pt& p : line) {
      const double x0 = p.x + sx + random->Normal(distortion.jitter);
      const double y0 = p.y + sy + random->Normal(distortion.jitter);
      const double x = 54.5 + (x0 - 54.5 + distortion.slant * (y0 - 54.5)) * distortion.scaleX;
      const double y = 54.5 + (y0 - 54.5) * distortion.scaleY;
      stroke.emplace_back(static_cast<int>(std::lround(origin.x + x * scale)),
                          static_cast<int>(std::lround(origin.y + y * scale)));
    }
    ink.push_back(std::move(stroke));
  }
  return ink;
}

}  // namespace kana_ink

#endif  // HWR_TOOLS_KANA_INK_H
