// What every lane kernel starts from, at one width: included inside the
// width's namespace, which supplies `Floats`, `Ints` and `width` (and has
// <cstring> included before). No include guard on purpose.

[[gnu::always_inline]] inline Floats lanes(float s) {
    Floats v;
    for (std::size_t l = 0; l < width; ++l) v[l] = s;
    return v;
}
[[gnu::always_inline]] inline Floats load(const float* p) {
    Floats v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
[[gnu::always_inline]] inline void put(float* p, Floats v) { std::memcpy(p, &v, sizeof v); }
[[gnu::always_inline]] inline Floats pick(Ints mask, Floats a, Floats b) {
    return Floats((Ints(a) & mask) | (Ints(b) & ~mask));
}
