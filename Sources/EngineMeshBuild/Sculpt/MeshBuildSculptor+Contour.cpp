/*
 * Turns sampled field values into a triangle surface by dual contouring. contour collects the grid
 * edges where the sign changes, finds a crossing point and normal on each, and gives every cell
 * touching such an edge one vertex, placed by solveQEF. Each edge then yields a quad joining its
 * four surrounding cells. Vertices are numbered serially and only the costly field work runs in
 * parallel, so the numbering does not depend on thread timing.
 */
#include "EngineMeshBuild/Geometry/FlatHashMap.h"
#include "EngineMeshBuild/Sculpt/MeshBuildSculptor.h"

#include "EngineCore/Diagnostics/EngineLog.h"

#include <algorithm>
#include <cmath>

namespace quarn::meshbuild {

namespace {

// The four cells around an edge, as offsets of their lowest corners.
constexpr int contourEdgeCells[3][4][3] = {
    {{0, -1, -1}, {0, 0, -1}, {0, 0, 0}, {0, -1, 0}},
    {{-1, 0, -1}, {-1, 0, 0}, {0, 0, 0}, {0, 0, -1}},
    {{-1, -1, 0}, {0, -1, 0}, {0, 0, 0}, {-1, 0, 0}},
};

// The twelve edges of a cell: corner bits (1 +x, 2 +y, 4 +z) and axis.
constexpr int contourCellEdges[12][2] = {{0, 0}, {2, 0}, {4, 0}, {6, 0}, {0, 1}, {1, 1},
                                         {4, 1}, {5, 1}, {0, 2}, {1, 2}, {2, 2}, {3, 2}};

// `point` is the flat index of the edge's lower end; the other end is one grid step along `axis`.
struct ContourEdge {
    int64_t point = 0;
    int axis = 0;
};

// Cosine of the angle between two triangle normals. A triangle without area scores -1, the worst
// value, so a split that makes one is avoided if the other is better.
float contourAgreement(vec3 u, vec3 v) {
    const float uu = dot(u, u), vv = dot(v, v);
    if (!(uu > 0) || !(vv > 0)) return -1;
    return dot(u, v) / (std::sqrt(uu) * std::sqrt(vv));
}

// Edges and vertices are numbered in 32-bit signed integers, so a larger count stops the program
// instead of wrapping.
void contourCheckIndex(std::size_t count, const char* what) {
    if (count >= (std::size_t(1) << 31)) engineFatal(std::string("sculpt ") + what + " past 2^31");
}

} // namespace

// Jacobi's method: each rotation clears one off-diagonal entry, and sweeps repeat until the rest
// is negligible or ten have run. Expects a symmetric matrix. The eigenvalues come out in no
// particular order, each with the vector of the same index.
MeshBuildSculptor::Eigen MeshBuildSculptor::symmetricEigen(const std::array<float, 9>& matrix) {
    float a[3][3], v[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) a[r][c] = matrix[size_t(r * 3 + c)];
    constexpr int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (int sweep = 0; sweep < 10; ++sweep) {
        if (std::fabs(a[0][1]) + std::fabs(a[0][2]) + std::fabs(a[1][2]) < 0.0000000001f) break;
        for (const auto& pair : pairs) {
            const int p = pair[0], q = pair[1];
            // An entry this small is already done, and dividing by it below could overflow.
            if (!(std::fabs(a[p][q]) > 0.000000000001f)) continue;
            const float theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
            const float sign = theta >= 0 ? 1.0f : -1.0f;
            // The smaller root keeps the rotation within 45 degrees. For diagonal 2, 2 and entry
            // 1, theta is 0 and t is 1, which gives the eigenvalues 1 and 3.
            const float t = sign / (std::fabs(theta) + std::sqrt(theta * theta + 1));
            const float c = 1 / std::sqrt(t * t + 1), s = t * c;
            for (int k = 0; k < 3; ++k) {
                const float kp = a[k][p], kq = a[k][q];
                a[k][p] = c * kp - s * kq;
                a[k][q] = s * kp + c * kq;
            }
            for (int k = 0; k < 3; ++k) {
                const float pk = a[p][k], qk = a[q][k];
                a[p][k] = c * pk - s * qk;
                a[q][k] = s * pk + c * qk;
            }
            // The same rotations, gathered from the identity, leave the eigenvectors in the
            // columns of v.
            for (int k = 0; k < 3; ++k) {
                const float kp = v[k][p], kq = v[k][q];
                v[k][p] = c * kp - s * kq;
                v[k][q] = s * kp + c * kq;
            }
        }
    }
    Eigen out;
    for (int i = 0; i < 3; ++i) {
        out.values[size_t(i)] = a[i][i];
        out.vectors[size_t(i)] = vec3(v[0][i], v[1][i], v[2][i]);
    }
    return out;
}

// Finds the point that best fits the planes through all crossings, which lets a vertex land on a
// sharp edge or corner. The solution is taken relative to the mean crossing, so directions the
// planes leave open stay at the mean.
vec3 MeshBuildSculptor::solveQEF(const std::vector<vec3>& points, const std::vector<vec3>& normals, vec3 cellMin,
                                 float cellSize) {
    if (points.empty()) return cellMin + cellSize / 2;
    vec3 c(0, 0, 0);
    for (const vec3& p : points) c += p;
    c = c / float(points.size());
    std::array<float, 9> a{};
    vec3 r(0, 0, 0);
    for (size_t i = 0; i < points.size(); ++i) {
        const vec3 n = normals[i];
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col) a[size_t(row * 3 + col)] += n[row] * n[col];
        r += n * dot(n, points[i] - c);
    }
    const Eigen eigen = symmetricEigen(a);
    const float largest = std::max(eigen.values[0], std::max(eigen.values[1], eigen.values[2]));
    vec3 x(0, 0, 0);
    for (size_t i = 0; i < 3; ++i) {
        const float lambda = eigen.values[i];
        // Weak directions are dropped, since dividing by a tiny eigenvalue would throw the vertex
        // far away. On a flat cell with four equal normals the values are 4, 0 and 0, and only the
        // move along the normal is solved.
        if (lambda > 0.00000001f && lambda > 0.08f * largest) {
            const vec3 e = eigen.vectors[i];
            x += e * (dot(e, r) / lambda);
        }
    }
    vec3 v = c + x;
    for (int axis = 0; axis < 3; ++axis)
        v[axis] = std::min(std::max(v[axis], cellMin[axis] - 0.02f * cellSize), cellMin[axis] + 1.02f * cellSize);
    return v;
}

// `values` must hold n[0] * n[1] * n[2] samples with x running fastest, negative inside.
std::optional<MeshBuildSculptor::Surface> MeshBuildSculptor::contour(const std::vector<float>& values,
                                                                     const ActiveLists& active, vec3 origin,
                                                                     float cell, std::array<int64_t, 3> n,
                                                                     std::vector<std::string>& warnings) const {
    const int64_t nx = n[0], ny = n[1], nz = n[2];
    const int64_t layer = nx * ny;
    std::vector<std::vector<ContourEdge>> layers(size_t(std::max<int64_t>(nz - 2, 0)));
    perform(nz - 2, [&](int64_t index) {
        const int64_t z = index + 1;
        std::vector<ContourEdge>& found = layers[size_t(index)];
        // Starting at 1 and stopping one short means all four cells around an edge exist and its
        // far end is on the grid.
        for (int64_t y = 1; y < ny - 1; ++y)
            for (int64_t x = 1; x < nx - 1; ++x) {
                const int64_t p = x + nx * (y + ny * z);
                const bool inside = values[size_t(p)] < 0;
                const int64_t steps[3] = {1, nx, layer};
                for (int axis = 0; axis < 3; ++axis)
                    if ((values[size_t(p + steps[axis])] < 0) != inside) found.push_back({p, axis});
            }
    });
    std::vector<ContourEdge> edges;
    // Joining the layers in z order makes the edge order the same on every run.
    for (std::vector<ContourEdge>& one : layers) edges.insert(edges.end(), one.begin(), one.end());
    layers.clear();
    if (edges.empty()) {
        warnings.emplace_back(sculptNothingLeftMessage);
        return std::nullopt;
    }
    contourCheckIndex(edges.size(), "edges");

    auto coords = [&](int64_t p) {
        return std::array<int64_t, 3>{p % nx, (p / nx) % ny, p / layer};
    };
    // There is one cell fewer than points along each axis, so cell indices use cx and cy, not nx
    // and ny.
    const int64_t cx = nx - 1, cy = ny - 1;
    FlatHashMap<uint64_t, int32_t, IntegerHash> edgeNumbers(edges.size());
    FlatHashMap<uint64_t, int32_t, IntegerHash> cellVertices(edges.size());
    std::vector<int64_t> cells;
    std::vector<std::array<int32_t, 4>> quads(edges.size());
    for (size_t e = 0; e < edges.size(); ++e) {
        const ContourEdge& edge = edges[e];
        edgeNumbers.tryEmplace(uint64_t(edge.point * 3 + edge.axis), int32_t(e));
        const std::array<int64_t, 3> at = coords(edge.point);
        for (int q = 0; q < 4; ++q) {
            const int* d = contourEdgeCells[edge.axis][q];
            const int64_t cellIndex = (at[0] + d[0]) + cx * ((at[1] + d[1]) + cy * (at[2] + d[2]));
            // The first edge to touch a cell gives it the next vertex number; later edges get that
            // number back.
            auto [slot, inserted] = cellVertices.tryEmplace(uint64_t(cellIndex), int32_t(cells.size()));
            if (inserted) {
                contourCheckIndex(cells.size() + 1, "vertices");
                cells.push_back(cellIndex);
            }
            quads[e][size_t(q)] = *slot;
        }
    }

    std::vector<vec3> crossings(edges.size()), crossingNormals(edges.size());
    const int64_t edgeChunks = int64_t((edges.size() + 63) / 64);
    perform(edgeChunks, [&](int64_t chunk) {
        const size_t end = std::min(edges.size(), size_t(chunk + 1) * 64);
        for (size_t e = size_t(chunk) * 64; e < end; ++e) {
            const ContourEdge& edge = edges[e];
            const int64_t steps[3] = {1, nx, layer};
            const float a = values[size_t(edge.point)], b = values[size_t(edge.point + steps[edge.axis])];
            // The ends lie on different sides of zero, so the divisor is never zero and t stays
            // within 0 to 1. For a = -0.2 and b = 0.3 the crossing is at t = 0.4.
            const float t = a / (a - b);
            const std::array<int64_t, 3> at = coords(edge.point);
            vec3 point = origin + cell * vec3(float(at[0]), float(at[1]), float(at[2]));
            point[edge.axis] += cell * t;
            crossings[e] = point;
            crossingNormals[e] = normal(point, 0.1f * cell, active.list(at[0], at[1], at[2]));
        }
    });

    Surface surface;
    surface.positions.resize(cells.size());
    surface.normals.resize(cells.size());
    const int64_t cellChunks = int64_t((cells.size() + 63) / 64);
    perform(cellChunks, [&](int64_t chunk) {
        std::vector<vec3> points, normals;
        const size_t end = std::min(cells.size(), size_t(chunk + 1) * 64);
        for (size_t v = size_t(chunk) * 64; v < end; ++v) {
            const int64_t index = cells[v];
            const int64_t x = index % cx, y = (index / cx) % cy, z = index / (cx * cy);
            points.clear();
            normals.clear();
            for (const auto& cellEdge : contourCellEdges) {
                const int corner = cellEdge[0];
                const int64_t p = (x + (corner & 1)) + nx * ((y + ((corner >> 1) & 1)) + ny * (z + ((corner >> 2) & 1)));
                // Only edges with a crossing are in the map, so a cell collects just those of its
                // twelve.
                if (const int32_t* e = edgeNumbers.find(uint64_t(p * 3 + cellEdge[1]))) {
                    points.push_back(crossings[size_t(*e)]);
                    normals.push_back(crossingNormals[size_t(*e)]);
                }
            }
            vec3 at = solveQEF(points, normals, origin + cell * vec3(float(x), float(y), float(z)), cell);
            const std::vector<int32_t>* list = active.list(x, y, z);
            const vec3 nrm = normal(at, 0.25f * cell, list);
            const float d = field(at.x, at.y, at.z, list);
            // One step along the normal by the field value pulls the vertex onto the surface. A
            // value of half a cell or more is no reliable distance here, so the vertex then stays
            // put.
            if (std::fabs(d) < 0.5f * cell) at = at - nrm * d;
            surface.positions[v] = at;
            surface.normals[v] = nrm;
        }
    });

    const std::vector<vec3>& P = surface.positions;
    surface.triangles.reserve(edges.size() * 2);
    for (size_t e = 0; e < edges.size(); ++e) {
        std::array<int32_t, 4> q = quads[e];
        // The cell order runs counterclockwise seen from the positive end of the axis, which is
        // right when the lower end is inside. Otherwise the quad is reversed so that it still
        // faces outward.
        if (!(values[size_t(edges[e].point)] < 0)) q = {q[0], q[3], q[2], q[1]};
        const vec3 p0 = P[size_t(q[0])], p1 = P[size_t(q[1])], p2 = P[size_t(q[2])], p3 = P[size_t(q[3])];
        // The four vertices rarely lie in one plane, so the quad is cut along the diagonal whose
        // two triangles bend least; a tie takes the diagonal from 0 to 2.
        const float g1 = contourAgreement(cross(p1 - p0, p2 - p0), cross(p2 - p0, p3 - p0));
        const float g2 = contourAgreement(cross(p1 - p0, p3 - p0), cross(p2 - p1, p3 - p1));
        if (g1 >= g2) {
            surface.triangles.push_back({q[0], q[1], q[2]});
            surface.triangles.push_back({q[0], q[2], q[3]});
        } else {
            surface.triangles.push_back({q[0], q[1], q[3]});
            surface.triangles.push_back({q[1], q[2], q[3]});
        }
    }
    return surface;
}

} // namespace quarn::meshbuild
