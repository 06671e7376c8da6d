/*
 * Reads glTF accessors out of buffers and converts them to floats or 32-bit indices. A request
 * runs down a chain: the accessor's description is checked, its buffer view is cut from its
 * buffer, and the buffer comes from a cached resource or the GLB chunk. Each step checks its own
 * ranges and throws GLTFError::invalidData, so the conversion loops can read raw pointers without
 * further tests. Output arrays are charged to the shared budget before they are allocated. Sparse
 * replacements are written last, over the converted base values or over zeros.
 */
#include "EngineAssets/Models/GLTFParser.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace quarn {

namespace {

using ComponentType = GLTFParser::ComponentType;
using ElementType = GLTFParser::ElementType;

// The most zeros an accessor without a buffer view may ask for.
constexpr int64_t accessorZeroLimit = int64_t(1) << 28;

std::string gltfDecimal(int64_t value) { return std::to_string(value); }

// Checked signed 64-bit arithmetic: false on overflow.
bool gltfMultiply(int64_t a, int64_t b, int64_t& out) { return !__builtin_mul_overflow(a, b, &out); }

// Whether `count` elements of `size` bytes at `stride` from `offset` lie in
// `length` bytes; an overflowing product does not fit.
bool gltfElementsFit(int64_t length, int64_t offset, int64_t stride, int64_t count, int64_t size) {
    // No elements need no bytes, so this holds even for an offset beyond the end.
    if (count == 0) return true;
    // Keeps the subtraction below from going negative before the span is taken off. Callers have
    // already refused negative offsets and strides smaller than an element.
    if (length < offset) return false;
    int64_t span;
    // The last element needs its own size, not a whole stride. Two 12-byte elements at stride 32
    // need 32 + 12 = 44 bytes, not 64.
    if (!gltfMultiply(stride, count - 1, span)) return false;
    return length - offset - span >= size;
}

// Little-endian loads from any address.
template <class T> T gltfLoad(const uint8_t* p) {
    // memcpy avoids a misaligned read, as offsets and strides come from the file. The bytes are
    // taken in the machine's own order, so this relies on a little-endian host.
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}

float convertByte(const uint8_t* p) { return float(int8_t(p[0])); }
// The signed range has one more negative value: -128 / 127 is about -1.008 and is clamped to -1,
// while 127 gives exactly 1.
float convertByteNormalized(const uint8_t* p) { return std::max(float(int8_t(p[0])) / 127.0f, -1.0f); }
float convertUnsignedByte(const uint8_t* p) { return float(p[0]); }
// Unsigned values need no clamp: 0 gives 0 and 255 gives 1.
float convertUnsignedByteNormalized(const uint8_t* p) { return float(p[0]) / 255.0f; }
float convertShort(const uint8_t* p) { return float(gltfLoad<int16_t>(p)); }
// Clamped for the same reason as bytes: -32768 / 32767 lies just below -1.
float convertShortNormalized(const uint8_t* p) { return std::max(float(gltfLoad<int16_t>(p)) / 32767.0f, -1.0f); }
float convertUnsignedShort(const uint8_t* p) { return float(gltfLoad<uint16_t>(p)); }
float convertUnsignedShortNormalized(const uint8_t* p) { return float(gltfLoad<uint16_t>(p)) / 65535.0f; }
// A float holds whole numbers exactly up to 2^24; above that they may round, as 16777217 does to
// 16777216.
float convertUnsignedInt(const uint8_t* p) { return float(gltfLoad<uint32_t>(p)); }
float convertFloat(const uint8_t* p) { return gltfLoad<float>(p); }

// Converts `count` elements into `out` with one converter chosen for the
// whole run, so the loop inlines it. Float data that is tightly packed is
// copied whole.
template <GLTFParser::FloatConverter convert, int64_t size>
void convertRun(const uint8_t* start, int64_t stride, int64_t count, int64_t components, float* out) {
    // Packed means no gap between elements: three floats of 4 bytes at stride 12 qualify, at
    // stride 16 they take the loop below.
    if (convert == &convertFloat && stride == size * components) {
        std::memcpy(out, start, std::size_t(count * components * size));
        return;
    }
    for (int64_t k = 0; k < count; ++k) {
        // Each element's address is computed from the start, so bytes between elements, such as
        // other interleaved attributes, are skipped.
        const uint8_t* element = start + k * stride;
        for (int64_t c = 0; c < components; ++c) *out++ = convert(element + c * size);
    }
}

// Picks the type once per run instead of once per value. The normalized flag has no effect on
// unsigned ints and floats; floatSource refuses that combination before it gets here.
void convertElements(ComponentType type, bool normalized, const uint8_t* start, int64_t stride, int64_t count,
                     int64_t components, float* out) {
    switch (type) {
    case ComponentType::byte:
        normalized ? convertRun<convertByteNormalized, 1>(start, stride, count, components, out)
                   : convertRun<convertByte, 1>(start, stride, count, components, out);
        return;
    case ComponentType::unsignedByte:
        normalized ? convertRun<convertUnsignedByteNormalized, 1>(start, stride, count, components, out)
                   : convertRun<convertUnsignedByte, 1>(start, stride, count, components, out);
        return;
    case ComponentType::short_:
        normalized ? convertRun<convertShortNormalized, 2>(start, stride, count, components, out)
                   : convertRun<convertShort, 2>(start, stride, count, components, out);
        return;
    case ComponentType::unsignedShort:
        normalized ? convertRun<convertUnsignedShortNormalized, 2>(start, stride, count, components, out)
                   : convertRun<convertUnsignedShort, 2>(start, stride, count, components, out);
        return;
    case ComponentType::unsignedInt: convertRun<convertUnsignedInt, 4>(start, stride, count, components, out); return;
    case ComponentType::float_: convertRun<convertFloat, 4>(start, stride, count, components, out); return;
    }
}

// For index data, whose callers have already limited the type to the three unsigned ones; the
// default case therefore stands for unsigned int.
uint32_t gltfReadUnsigned(ComponentType type, const uint8_t* p) {
    switch (type) {
    case ComponentType::unsignedByte: return p[0];
    case ComponentType::unsignedShort: return gltfLoad<uint16_t>(p);
    default: return gltfLoad<uint32_t>(p);
    }
}

} // namespace

// The codes are not contiguous: 5124 has no case and gives nullopt like any unknown number, which
// callers turn into an error.
std::optional<GLTFParser::ComponentType> GLTFParser::componentType(int64_t code) {
    switch (code) {
    case 5120: return ComponentType::byte;
    case 5121: return ComponentType::unsignedByte;
    case 5122: return ComponentType::short_;
    case 5123: return ComponentType::unsignedShort;
    case 5125: return ComponentType::unsignedInt;
    case 5126: return ComponentType::float_;
    default: return std::nullopt;
    }
}

int64_t GLTFParser::componentBytes(ComponentType type) {
    switch (type) {
    case ComponentType::byte:
    case ComponentType::unsignedByte: return 1;
    case ComponentType::short_:
    case ComponentType::unsignedShort: return 2;
    case ComponentType::unsignedInt:
    case ComponentType::float_: return 4;
    }
    return 4;
}

// The match is exact, including case: "vec3" is an unknown type.
std::optional<GLTFParser::ElementType> GLTFParser::elementType(std::string_view text) {
    if (text == "SCALAR") return ElementType::scalar;
    if (text == "VEC2") return ElementType::vec2;
    if (text == "VEC3") return ElementType::vec3;
    if (text == "VEC4") return ElementType::vec4;
    if (text == "MAT2") return ElementType::mat2;
    if (text == "MAT3") return ElementType::mat3;
    if (text == "MAT4") return ElementType::mat4;
    return std::nullopt;
}

// The reverse of elementType(), used to name the expected types in an error message.
std::string_view GLTFParser::elementTypeText(ElementType type) {
    switch (type) {
    case ElementType::scalar: return "SCALAR";
    case ElementType::vec2: return "VEC2";
    case ElementType::vec3: return "VEC3";
    case ElementType::vec4: return "VEC4";
    case ElementType::mat2: return "MAT2";
    case ElementType::mat3: return "MAT3";
    case ElementType::mat4: return "MAT4";
    }
    return "";
}

// Counts values and not bytes; multiplied by componentBytes() it gives the size of a packed
// element, such as 3 × 4 = 12 for a VEC3 of floats.
int64_t GLTFParser::componentCount(ElementType type) {
    switch (type) {
    case ElementType::scalar: return 1;
    case ElementType::vec2: return 2;
    case ElementType::vec3: return 3;
    case ElementType::vec4:
    case ElementType::mat2: return 4;
    case ElementType::mat3: return 9;
    case ElementType::mat4: return 16;
    }
    return 1;
}

// Null for normalized unsigned ints and floats, so a caller must test the result before calling
// it. The other choices agree with those of convertElements().
GLTFParser::FloatConverter GLTFParser::floatConverter(ComponentType type, bool normalized) {
    switch (type) {
    case ComponentType::byte: return normalized ? convertByteNormalized : convertByte;
    case ComponentType::unsignedByte: return normalized ? convertUnsignedByteNormalized : convertUnsignedByte;
    case ComponentType::short_: return normalized ? convertShortNormalized : convertShort;
    case ComponentType::unsignedShort: return normalized ? convertUnsignedShortNormalized : convertUnsignedShort;
    case ComponentType::unsignedInt: return normalized ? nullptr : convertUnsignedInt;
    case ComponentType::float_: return normalized ? nullptr : convertFloat;
    }
    return nullptr;
}

// Keyed by URI, so buffers naming the same file load it once and the budget is passed along for
// that one load. If the resolver throws, nothing is stored.
const ResourceResolver::Resource& GLTFParser::resource(const std::string& uri, std::string_view what) {
    auto found = resources_.find(uri);
    if (found != resources_.end()) return found->second;
    ResourceResolver::Resource loaded = resolver.data(uri, what, &budget);
    return resources_.emplace(uri, std::move(loaded)).first->second;
}

std::span<const uint8_t> GLTFParser::buffer(int64_t index) {
    if (!document.buffers || index < 0 || index >= int64_t(document.buffers->size()))
        throw GLTFError::invalidData("buffer " + gltfDecimal(index) + " doesn't exist");
    // Relies on buffers_ having a slot for each buffer of the document. A filled slot has passed
    // the checks below and is returned at once.
    std::optional<std::span<const uint8_t>>& slot = buffers[std::size_t(index)];
    if (slot) return *slot;
    const GLTFDocument::Buffer& record = (*document.buffers)[std::size_t(index)];
    std::span<const uint8_t> source;
    // A URI takes precedence. The GLB chunk can stand in for buffer 0 alone, and only when that
    // buffer names no URI.
    if (record.uri) {
        const ResourceResolver::Bytes& bytes = resource(*record.uri, "buffer " + gltfDecimal(index)).bytes;
        source = std::span<const uint8_t>(*bytes);
    } else if (index == 0 && binChunk) {
        source = *binChunk;
    } else {
        throw GLTFError::missingResource("buffer " + gltfDecimal(index) + " has no URI and isn't the GLB BIN chunk");
    }
    // The negative test protects the conversion to size_t below. A source longer than byteLength
    // is accepted: 104 bytes with a byteLength of 102 pass, and the last two are cut off.
    if (record.byteLength < 0 || int64_t(source.size()) < record.byteLength)
        throw GLTFError::invalidData("buffer " + gltfDecimal(index) + " has " + gltfDecimal(int64_t(source.size())) +
                                     " bytes, but byteLength is " + gltfDecimal(record.byteLength));
    // Filled after the checks, so a bad buffer fails again on each request instead of leaving a
    // half-checked span behind.
    slot = source.first(std::size_t(record.byteLength));
    return *slot;
}

GLTFParser::BufferViewData GLTFParser::bufferView(int64_t index) {
    if (!document.bufferViews || index < 0 || index >= int64_t(document.bufferViews->size()))
        throw GLTFError::invalidData("buffer view " + gltfDecimal(index) + " doesn't exist");
    const GLTFDocument::BufferView& view = (*document.bufferViews)[std::size_t(index)];
    std::span<const uint8_t> bytes = buffer(view.buffer);
    const int64_t size = int64_t(bytes.size());
    const int64_t offset = view.byteOffset.value_or(0), length = view.byteLength;
    // Written as length <= size - offset because offset + length could overflow. In a buffer of
    // 100 bytes, offset 60 with length 40 fits and length 41 doesn't.
    if (!(offset >= 0 && length >= 0 && offset <= size && length <= size - offset))
        throw GLTFError::invalidData("buffer view " + gltfDecimal(index) + " (offset " + gltfDecimal(offset) + ", length " +
                                     gltfDecimal(length) + ") is outside buffer " + gltfDecimal(view.buffer) + " (" +
                                     gltfDecimal(size) + " bytes)");
    // Tested only when the stride is present. An absent one is passed on as such, and the accessor
    // code then uses its own element size.
    if (view.byteStride && (*view.byteStride < 4 || *view.byteStride > 252))
        throw GLTFError::invalidData("buffer view " + gltfDecimal(index) + " has byteStride " + gltfDecimal(*view.byteStride) +
                                     ", outside 4...252");
    return {bytes.subspan(std::size_t(offset), std::size_t(length)), view.byteStride};
}

// Checks what can be judged from the record alone: existence, type codes and the sign of the
// count. Offsets and sizes are left to the callers, which know the buffer view. The result points
// into the document and is valid no longer than it.
GLTFParser::AccessorDescription GLTFParser::accessorDescription(int64_t index) {
    if (!document.accessors || index < 0 || index >= int64_t(document.accessors->size()))
        throw GLTFError::invalidData("accessor " + gltfDecimal(index) + " doesn't exist");
    const GLTFDocument::Accessor& accessor = (*document.accessors)[std::size_t(index)];
    std::optional<ComponentType> component = componentType(accessor.componentType);
    if (!component)
        throw GLTFError::invalidData("accessor " + gltfDecimal(index) + " has unknown componentType " +
                                     gltfDecimal(accessor.componentType));
    std::optional<ElementType> element = elementType(accessor.type);
    if (!element) throw GLTFError::invalidData("accessor " + gltfDecimal(index) + " has unknown type " + accessor.type);
    if (accessor.count < 0) throw GLTFError::invalidData("accessor " + gltfDecimal(index) + " has a negative count");
    return {&accessor, *component, *element};
}

// A missing list is fine and gives nullopt, but a list of the wrong length is an error: two values
// where three are expected throw.
std::optional<std::vector<float>> GLTFParser::vector(const std::optional<std::vector<float>>& list, int64_t count,
                                                     std::string_view what) {
    if (!list) return std::nullopt;
    if (int64_t(list->size()) != count)
        throw GLTFError::invalidData(std::string(what) + " has " + gltfDecimal(int64_t(list->size())) +
                                     " values, expected " + gltfDecimal(count));
    return list;
}

// Here `count` is the accessor's element count, the limit for each index. Callers rely on that
// check and write to the returned positions without testing them again.
std::vector<int64_t> GLTFParser::sparseIndices(const GLTFDocument::Accessor::Sparse& sparse, int64_t accessorIndex,
                                               int64_t count) {
    const std::string accessor = gltfDecimal(accessorIndex);
    // An accessor with no elements can't pass this with any sparse count, since nothing lies in
    // 1...0.
    if (sparse.count < 1 || sparse.count > count)
        throw GLTFError::invalidData("accessor " + accessor + ": sparse count " + gltfDecimal(sparse.count) +
                                     " outside 1..." + gltfDecimal(count));
    std::optional<ComponentType> type = componentType(sparse.indices.componentType);
    if (!type || !(*type == ComponentType::unsignedByte || *type == ComponentType::unsignedShort ||
                   *type == ComponentType::unsignedInt))
        throw GLTFError::invalidData("accessor " + accessor + ": sparse indices must be unsigned byte, short or int");
    BufferViewData view = bufferView(sparse.indices.bufferView);
    const int64_t offset = sparse.indices.byteOffset.value_or(0);
    if (offset < 0) throw GLTFError::invalidData("sparse indices of accessor " + accessor + ": negative offset or count");
    // Sparse indices are read as packed, so the component size serves as both stride and element
    // size, whatever stride the view states.
    const int64_t size = componentBytes(*type), length = int64_t(view.bytes.size());
    if (!gltfElementsFit(length, offset, size, sparse.count, size))
        throw GLTFError::invalidData("sparse indices of accessor " + accessor + ": " + gltfDecimal(sparse.count) +
                                     " elements of " + gltfDecimal(size) + " bytes (stride " + gltfDecimal(size) + ", offset " +
                                     gltfDecimal(offset) + ") don't fit its " + gltfDecimal(length) + "-byte buffer view");
    // The charge comes before the allocation so that a large claimed count is met by the budget
    // first. The size is that of the widened 64-bit index, not of the one in the file.
    budget.charge(uint64_t(sparse.count), sizeof(int64_t));
    std::vector<int64_t> indices(std::size_t(sparse.count));
    const uint8_t* start = view.bytes.data() + offset;
    for (int64_t i = 0; i < sparse.count; ++i) {
        indices[std::size_t(i)] = int64_t(gltfReadUnsigned(*type, start + i * size));
        if (indices[std::size_t(i)] >= count)
            throw GLTFError::invalidData("accessor " + accessor + ": sparse index out of range");
    }
    return indices;
}

// Returns one of two forms. Plain accessors with a buffer view stay in the buffer and are
// converted on demand; those with sparse data or without a view come back as finished floats in
// `values`. Callers tell them apart by inBuffer, or let convert() do it.
GLTFParser::FloatSource GLTFParser::floatSource(int64_t index, std::initializer_list<ElementType> allowed,
                                               std::string_view what) {
    const AccessorDescription d = accessorDescription(index);
    const GLTFDocument::Accessor& accessor = *d.accessor;
    const std::string name = gltfDecimal(index);
    if (std::find(allowed.begin(), allowed.end(), d.elementType) == allowed.end()) {
        std::vector<std::string_view> texts;
        for (ElementType type : allowed) texts.push_back(elementTypeText(type));
        // Sorted so that the message doesn't depend on the order in which a caller lists the
        // types: VEC4 and VEC3 read "VEC3 or VEC4".
        std::sort(texts.begin(), texts.end());
        std::string joined;
        for (std::string_view text : texts) {
            if (!joined.empty()) joined += " or ";
            joined += text;
        }
        throw GLTFError::invalidData(std::string(what) + " (accessor " + name + ") has type " + accessor.type +
                                     ", expected " + joined);
    }
    // glTF pads the columns of small integer matrices to 4 bytes, which the element size below
    // doesn't account for: a MAT3 of bytes takes 12 bytes, not 9.
    if ((d.elementType == ElementType::mat2 || d.elementType == ElementType::mat3 ||
         d.elementType == ElementType::mat4) &&
        d.componentType != ComponentType::float_)
        throw GLTFError::invalidData(std::string(what) + ": integer matrix accessors are not supported");
    const bool normalized = accessor.normalized.value_or(false);
    if (normalized && d.componentType == ComponentType::unsignedInt)
        throw GLTFError::invalidData("accessor " + name + ": normalized unsignedInt is not allowed");
    if (normalized && d.componentType == ComponentType::float_)
        throw GLTFError::invalidData("accessor " + name + ": normalized float is not allowed");

    const int64_t components = componentCount(d.elementType), count = accessor.count;
    const int64_t size = componentBytes(d.componentType), elementSize = components * size;
    FloatSource out;
    out.components = components;
    out.count = count;
    if (!accessor.bufferView) {
        // Dividing the limit avoids an overflow in count × components. For a MAT4 the limit is
        // 2^28 / 16 = 16777216 elements.
        if (count > accessorZeroLimit / components)
            throw GLTFError::invalidData("accessor " + name + " without a buffer view claims " + gltfDecimal(count) +
                                         " elements");
        budget.charge(uint64_t(count * components), sizeof(float));
        out.values.assign(std::size_t(count * components), 0.0f);
    } else {
        BufferViewData view = bufferView(*accessor.bufferView);
        // Without a stated stride the elements are packed; with one, other data may lie between
        // them.
        const int64_t stride = view.stride.value_or(elementSize);
        // A smaller stride would make elements overlap: a VEC3 of floats needs 12 bytes, so stride
        // 8 is refused.
        if (stride < elementSize)
            throw GLTFError::invalidData("accessor " + name + ": byteStride " + gltfDecimal(stride) +
                                         " is smaller than an element (" + gltfDecimal(elementSize) + " bytes)");
        const int64_t offset = accessor.byteOffset.value_or(0);
        if (offset < 0) throw GLTFError::invalidData("accessor " + name + ": negative offset or count");
        const int64_t length = int64_t(view.bytes.size());
        if (!gltfElementsFit(length, offset, stride, count, elementSize))
            throw GLTFError::invalidData("accessor " + name + ": " + gltfDecimal(count) + " elements of " +
                                         gltfDecimal(elementSize) + " bytes (stride " + gltfDecimal(stride) + ", offset " +
                                         gltfDecimal(offset) + ") don't fit its " + gltfDecimal(length) + "-byte buffer view");
        // The fit check bounds count × components by the view's bytes.
        if (count > 0) budget.charge(uint64_t(count * components), sizeof(float));
        // The floats were charged above although none are made yet, so whoever converts the source
        // later, such as readFloats(), doesn't charge for them again. The pointer refers to the
        // buffer's bytes and doesn't own them.
        out.start = view.bytes.data() + offset;
        out.stride = stride;
        out.componentType = d.componentType;
        out.normalized = normalized;
        out.inBuffer = true;
        // Without sparse data there is nothing to change, so the source stays a view and no copy
        // is made here.
        if (!accessor.sparse) return out;
        // Replacements can't be written into the read-only buffer, so the base values are
        // converted into owned memory first.
        out.values.resize(std::size_t(count * components));
        // inBuffer must still be true for this call, or convert() would copy `values` onto itself
        // instead of reading the buffer; it is cleared right after.
        out.convert(0, count, out.values.data());
        out.inBuffer = false;
    }
    if (accessor.sparse) {
        const GLTFDocument::Accessor::Sparse& sparse = *accessor.sparse;
        std::vector<int64_t> targets = sparseIndices(sparse, index, count);
        // The replacement values have a buffer view of their own but use the accessor's component
        // type, element size and normalization.
        BufferViewData view = bufferView(sparse.values.bufferView);
        const int64_t offset = sparse.values.byteOffset.value_or(0);
        if (offset < 0) throw GLTFError::invalidData("sparse values of accessor " + name + ": negative offset or count");
        const int64_t n = int64_t(targets.size()), length = int64_t(view.bytes.size());
        // Packed like the indices: the element size is also the stride.
        if (!gltfElementsFit(length, offset, elementSize, n, elementSize))
            throw GLTFError::invalidData("sparse values of accessor " + name + ": " + gltfDecimal(n) + " elements of " +
                                         gltfDecimal(elementSize) + " bytes (stride " + gltfDecimal(elementSize) +
                                         ", offset " + gltfDecimal(offset) + ") don't fit its " + gltfDecimal(length) +
                                         "-byte buffer view");
        budget.charge(uint64_t(n * components), sizeof(float));
        std::vector<float> values(std::size_t(n * components));
        convertElements(d.componentType, normalized, view.bytes.data() + offset, elementSize, n, components,
                        values.data());
        // Target 5 of a VEC3 accessor replaces floats 15 to 17. If an index occurs twice, the
        // later value stands.
        for (int64_t i = 0; i < n; ++i)
            std::copy_n(values.begin() + i * components, components,
                        out.values.begin() + targets[std::size_t(i)] * components);
    }
    return out;
}

// Converts n elements starting at element `first`, so a caller can work through a source in
// pieces. Nothing is checked here: first + n must not exceed count, and `out` needs room for n ×
// components floats.
void GLTFParser::FloatSource::convert(int64_t first, int64_t n, float* out) const {
    if (inBuffer) {
        convertElements(componentType, normalized, start + first * stride, stride, n, components, out);
    } else if (n > 0) {
        // `first` counts elements, so it is scaled by the components. The test for n keeps memcpy
        // away from the possibly null data of an empty vector.
        std::memcpy(out, values.data() + first * components, std::size_t(n * components) * sizeof(float));
    }
}

GLTFParser::FloatData GLTFParser::readFloats(int64_t index, std::initializer_list<ElementType> allowed,
                                             std::string_view what) {
    FloatSource source = floatSource(index, allowed, what);
    FloatData out;
    out.components = source.components;
    // Finished values are moved out without a copy; a source still in the buffer is converted in
    // one run. With no elements the result is an empty list that still has its component count.
    if (!source.inBuffer) {
        out.values = std::move(source.values);
    } else if (source.count > 0) {
        out.values.resize(std::size_t(source.count * source.components));
        source.convert(0, source.count, out.values.data());
    }
    return out;
}

// Widens indices of 1, 2 or 4 bytes to 32 bits. They are returned as stored, without comparing
// them to a vertex count, which isn't known here.
std::vector<uint32_t> GLTFParser::readIndices(int64_t index, std::string_view what) {
    const AccessorDescription d = accessorDescription(index);
    const GLTFDocument::Accessor& accessor = *d.accessor;
    const std::string name = gltfDecimal(index);
    if (d.elementType != ElementType::scalar ||
        !(d.componentType == ComponentType::unsignedByte || d.componentType == ComponentType::unsignedShort ||
          d.componentType == ComponentType::unsignedInt))
        throw GLTFError::invalidData(std::string(what) + " (accessor " + name +
                                     ") must be SCALAR unsigned byte, short or int");
    const int64_t count = accessor.count, size = componentBytes(d.componentType);
    std::vector<uint32_t> out;
    if (!accessor.bufferView) {
        // Indices have one component, so the count itself is compared with the limit; an accessor
        // that passes is all zeros until sparse values replace some.
        if (count > accessorZeroLimit)
            throw GLTFError::invalidData("accessor " + name + " without a buffer view claims " + gltfDecimal(count) +
                                         " elements");
        budget.charge(uint64_t(count), sizeof(uint32_t));
        out.assign(std::size_t(count), 0);
    } else {
        BufferViewData view = bufferView(*accessor.bufferView);
        // As with floats, an unstated stride means packed. Unsigned shorts then lie 2 bytes apart,
        // and a stated stride of 4 skips two bytes after each.
        const int64_t stride = view.stride.value_or(size);
        if (stride < size)
            throw GLTFError::invalidData("accessor " + name + ": byteStride " + gltfDecimal(stride) +
                                         " is smaller than an element (" + gltfDecimal(size) + " bytes)");
        const int64_t offset = accessor.byteOffset.value_or(0);
        if (offset < 0) throw GLTFError::invalidData("accessor " + name + ": negative offset or count");
        const int64_t length = int64_t(view.bytes.size());
        if (!gltfElementsFit(length, offset, stride, count, size))
            throw GLTFError::invalidData("accessor " + name + ": " + gltfDecimal(count) + " elements of " + gltfDecimal(size) +
                                         " bytes (stride " + gltfDecimal(stride) + ", offset " + gltfDecimal(offset) +
                                         ") don't fit its " + gltfDecimal(length) + "-byte buffer view");
        // Charged at the widened size: 1000 byte indices take 1000 bytes in the file but 4000
        // here.
        budget.charge(uint64_t(count), sizeof(uint32_t));
        out.resize(std::size_t(count));
        const uint8_t* start = view.bytes.data() + offset;
        // The type is chosen outside the loops so that it isn't tested again for each index.
        switch (d.componentType) {
        case ComponentType::unsignedByte:
            for (int64_t k = 0; k < count; ++k) out[std::size_t(k)] = start[k * stride];
            break;
        case ComponentType::unsignedShort:
            for (int64_t k = 0; k < count; ++k) out[std::size_t(k)] = gltfLoad<uint16_t>(start + k * stride);
            break;
        default:
            // Packed 32-bit indices already have the output's layout and are copied as one block.
            // The count is tested because the data of an empty vector may be null.
            if (stride == 4) {
                if (count > 0) std::memcpy(out.data(), start, std::size_t(count) * 4);
                break;
            }
            for (int64_t k = 0; k < count; ++k) out[std::size_t(k)] = gltfLoad<uint32_t>(start + k * stride);
            break;
        }
    }
    // Replaces single indices after the base is complete. sparseIndices() has checked each target
    // against count, and the values are written straight into `out`, so no temporary list has to
    // be charged.
    if (accessor.sparse) {
        const GLTFDocument::Accessor::Sparse& sparse = *accessor.sparse;
        std::vector<int64_t> targets = sparseIndices(sparse, index, count);
        BufferViewData view = bufferView(sparse.values.bufferView);
        const int64_t offset = sparse.values.byteOffset.value_or(0);
        if (offset < 0) throw GLTFError::invalidData("sparse values of accessor " + name + ": negative offset or count");
        const int64_t n = int64_t(targets.size()), length = int64_t(view.bytes.size());
        // `size` is both stride and element size, as sparse values are read without gaps.
        if (!gltfElementsFit(length, offset, size, n, size))
            throw GLTFError::invalidData("sparse values of accessor " + name + ": " + gltfDecimal(n) + " elements of " +
                                         gltfDecimal(size) + " bytes (stride " + gltfDecimal(size) + ", offset " +
                                         gltfDecimal(offset) + ") don't fit its " + gltfDecimal(length) + "-byte buffer view");
        const uint8_t* start = view.bytes.data() + offset;
        for (int64_t i = 0; i < n; ++i)
            out[std::size_t(targets[std::size_t(i)])] = gltfReadUnsigned(d.componentType, start + i * size);
    }
    return out;
}

} // namespace quarn
