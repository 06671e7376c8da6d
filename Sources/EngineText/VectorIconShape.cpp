/*
 * Turns a fragment of SVG markup into polylines and draws those as an antialiased coverage mask.
 * The constructor splits the markup into a flat list of elements, turns each known one into point
 * lists, with curves cut into short straight pieces, and tags them as stroked or filled. Path data
 * goes through a command loop that pulls its numbers from a scanner and throws at the first syntax
 * error. `rasterize` then reads the finished polylines without changing them: it draws strokes by
 * distance first and merges fills on top, in the same buffer.
 */
#include "EngineText/VectorIconShape.h"

#include "EngineCore/Text/UTF8.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <optional>

namespace quarn {
namespace {

using Point = std::array<float, 2>;
constexpr float pi = 3.1415925f;
constexpr float tolerance = 0.35f;

// The segment count of a curve: ceil(length ÷ tolerance) within [low, high];
// a length that is not finite takes a bound rather than reaching an integer.
int segments(float length, int low, int high) {
    // A length of 3 gives ceil(8.57) = 9 segments. The negated comparison below also catches NaN,
    // which would pass a plain `n < low` test.
    float n = std::ceil(length / tolerance);
    if (!(n >= float(low))) return low;
    if (n > float(high)) return high;
    return int(n);
}

// Decimal text to a float; beyond the float range it is infinite, below it 0.
float decimal(std::string_view text) {
    double value = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // `from_chars` does not accept a leading plus, though SVG numbers may have one.
    if (first != last && *first == '+') ++first;
    auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
    (void)end;
    // On a range error `from_chars` leaves `value` untouched, so the sign of the exponent decides
    // the result: "1e-400" becomes 0 and "-1e400" minus infinity.
    if (error == std::errc::result_out_of_range) {
        bool negative = first != last && *first == '-';
        auto e = text.find_first_of("eE");
        bool tiny = e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-';
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
        if (negative) value = -value;
    }
    // Converting a double beyond the float range is undefined behaviour, so such values are caught
    // before the cast.
    if (value > double(std::numeric_limits<float>::max())) return std::numeric_limits<float>::infinity();
    if (value < -double(std::numeric_limits<float>::max())) return -std::numeric_limits<float>::infinity();
    return float(value);
}

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ','; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A cursor over number text, shared by path data, point lists and single attributes. A successful
// read leaves `position` just past the token; a failed one consumes only the separators before it.
struct NumberScanner {
    std::string_view text;
    std::size_t position = 0;

    void skipSeparators() {
        while (position < text.size() && isSeparator(text[position])) ++position;
    }
    bool atEnd() const { return position >= text.size(); }

    std::optional<float> number() {
        skipSeparators();
        std::size_t start = position, p = position;
        if (p < text.size() && (text[p] == '+' || text[p] == '-')) ++p;
        bool digitFirst = p < text.size() && isDigit(text[p]);
        // A number may start with its dot, as in "-.5", but a sign or a dot without a digit after
        // it is not a number.
        bool dotFirst = p + 1 < text.size() && text[p] == '.' && isDigit(text[p + 1]);
        if (!digitFirst && !dotFirst) {
            position = start;
            return std::nullopt;
        }
        bool dot = false;
        // A second dot ends the number, so the compact form "1.5.5" reads as 1.5 and then .5.
        while (p < text.size() && (isDigit(text[p]) || (text[p] == '.' && !dot))) {
            if (text[p] == '.') dot = true;
            ++p;
        }
        // The exponent is taken only when a digit follows it; otherwise the "e" stays unread, and
        // "2em" gives 2 with the position at "em".
        if (p < text.size() && (text[p] == 'e' || text[p] == 'E')) {
            std::size_t q = p + 1;
            if (q < text.size() && (text[q] == '+' || text[q] == '-')) ++q;
            if (q < text.size() && isDigit(text[q])) {
                while (q < text.size() && isDigit(text[q])) ++q;
                p = q;
            }
        }
        position = p;
        return decimal(text.substr(start, p - start));
    }

    // An arc flag: one "0" or "1" after optional separators.
    std::optional<bool> flag() {
        skipSeparators();
        // Exactly one character is taken, because flags may be packed against what follows: "015"
        // is flag 0, flag 1 and then the number 5.
        if (position < text.size() && (text[position] == '0' || text[position] == '1')) return text[position++] == '1';
        return std::nullopt;
    }
};

// Stops at the first thing that is not a number and keeps what came before: "1 2 x 3" gives 1 and
// 2.
std::vector<float> numbers(std::string_view text) {
    NumberScanner s{text};
    std::vector<float> out;
    while (auto n = s.number()) out.push_back(*n);
    return out;
}

struct Element {
    std::string tag;
    std::map<std::string, std::string, std::less<>> attributes;
};

// The result is a view into `s`, so it must not outlive the text behind `s`.
std::string_view trimmed(std::string_view s, std::string_view set) {
    auto a = s.find_first_not_of(set);
    if (a == std::string_view::npos) return {};
    auto b = s.find_last_not_of(set);
    return s.substr(a, b - a + 1);
}

// Lists the opening and self-closing tags in document order, with no record of nesting. A "<" that
// has no ">" after it ends the reading, and the elements found so far are kept.
std::vector<Element> elements(std::string_view markup) {
    std::vector<Element> out;
    std::size_t at = 0;
    for (;;) {
        auto open = markup.find('<', at);
        if (open == std::string_view::npos) break;
        auto close = markup.find('>', open + 1);
        if (close == std::string_view::npos) break;
        std::string_view body = markup.substr(open + 1, close - open - 1);
        at = close + 1;
        // Closing tags, comments, declarations and processing instructions carry no geometry.
        if (body.empty() || body[0] == '/' || body[0] == '!' || body[0] == '?') continue;
        // Drops the slash of a self-closing tag. The check above rules out a body that is only a
        // slash, so something is left for the tag name.
        if (body.back() == '/') body.remove_suffix(1);
        Element e;
        auto tagEnd = body.find_first_of(" \t\n\r");
        e.tag = std::string(body.substr(0, tagEnd));
        std::string_view rest = tagEnd == std::string_view::npos ? std::string_view() : body.substr(tagEnd);
        for (;;) {
            auto equals = rest.find('=');
            if (equals == std::string_view::npos) break;
            std::string key(trimmed(rest.substr(0, equals), " \t\n\r"));
            std::size_t p = equals + 1;
            while (p < rest.size() && (rest[p] == ' ' || rest[p] == '\t' || rest[p] == '\n' || rest[p] == '\r')) ++p;
            // A value without quotes, or without its closing quote, ends the attribute list, but
            // the element stays with the attributes read so far.
            if (p >= rest.size() || (rest[p] != '"' && rest[p] != '\'')) break;
            auto end = rest.find(rest[p], p + 1);
            if (end == std::string_view::npos) break;
            // A repeated attribute overwrites the earlier one.
            e.attributes[key] = std::string(rest.substr(p + 1, end - p - 1));
            rest = rest.substr(end + 1);
        }
        out.push_back(std::move(e));
    }
    return out;
}

float distance(Point a, Point b) { return std::hypot(b[0] - a[0], b[1] - a[1]); }

// The points after p0 of a cubic curve.
std::vector<Point> cubic(Point p0, Point c1, Point c2, Point p3) {
    // The control polygon is at least as long as the curve, so the count errs towards more
    // segments. For (0,0), (0,1), (1,1), (1,0) the length is 3, which gives 9.
    int n = segments(distance(p0, c1) + distance(c1, c2) + distance(c2, p3), 2, 96);
    std::vector<Point> out;
    out.reserve(std::size_t(n));
    // Starts at 1 because the caller already holds p0; at i = n, t is 1 and the weights leave p3
    // alone.
    for (int i = 1; i <= n; ++i) {
        float t = float(i) / float(n), u = 1 - t;
        float a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
        out.push_back({a * p0[0] + b * c1[0] + c * c2[0] + d * p3[0], a * p0[1] + b * c1[1] + c * c2[1] + d * p3[1]});
    }
    return out;
}

// The points after `from` of an elliptical arc, by the endpoint-to-centre
// conversion; the last is exactly `to`.
std::vector<Point> arc(Point from, Point to, float rx, float ry, float rotation, bool large, bool sweep) {
    rx = std::abs(rx);
    ry = std::abs(ry);
    // A radius that is zero, tiny or NaN makes the arc a straight line, which also keeps the
    // divisions below away from zero.
    if (!(rx > 1e-6f) || !(ry > 1e-6f) || from == to) return {to};
    float phi = rotation * pi / 180, cosPhi = std::cos(phi), sinPhi = std::sin(phi);
    // Half the chord, turned into the ellipse's own axes; the centre is found in that frame and
    // turned back afterwards.
    float dx = (from[0] - to[0]) / 2, dy = (from[1] - to[1]) / 2;
    float x1 = cosPhi * dx + sinPhi * dy, y1 = -sinPhi * dx + cosPhi * dy;
    float lambda = x1 * x1 / (rx * rx) + y1 * y1 / (ry * ry);
    // The radii are too small to reach both ends, so both grow by the same factor until they just
    // do. From (0,0) to (4,0) with radii of 1, lambda is 4 and the radii become 2, with the centre
    // at (2,0).
    if (lambda > 1) {
        float s = std::sqrt(lambda);
        rx *= s;
        ry *= s;
    }
    float rx2 = rx * rx, ry2 = ry * ry;
    float numerator = rx2 * ry2 - rx2 * y1 * y1 - ry2 * x1 * x1, denominator = rx2 * y1 * y1 + ry2 * x1 * x1;
    // After the radii have been scaled up the numerator is about 0 and rounding can push it below,
    // so it is clamped to keep the square root from giving NaN.
    float factor = denominator > 0 ? std::sqrt(std::max(0.0f, numerator) / denominator) : 0;
    // Two ellipses of this size pass through both ends; the sign picks the centre that fits the
    // two flags.
    if (large == sweep) factor = -factor;
    float cx1 = factor * rx * y1 / ry, cy1 = -factor * ry * x1 / rx;
    float cx = cosPhi * cx1 - sinPhi * cy1 + (from[0] + to[0]) / 2;
    float cy = sinPhi * cx1 + cosPhi * cy1 + (from[1] + to[1]) / 2;
    float ux = (x1 - cx1) / rx, uy = (y1 - cy1) / ry, vx = (-x1 - cx1) / rx, vy = (-y1 - cy1) / ry;
    float theta = std::atan2(uy, ux);
    float delta = std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    // `atan2` gives the shorter way round, within plus or minus pi. A full turn is added or taken
    // off when that runs against the sweep direction.
    if (!sweep && delta > 0) delta -= 2 * pi;
    if (sweep && delta < 0) delta += 2 * pi;
    int n = segments(std::max(rx, ry) * std::abs(delta), 2, 128);
    std::vector<Point> out;
    out.reserve(std::size_t(n));
    // Stops one short so that the end point is pushed as given; rounding in the angles would
    // otherwise leave a small gap before the next segment.
    for (int i = 1; i < n; ++i) {
        float a = theta + delta * float(i) / float(n);
        float ca = std::cos(a), sa = std::sin(a);
        out.push_back({cx + rx * cosPhi * ca - ry * sinPhi * sa, cy + rx * sinPhi * ca + ry * cosPhi * sa});
    }
    out.push_back(to);
    return out;
}

// One subpath or shape outline before the constructor adds the element's stroke and fill flags.
struct PathLine {
    std::vector<Point> points;
    bool closed;
};

// Runs path commands against a current point and gives one line per subpath. The first syntax
// error throws, so a caller gets the whole path or nothing.
std::vector<PathLine> parsePath(std::string_view d) {
    auto fail = [&]() -> VectorIconError { return VectorIconError::badPath(std::string(d)); };
    NumberScanner s{d};
    std::vector<PathLine> out;
    std::vector<Point> subpath;
    Point current{0, 0}, start{0, 0}, lastControl{0, 0};
    // A `command` of 0 means that a letter must come next. `previous` holds the last command in
    // upper case, which tells S and T whether `lastControl` is theirs to use.
    char command = 0, previous = 0;
    auto flush = [&] {
        if (!subpath.empty()) out.push_back({std::move(subpath), false});
        subpath.clear();
    };
    auto lineTo = [&](Point p) {
        // After a Z the subpath is empty while the current point is still valid, so drawing on
        // without an M begins there.
        if (subpath.empty()) subpath.push_back(current);
        subpath.push_back(p);
        current = p;
    };
    auto extend = [&](const std::vector<Point>& points) {
        if (subpath.empty()) subpath.push_back(current);
        subpath.insert(subpath.end(), points.begin(), points.end());
        // Needs at least one point; `cubic` and `arc` both return one or more.
        current = points.back();
    };
    auto need = [&]() {
        auto n = s.number();
        if (!n) throw fail();
        return *n;
    };
    auto point = [&](bool relative) {
        // Declarators run left to right, so x is read before y. As arguments of one call the two
        // reads would have no fixed order.
        float x = need(), y = need();
        return relative ? Point{current[0] + x, current[1] + y} : Point{x, y};
    };
    for (;;) {
        s.skipSeparators();
        if (s.atEnd()) {
            flush();
            return out;
        }
        char c = d[s.position];
        // A letter replaces the command; without one the last command repeats, so "L 1 1 2 2"
        // draws two lines.
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            command = c;
            ++s.position;
        } else if (!command) {
            throw fail();
        }
        bool relative = command >= 'a';
        char upper = char(relative ? command - 32 : command);
        switch (upper) {
        case 'M': {
            // A relative move counts from the current point, even right after another subpath, and
            // is read before that subpath is stored.
            Point p = point(relative);
            flush();
            subpath.push_back(p);
            current = start = p;
            // Further pairs after a move are lines: "m 1 1 2 0" starts at (1,1) and draws to
            // (3,1).
            command = relative ? 'l' : 'L';
            break;
        }
        case 'L': lineTo(point(relative)); break;
        case 'H': {
            float x = need();
            lineTo({relative ? current[0] + x : x, current[1]});
            break;
        }
        case 'V': {
            float y = need();
            lineTo({current[0], relative ? current[1] + y : y});
            break;
        }
        case 'C': {
            // All three points are relative to the same current point, which moves only in
            // `extend`.
            Point c1 = point(relative), c2 = point(relative), p = point(relative);
            extend(cubic(current, c1, c2, p));
            lastControl = c2;
            break;
        }
        case 'S': {
            // Mirrors the last control point through the current point to keep the join smooth:
            // with the current point (10,0) and control (8,3) it is (12,-3). After any command
            // other than C or S the current point itself is used.
            Point c1 = (previous == 'C' || previous == 'S')
                           ? Point{2 * current[0] - lastControl[0], 2 * current[1] - lastControl[1]}
                           : current;
            Point c2 = point(relative), p = point(relative);
            extend(cubic(current, c1, c2, p));
            lastControl = c2;
            break;
        }
        case 'Q':
        case 'T': {
            Point control;
            if (upper == 'Q')
                control = point(relative);
            else
                control = (previous == 'Q' || previous == 'T')
                              ? Point{2 * current[0] - lastControl[0], 2 * current[1] - lastControl[1]}
                              : current;
            Point p = point(relative);
            // Raises the quadratic to an equal cubic, so that one flattening routine serves both.
            // From (0,0) by (3,3) to (6,0), the cubic's controls are (2,2) and (4,2).
            Point c1{current[0] + 2.0f / 3 * (control[0] - current[0]), current[1] + 2.0f / 3 * (control[1] - current[1])};
            Point c2{p[0] + 2.0f / 3 * (control[0] - p[0]), p[1] + 2.0f / 3 * (control[1] - p[1])};
            extend(cubic(current, c1, c2, p));
            // Keeps the quadratic's own control, not the cubic's, because a following T mirrors
            // that one.
            lastControl = control;
            break;
        }
        case 'A': {
            float rx = need(), ry = need(), rotation = need();
            auto large = s.flag();
            if (!large) throw fail();
            auto sweep = s.flag();
            if (!sweep) throw fail();
            Point p = point(relative);
            extend(arc(current, p, rx, ry, rotation, *large, *sweep));
            break;
        }
        case 'Z': {
            // A single point has nothing to close and is kept as an open dot; an empty subpath, as
            // after a second Z, adds nothing.
            if (subpath.size() >= 2)
                out.push_back({std::move(subpath), true});
            else if (subpath.size() == 1)
                out.push_back({std::move(subpath), false});
            subpath.clear();
            // Drawing resumes from where the closed subpath began. Clearing the command makes a
            // number directly after Z an error.
            current = start;
            command = 0;
            break;
        }
        default: throw fail();
        }
        previous = upper;
    }
}

// The fallback serves only a missing attribute. One that is present but malformed, such as "12px",
// gives 0 instead.
float attribute(const Element& e, const char* name, float fallback = 0) {
    auto it = e.attributes.find(name);
    if (it == e.attributes.end()) return fallback;
    std::string_view text = trimmed(it->second, " \t");
    NumberScanner s{text};
    auto n = s.number();
    // Only a whole decimal number counts; anything else reads as 0.
    if (!n || s.position != text.size() || text.empty() || isSeparator(text[0])) return 0;
    return *n;
}

bool has(const Element& e, const char* name) { return e.attributes.count(name) > 0; }

std::vector<Point> ellipse(float cx, float cy, float rx, float ry) {
    // Sized by the circle of the larger radius: a radius of 3 gives 54 points, and one of 10 would
    // need 180 and is held at 160.
    int n = segments(std::max(rx, ry) * 2 * pi, 12, 160);
    std::vector<Point> points;
    // The first point is not repeated at the end; callers mark the outline closed, which supplies
    // the last edge.
    for (int i = 0; i < n; ++i) {
        float a = 2 * pi * float(i) / float(n);
        points.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
    }
    return points;
}

std::vector<Point> pairs(const std::string& text) {
    auto n = numbers(text);
    std::vector<Point> points;
    // A leftover odd number is dropped: "0 0 5 5 9" gives two points.
    for (std::size_t i = 0; i + 1 < n.size(); i += 2) points.push_back({n[i], n[i + 1]});
    return points;
}

std::vector<Point> rectangle(const Element& e) {
    float x = attribute(e, "x"), y = attribute(e, "y"), w = attribute(e, "width"), h = attribute(e, "height");
    // A radius given alone serves both axes, and with neither given the corners are square.
    float rx = has(e, "rx") ? attribute(e, "rx") : attribute(e, "ry");
    float ry = has(e, "ry") ? attribute(e, "ry") : rx;
    // Corners may meet but not overlap: a width of 10 limits an rx of 8 to 5.
    rx = std::min(rx, w / 2);
    ry = std::min(ry, h / 2);
    if (!(rx > 0 && ry > 0)) return {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
    int n = segments(std::max(rx, ry) * (pi / 2), 2, 32);
    // Corner centres with their start angles, from top right on. As y points down, growing angles
    // run clockwise on screen, so each arc ends where a straight side begins and the jump to the
    // next corner draws that side.
    const std::array<float, 3> corners[] = {
        {x + w - rx, y + ry, -pi / 2}, {x + w - rx, y + h - ry, 0}, {x + rx, y + h - ry, pi / 2}, {x + rx, y + ry, pi}};
    std::vector<Point> points;
    for (const auto& corner : corners)
        for (int j = 0; j <= n; ++j) {
            float a = corner[2] + (pi / 2) * float(j) / float(n);
            points.push_back({corner[0] + rx * std::cos(a), corner[1] + ry * std::sin(a)});
        }
    return points;
}

} // namespace

VectorIconError VectorIconError::badPath(std::string pathData) {
    std::string shown;
    std::size_t i = 0;
    // Counts decoded characters rather than bytes, so the cut does not fall inside a multi-byte
    // sequence.
    for (int count = 0; count < 60 && i < pathData.size(); ++count) utf8::append(shown, utf8::decode(pathData, i));
    return VectorIconError(Kind::badPath, std::move(pathData), "bad SVG path data: " + shown);
}

VectorIconError VectorIconError::empty() {
    return VectorIconError(Kind::empty, "", "no SVG elements (path, circle, ellipse, rect, line, polyline, polygon)");
}

VectorIconShape::VectorIconShape(std::string_view svg) {
    for (const Element& e : elements(svg)) {
        auto stroke = e.attributes.find("stroke"), fill = e.attributes.find("fill");
        // Line icons set the defaults: stroked unless "none", filled only when a fill other than
        // "none" is given. Plain SVG has them the other way round. Colours are not read.
        bool stroked = stroke == e.attributes.end() || stroke->second != "none";
        bool filled = fill != e.attributes.end() && fill->second != "none";
        std::vector<PathLine> lines;
        if (e.tag == "path") {
            auto d = e.attributes.find("d");
            // A path without `d` parses as empty text and adds no lines, which is not an error in
            // itself.
            lines = parsePath(d == e.attributes.end() ? std::string_view() : std::string_view(d->second));
        } else if (e.tag == "circle") {
            float r = attribute(e, "r");
            lines.push_back({ellipse(attribute(e, "cx"), attribute(e, "cy"), r, r), true});
        } else if (e.tag == "ellipse") {
            lines.push_back({ellipse(attribute(e, "cx"), attribute(e, "cy"), attribute(e, "rx"), attribute(e, "ry")), true});
        } else if (e.tag == "line") {
            lines.push_back({{{attribute(e, "x1"), attribute(e, "y1")}, {attribute(e, "x2"), attribute(e, "y2")}}, false});
        } else if (e.tag == "polyline" || e.tag == "polygon") {
            auto points = e.attributes.find("points");
            lines.push_back({points == e.attributes.end() ? std::vector<Point>() : pairs(points->second),
                             e.tag == "polygon"});
        } else if (e.tag == "rect") {
            lines.push_back({rectangle(e), true});
        }
        // Elements with an unknown tag arrive here with no lines. Empty lists are dropped because
        // a stored polyline must have a point, and all subpaths of one path get the same flags.
        for (PathLine& l : lines)
            if (!l.points.empty()) polylines_.push_back(Polyline{std::move(l.points), l.closed, stroked, filled});
    }
    if (polylines_.empty()) throw VectorIconError::empty();
}

std::vector<uint8_t> VectorIconShape::rasterize(int32_t size, float scale, float halfWidth) const {
    if (size <= 0) return {};
    const std::size_t count = std::size_t(size) * std::size_t(size);
    std::vector<uint8_t> out(count, 0);
    auto finite = [](Point p) { return std::isfinite(p[0]) && std::isfinite(p[1]); };
    auto scaled = [&](Point p) { return Point{p[0] * scale, p[1] * scale}; };
    auto squaredDistance = [](Point p, Point a, Point b) {
        float ex = b[0] - a[0], ey = b[1] - a[1], px = p[0] - a[0], py = p[1] - a[1];
        float length = ex * ex + ey * ey;
        // Projects the pixel onto the segment and clamps to its ends, which makes caps and joins
        // round. A segment of zero length measures the distance to its point.
        float t = length > 0 ? std::clamp((px * ex + py * ey) / length, 0.0f, 1.0f) : 0.0f;
        float dx = px - t * ex, dy = py - t * ey;
        return dx * dx + dy * dy;
    };
    // Rounds to the nearest step, so half coverage, 127.5, becomes 128.
    auto coverage = [](float v) { return v <= 0 ? uint8_t(0) : uint8_t(std::lround(std::min(v, 1.0f) * 255)); };
    // A float bound to a pixel index, clamped before any integer conversion.
    auto column = [&](float v) { return int(std::clamp(v, 0.0f, float(size))); };

    // Squared distance from each pixel centre to the closest stroked segment. Keeping the minimum
    // over all segments stops overlaps and joins from adding up, and the root is taken just once
    // per pixel.
    std::vector<float> nearest(count, std::numeric_limits<float>::infinity());
    bool anyStroke = false;
    auto stroke = [&](Point a, Point b) {
        if (!finite(a) || !finite(b)) return;
        // Coverage reaches 0 at `halfWidth` + 0.5, so a margin of one more pixel holds every pixel
        // the segment can touch; the rest of the mask is not visited.
        float grow = halfWidth + 1;
        int x0 = column(std::floor(std::min(a[0], b[0]) - grow)), x1 = column(std::ceil(std::max(a[0], b[0]) + grow));
        int y0 = column(std::floor(std::min(a[1], b[1]) - grow)), y1 = column(std::ceil(std::max(a[1], b[1]) + grow));
        for (int r = y0; r < y1; ++r)
            for (int c = x0; c < x1; ++c) {
                float& d = nearest[std::size_t(r) * std::size_t(size) + std::size_t(c)];
                d = std::min(d, squaredDistance({float(c) + 0.5f, float(r) + 0.5f}, a, b));
            }
        anyStroke = true;
    };
    for (const Polyline& p : polylines_) {
        if (!p.stroked) continue;
        // A lone point becomes a round dot as wide as the stroke.
        if (p.points.size() == 1) stroke(scaled(p.points[0]), scaled(p.points[0]));
        for (std::size_t i = 1; i < p.points.size(); ++i) stroke(scaled(p.points[i - 1]), scaled(p.points[i]));
        // An outline whose last point already equals its first needs no closing segment.
        if (p.closed && p.points.size() > 1 && p.points.back() != p.points.front())
            stroke(scaled(p.points.back()), scaled(p.points.front()));
    }
    // With a half width of 1, a centre at distance 0.5 gets 255, one at 1 gets 128 and one at 1.5
    // gets 0.
    if (anyStroke)
        for (std::size_t i = 0; i < count; ++i)
            if (std::isfinite(nearest[i])) out[i] = coverage(halfWidth + 0.5f - std::sqrt(nearest[i]));

    // Edges of all filled polylines go into one list, so their windings add up across elements
    // too, and an inner outline running the opposite way cuts a hole.
    std::vector<std::array<Point, 2>> edges;
    for (const Polyline& p : polylines_) {
        if (!p.filled || p.points.size() <= 2) continue;
        for (std::size_t i = 0; i < p.points.size(); ++i) {
            // The modulo joins the last point to the first, so open polylines are filled as if
            // closed.
            Point a = scaled(p.points[i]), b = scaled(p.points[(i + 1) % p.points.size()]);
            if (finite(a) && finite(b)) edges.push_back({a, b});
        }
    }
    if (!edges.empty()) {
        for (int r = 0; r < size; ++r)
            for (int c = 0; c < size; ++c) {
                Point p{float(c) + 0.5f, float(r) + 0.5f};
                int winding = 0;
                float best = std::numeric_limits<float>::infinity();
                for (const auto& [a, b] : edges) {
                    // The sign tells on which side of the edge the pixel centre lies. Together
                    // with the tests below, it counts edges crossing a ray to the right, up or
                    // down by direction. Each y range leaves out its larger end, so a vertex
                    // shared by two edges is not counted twice, and horizontal edges never count.
                    float cross = (b[0] - a[0]) * (p[1] - a[1]) - (p[0] - a[0]) * (b[1] - a[1]);
                    if (a[1] <= p[1] && p[1] < b[1] && cross > 0) ++winding;
                    if (b[1] <= p[1] && p[1] < a[1] && cross < 0) --winding;
                    best = std::min(best, squaredDistance(p, a, b));
                }
                float d = std::sqrt(best);
                // The half-pixel ramp is centred on the edge: a centre 0.25 inside gives 0.75, or
                // 191, and one 0.25 outside gives 0.25, or 64.
                float s = winding != 0 ? d + 0.5f : -d + 0.5f;
                uint8_t& byte = out[std::size_t(r) * std::size_t(size) + std::size_t(c)];
                // Takes the larger of stroke and fill, so the soft edge of a fill cannot lighten
                // the stroke drawn over it.
                byte = std::max(byte, coverage(s));
            }
    }
    return out;
}

} // namespace quarn
