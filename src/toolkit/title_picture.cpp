// SPDX-License-Identifier: Apache-2.0
#include "title_picture.h"

#include <QColor>
#include <QCoreApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <stdexcept>

namespace toolkit {
namespace {

constexpr int kSize = kTitlePictureSize;
constexpr double kPi = std::numbers::pi;

// ---------------------------------------------------------------------------
// Deterministic noise. Only integer hashing and plain arithmetic, so the same
// build draws the same pixels on every run.

std::uint32_t hashCell(std::int32_t x, std::int32_t y, std::uint32_t seed) {
  std::uint32_t h = static_cast<std::uint32_t>(x) * 0x8da6b343u;
  h ^= static_cast<std::uint32_t>(y) * 0xd8163841u;
  h ^= seed * 0xcb1ab31fu;
  h ^= h >> 15;
  h *= 0x2c1b3c6du;
  h ^= h >> 12;
  h *= 0x297a2d39u;
  h ^= h >> 15;
  return h;
}

// A value in [0, 1).
double hash01(std::int32_t x, std::int32_t y, std::uint32_t seed) {
  return static_cast<double>(hashCell(x, y, seed) >> 8) * (1.0 / 16777216.0);
}

double mix(double a, double b, double t) { return a + (b - a) * t; }
double smoothStep(double t) { return t * t * (3.0 - 2.0 * t); }

// Smooth value noise in [-1, 1] with one lattice cell per unit.
double valueNoise(double x, double y, std::uint32_t seed) {
  const double fx = std::floor(x);
  const double fy = std::floor(y);
  const auto ix = static_cast<std::int32_t>(fx);
  const auto iy = static_cast<std::int32_t>(fy);
  const double tx = smoothStep(x - fx);
  const double ty = smoothStep(y - fy);
  const auto corner = [&](std::int32_t dx, std::int32_t dy) { return hash01(ix + dx, iy + dy, seed) * 2.0 - 1.0; };
  const double top = mix(corner(0, 0), corner(1, 0), tx);
  const double bottom = mix(corner(0, 1), corner(1, 1), tx);
  return mix(top, bottom, ty);
}

// Several octaves of value noise, in [-1, 1].
double fractalNoise(double x, double y, std::uint32_t seed, int octaves) {
  double sum = 0.0;
  double norm = 0.0;
  double amplitude = 1.0;
  for (int i = 0; i < octaves; ++i) {
    sum += amplitude * valueNoise(x, y, seed + static_cast<std::uint32_t>(i));
    norm += amplitude;
    x *= 2.07;
    y *= 2.07;
    amplitude *= 0.5;
  }
  return sum / norm;
}

// ---------------------------------------------------------------------------
// The synthetic head. Coordinates are centred on the head with the picture
// spanning about -1 .. 1; y grows downward, the front of the head is at the
// top (negative y) and the slice is at the level of the basal ganglia.

struct Point {
  double x;
  double y;
};

// Signal levels of a T1-weighted slice, 0 (no signal) .. 1.
constexpr double kWhiteMatter = 0.80;
constexpr double kGreyMatter = 0.43;
constexpr double kCsf = 0.09;
constexpr double kBone = 0.04;

// The normalised elliptic radius of p for an ellipse with the given centre,
// semi-axes and rotation (radians): below 1 inside.
double ellipseRadius(Point p, Point centre, double semiX, double semiY, double rotation) {
  const double dx = p.x - centre.x;
  const double dy = p.y - centre.y;
  const double c = std::cos(rotation);
  const double s = std::sin(rotation);
  const double u = (dx * c + dy * s) / semiX;
  const double v = (-dx * s + dy * c) / semiY;
  return std::sqrt(u * u + v * v);
}

// Signed distance of p from a tube along the quadratic curve a-b-c whose
// radius goes from ra over rb to rc: negative inside. Far from the tube the
// answer is only a lower bound, at least 0.1.
double tubeDistance(Point p, Point a, Point b, Point c, double ra, double rb, double rc) {
  // The curve lies within the bounding box of its control points.
  constexpr double kMargin = 0.1;
  const double reach = std::max({ra, rb, rc}) + kMargin;
  if (p.x < std::min({a.x, b.x, c.x}) - reach || p.x > std::max({a.x, b.x, c.x}) + reach ||
      p.y < std::min({a.y, b.y, c.y}) - reach || p.y > std::max({a.y, b.y, c.y}) + reach) {
    return kMargin;
  }
  constexpr int kSteps = 40;
  double best = 1e9;
  for (int i = 0; i <= kSteps; ++i) {
    const double t = static_cast<double>(i) / kSteps;
    const double u = 1.0 - t;
    const double dx = p.x - (u * u * a.x + 2.0 * u * t * b.x + t * t * c.x);
    const double dy = p.y - (u * u * a.y + 2.0 * u * t * b.y + t * t * c.y);
    const double r = t < 0.5 ? mix(ra, rb, 2.0 * t) : mix(rb, rc, 2.0 * t - 1.0);
    best = std::min(best, std::sqrt(dx * dx + dy * dy) - r);
  }
  return best;
}

enum class Tissue { Csf, Grey, White };

// One family of sulci: CSF along the fold lines of the given phase, reaching
// sulcusDepth below the surface, lined by grey matter of the given thickness.
Tissue sulcusTissue(double phase, double folds, double rb, double depth, double sulcusDepth, double thickness) {
  // Distance along the surface from the nearest fold line, in brain radii.
  const double arc = std::abs(std::remainder(phase, 2.0 * kPi)) / folds * std::max(rb, 0.2);
  if (depth < sulcusDepth) {
    const double csfHalfWidth = 0.004 + 0.011 * (1.0 - depth / sulcusDepth);
    if (arc < csfHalfWidth) return Tissue::Csf;
  }
  // The lining follows the sulcus round its fundus.
  const double below = std::max(0.0, depth - sulcusDepth);
  if (std::sqrt(arc * arc + below * below) < 0.010 + thickness) return Tissue::Grey;
  return Tissue::White;
}

// The cortex: grey matter along the brain surface folded into gyri, with
// sulci of CSF between them and white matter beneath. p is the point in head
// coordinates, rb its normalised radius inside the brain outline (1 at the
// surface) and angle its direction from the centre.
double cortexAt(Point p, double rb, double angle) {
  constexpr double kFolds = 17.0;  // an integer, so the folds close around the head
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  const double thickness = 0.048 + 0.012 * valueNoise(c * 3.0 + 9.0, s * 3.0 + 9.0, 25);
  const double depth = 1.0 - rb;
  // Fold lines wander sideways as they run inward.
  const double bend = 2.4 * fractalNoise(p.x * 4.5 + 3.0, p.y * 4.5 + 3.0, 23, 2);
  const double phase = kFolds * angle + 3.4 * valueNoise(c * 2.3 + 5.0, s * 2.3 + 5.0, 21) + bend;
  const double primaryDepth = 0.11 + 0.16 * (0.5 + 0.5 * valueNoise(c * 6.0 + 1.0, s * 6.0 + 1.0, 22));
  const Tissue primary = sulcusTissue(phase, kFolds, rb, depth, primaryDepth, thickness);
  // Shallower secondary sulci on some gyri, midway between the primary ones.
  Tissue secondary = Tissue::White;
  if (valueNoise(c * 4.0 + 7.0, s * 4.0 + 7.0, 24) > 0.0) {
    secondary = sulcusTissue(phase + kPi, kFolds, rb, depth, 0.075, 0.8 * thickness);
  }
  if (primary == Tissue::Csf || secondary == Tissue::Csf) return kCsf;
  if (primary == Tissue::Grey || secondary == Tissue::Grey || depth < thickness) return kGreyMatter;
  return kWhiteMatter;
}

// The brain at head coordinates p, rb and angle as for cortexAt.
double brainAt(Point p, double rb, double angle) {
  double signal = cortexAt(p, rb, angle);
  // The deep structures are symmetric: work on the right half.
  const Point q{std::abs(p.x), p.y};

  // Lateral (Sylvian) fissure over the insula.
  {
    const double d = tubeDistance(q, {0.64, -0.05}, {0.44, -0.04}, {0.41, 0.11}, 0.013, 0.012, 0.006);
    if (d < 0.0) return kCsf;
    if (d < 0.045 && signal > kGreyMatter) signal = kGreyMatter;
  }
  // Longitudinal fissure between the hemispheres, in front of and behind the
  // corpus callosum.
  if (q.y < -0.37 || q.y > 0.47) {
    if (q.x < 0.009) return kCsf;
    if (q.x < 0.05) signal = kGreyMatter;
  }
  if (q.x > 0.40 || std::abs(q.y) > 0.62) return signal;

  // Caudate heads, lentiform nuclei (putamen and globus pallidus), thalami,
  // each fading into the white matter at its rim.
  const auto nucleus = [&](double radius, double value) {
    signal = mix(signal, value, smoothStep(std::clamp((1.0 - radius) / 0.2, 0.0, 1.0)));
  };
  nucleus(ellipseRadius(q, {0.135, -0.20}, 0.06, 0.09, 0.15), 0.50);
  nucleus(ellipseRadius(q, {0.255, -0.04}, 0.048, 0.14, 0.18), 0.49);
  nucleus(ellipseRadius(q, {0.205, -0.02}, 0.03, 0.08, 0.18), 0.60);
  nucleus(ellipseRadius(q, {0.078, 0.10}, 0.07, 0.115, -0.1), 0.54);
  // Ventricles: frontal horns, third ventricle, atria with the occipital horns.
  if (tubeDistance(q, {0.05, -0.34}, {0.11, -0.24}, {0.05, -0.10}, 0.025, 0.042, 0.018) < 0.0) return kCsf;
  if (q.x < 0.010 && q.y > -0.07 && q.y < 0.17) return kCsf;
  if (tubeDistance(q, {0.12, 0.23}, {0.23, 0.33}, {0.15, 0.52}, 0.022, 0.042, 0.010) < 0.0) return kCsf;
  return signal;
}

struct HeadSample {
  double signal;    // 0 .. about 1
  double coverage;  // 1 inside the head, 0 in air
};

HeadSample headAt(Point pic) {
  const Point p{pic.x, pic.y - 0.03};
  // An egg-shaped outline, a little wider at the back, slightly irregular.
  const double semiX = 0.70 * (1.0 + 0.07 * p.y);
  const double semiY = 0.88;
  const double angle = std::atan2(p.y, p.x);
  const double wobble = 1.0 + 0.012 * valueNoise(std::cos(angle) * 3.0 + 10.0, std::sin(angle) * 3.0 + 10.0, 11);
  const double rho = std::hypot(p.x / semiX, p.y / semiY) / wobble;
  if (rho > 1.0) return {0.0, 0.0};

  double signal = 0.0;
  if (rho > 0.985) {
    signal = 0.50;  // skin
  } else if (rho > 0.955) {
    signal = 0.90;  // subcutaneous fat
  } else if (rho > 0.94) {
    signal = 0.32;  // galea and muscle
  } else if (rho > 0.915) {
    signal = kBone;  // outer table
  } else if (rho > 0.89) {
    signal = 0.55 + 0.12 * valueNoise(p.x * 40.0, p.y * 40.0, 3);  // marrow of the diploe
  } else if (rho > 0.87) {
    signal = kBone;  // inner table
  } else if (rho > 0.855) {
    signal = 0.15;  // meninges and CSF
  } else {
    signal = brainAt(p, rho / 0.855, angle);
  }

  // Tissue texture and receive-coil shading, brighter near the surface and at
  // the front.
  signal *= 1.0 + 0.06 * fractalNoise(p.x * 22.0, p.y * 22.0, 5, 3);
  signal *= 0.78 + 0.28 * rho * rho - 0.08 * p.y;
  return {signal, 1.0};
}

// ---------------------------------------------------------------------------
// Backgrounds, dark and tiled.

QRgb finelyTiled(int x, int y) {
  // 4-pixel tiles with a dark joint, each tile a shade of its own.
  if (x % 4 == 3 || y % 4 == 3) return qRgb(7, 8, 9);
  const int shade = 22 + static_cast<int>(hash01(x / 4, y / 4, 31) * 6.0);
  const int lift = (x % 4 == 0 || y % 4 == 0) ? 3 : 0;
  return qRgb(shade + lift, shade + lift + 1, shade + lift + 3);
}

QRgb bevelledSquares(int x, int y) {
  // 8-pixel squares lit from the top left.
  const int u = x % 8;
  const int v = y % 8;
  if (u == 7 || v == 7) return qRgb(6, 5, 9);
  if (u == 0 || v == 0) return qRgb(54, 50, 62);
  if (u == 6 || v == 6) return qRgb(17, 15, 21);
  return qRgb(30, 28, 36);
}

int toByte(double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 255.0))); }

struct Look {
  double dim;
  std::array<double, 3> tint;
  QRgb (*background)(int, int);
  QString methodLine;
  int visibleSize;
};

Look lookOf(TitleStyle style) {
  if (style == TitleStyle::DifferenceMap) {
    return {0.55, {0.80, 0.50, 1.00}, &bevelledSquares, QStringLiteral("（差分マップ法）"), kSize - 1};
  }
  return {0.56, {1.0, 1.0, 1.0}, &finelyTiled, QStringLiteral("（連続撮像法）"), kSize};
}

void drawHead(QImage& image, const Look& look) {
  constexpr int kSub = 2;  // samples per pixel side
  for (int py = 0; py < kSize; ++py) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(py));
    for (int px = 0; px < kSize; ++px) {
      double signal = 0.0;
      double coverage = 0.0;
      for (int sy = 0; sy < kSub; ++sy) {
        for (int sx = 0; sx < kSub; ++sx) {
          const Point pic{(px + (sx + 0.5) / kSub) / (kSize / 2.0) - 1.0,
                          (py + (sy + 0.5) / kSub) / (kSize / 2.0) - 1.0};
          const HeadSample s = headAt(pic);
          signal += s.signal * s.coverage;
          coverage += s.coverage;
        }
      }
      signal /= kSub * kSub;
      coverage /= kSub * kSub;
      // A little thermal noise in the tissue; the air shows the background.
      const double noise = 0.035 * (hash01(px, py, 41) + hash01(px, py, 42) - 1.0);
      const double value = std::max(0.0, signal + coverage * noise) * look.dim * 255.0;

      const QRgb back = look.background(px, py);
      const double bg[3] = {static_cast<double>(qRed(back)), static_cast<double>(qGreen(back)),
                            static_cast<double>(qBlue(back))};
      int out[3];
      for (int k = 0; k < 3; ++k) out[k] = toByte(mix(bg[k], value * look.tint[k], coverage));
      line[px] = qRgb(out[0], out[1], out[2]);
    }
  }
}

void drawLettering(QImage& image, const Look& look) {
  QFont font(QStringLiteral("Noto Sans CJK JP"));
  font.setPixelSize(21);
  font.setWeight(QFont::Bold);
  font.setStyleStrategy(QFont::PreferAntialias);
  const QFontMetricsF metrics(font);

  const QStringList lines = {QStringLiteral("SNR and g-factor"), QStringLiteral("mesurement"),
                             QStringLiteral("in Parallal MRI"), look.methodLine};
  constexpr double kLineStep = 31.0;
  const double blockHeight = kLineStep * static_cast<double>(lines.size() - 1) + metrics.ascent() + metrics.descent();
  const double firstBaseline = std::round((look.visibleSize - blockHeight) / 2.0 + metrics.ascent());

  QPainterPath text;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const double width = metrics.horizontalAdvance(lines[i]);
    const double x = std::round((look.visibleSize - width) / 2.0);
    text.addText(x, firstBaseline + kLineStep * static_cast<double>(i), font, lines[i]);
  }

  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // A soft shadow and a thin dark outline keep the green readable over the head.
  painter.fillPath(text.translated(1.5, 1.5), QColor(0, 0, 0, 170));
  painter.strokePath(text, QPen(QColor(0, 24, 0), 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.fillPath(text, QColor(72, 238, 72));
}

}  // namespace

QImage makeTitlePicture(TitleStyle style) {
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
    throw std::logic_error("makeTitlePicture needs a QGuiApplication for its fonts");
  }
  const Look look = lookOf(style);
  QImage image(kSize, kSize, QImage::Format_RGB32);
  drawHead(image, look);
  drawLettering(image, look);
  return image.convertToFormat(QImage::Format_RGB888);
}

}  // namespace toolkit
