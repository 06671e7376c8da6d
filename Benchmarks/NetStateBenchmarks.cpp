// Replicated state as bytes, each beside a plain reference in the same run:
// - a 10,000-entity state with 10 % of its entities changed (a Transform moved
//   a few millimetres and one generic component): computing and encoding the
//   delta snapshot, and decoding and applying it, beside memcpy of the whole
//   state's bytes; a full snapshot of the same state encoded beside it;
// - the value codec encoding and decoding a 20-field component beside the
//   JSON coder writing and reading the same component as compact text;
// - deflate at level 6 and inflate of a 100 KB snapshot beside memcpy;
// - the bytes of one moved entity's entry beside its in-memory record.
// Each "ratio" counter is ours over the reference: the median of rounds
// timed alternately, so both meet the same load.
#include "BriefRun.h"
#include "Support/SideBySide.h"
#include "EngineNet/Codec/NetBinaryDecoder.h"
#include "EngineNet/Codec/NetBinaryEncoder.h"
#include "EngineNet/State/NetComponentCoder.h"
#include "EngineNet/State/NetSnapshot.h"
#include "EngineNet/Wire/NetCompression.h"
#include "EngineScene/JSON/JSONValueCoder.h"
#include "EngineScene/JSON/JSONWriter.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

using namespace quarn;

namespace {

using Bytes = std::vector<uint8_t>;

// States lays the entities out as a grid 100 wide with a spacing of 2, so 10,000 fills it exactly:
// entity 250 starts at x = 100, z = 4.
constexpr int entityCount = 10000;

// A component of twenty fields of the usual kinds.
struct Vitals {
    // Twenty fields: five int32, three uint32, one int64, five float, one double, three bool and
    // two strings. A new field has to be added to encode and decode as well, and shifts both the
    // time and the size figures.
    int32_t health = 100, mana = 40, stamina = 75, level = 12, experience = 48210;
    uint32_t flags = 0x2A, team = 2, kills = 17;
    int64_t lastHit = 123456789;
    float speed = 4.5f, armour = 0.35f, regen = 1.25f, heat = 36.6f, charge = 0.8f;
    double birth = 1234.5678;
    bool alive = true, stunned = false, visible = true;
    std::string title = "Warden";
    std::string faction = "North";

    // Both the binary and the JSON encoder call this one method, so the two codecs do the same
    // work field by field. The keys must stay the same as in decode.
    void encode(Encoder& encoder) const {
        KeyedEncodingContainer c = encoder.container();
        c.encode(health, "health"), c.encode(mana, "mana"), c.encode(stamina, "stamina");
        c.encode(level, "level"), c.encode(experience, "experience"), c.encode(flags, "flags");
        c.encode(team, "team"), c.encode(kills, "kills"), c.encode(lastHit, "lastHit");
        c.encode(speed, "speed"), c.encode(armour, "armour"), c.encode(regen, "regen");
        c.encode(heat, "heat"), c.encode(charge, "charge"), c.encode(birth, "birth");
        c.encode(alive, "alive"), c.encode(stunned, "stunned"), c.encode(visible, "visible");
        c.encode(title, "title"), c.encode(faction, "faction");
    }
    // The type in each decode call has to be spelled out, since it can't be deduced from the key,
    // and should stay that of the field it fills.
    static Vitals decode(Decoder& decoder) {
        KeyedDecodingContainer c = decoder.container();
        Vitals v;
        v.health = c.decode<int32_t>("health"), v.mana = c.decode<int32_t>("mana");
        v.stamina = c.decode<int32_t>("stamina"), v.level = c.decode<int32_t>("level");
        v.experience = c.decode<int32_t>("experience"), v.flags = c.decode<uint32_t>("flags");
        v.team = c.decode<uint32_t>("team"), v.kills = c.decode<uint32_t>("kills");
        v.lastHit = c.decode<int64_t>("lastHit"), v.speed = c.decode<float>("speed");
        v.armour = c.decode<float>("armour"), v.regen = c.decode<float>("regen");
        v.heat = c.decode<float>("heat"), v.charge = c.decode<float>("charge");
        v.birth = c.decode<double>("birth"), v.alive = c.decode<bool>("alive");
        v.stunned = c.decode<bool>("stunned"), v.visible = c.decode<bool>("visible");
        v.title = c.decode<std::string>("title"), v.faction = c.decode<std::string>("faction");
        return v;
    }
};

// A small generic component: the one that changes beside the transform.
struct Status {
    int32_t health = 100;
    uint32_t state = 1;
    void encode(Encoder& encoder) const {
        KeyedEncodingContainer c = encoder.container();
        c.encode(health, "health"), c.encode(state, "state");
    }
};

// Only x and z vary; the height and rotation are fixed. The rotation has unit length, as 0.6² +
// 0.8² = 1.
Bytes transformBytes(float x, float z) {
    return NetComponentCoder::encodeTransform(Transform(vec3(x, 1.5f, z), Quat(0, 0.6f, 0, 0.8f)),
                                              NetTransformEncoding::quantized);
}

// Everything the snapshot benchmarks read, prepared once so that none of it is built inside a
// timed function. The delta is only meaningful together with the baseline it was made from.
struct States {
    NetReplicatedState baseline, current;
    Bytes flat, copy;
    Bytes delta;
    States() {
        NetBinaryEncoder encoder;
        for (int i = 0; i < entityCount; ++i) {
            // The first half is the product wrapped to 64 bits, which scatters the ids over the
            // range. The second half is i itself, so no two entities can share an id.
            EntityID id(0x9E3779B97F4A7C15ULL * uint64_t(i + 1), uint64_t(i));
            NetComponentMap& c = baseline[id];
            c["Transform"] = transformBytes(float(i % 100) * 2.0f, float(i / 100) * 2.0f);
            c["Status"] = encoder.encode(Status{100, 1});
        }
        // Starting from a full copy leaves nine entities in ten with the same bytes as in the
        // baseline, so the delta has only the edits below to carry.
        current = baseline;
        int i = 0;
        for (auto& [id, c] : current) {
            // Positions 0, 10, 20 and so on in the map's own order pass, which makes 1,000 of the
            // 10,000. The counter advances on skipped entries too, because the increment is part
            // of the test.
            if (i++ % 10) continue;
            int n = i - 1;
            c["Transform"] = transformBytes(float(n % 100) * 2.0f + 0.004f, float(n / 100) * 2.0f);
            // Both fields differ from the baseline's 100 and 1, so neither can be left out as
            // unchanged.
            c["Status"] = encoder.encode(Status{90, 2});
        }
        // The whole state's bytes as a flat record: identity, then each
        // component's name and bytes.
        for (const auto& [id, c] : current) {
            // Reads 16 raw bytes at the key's address, which takes the id to be two 64-bit values
            // and nothing else. If its layout changes, this number and the 16 in
            // BM_MovedEntityBytes must follow.
            flat.insert(flat.end(), reinterpret_cast<const uint8_t*>(&id), reinterpret_cast<const uint8_t*>(&id) + 16);
            for (const auto& [name, bytes] : c) {
                flat.insert(flat.end(), name.begin(), name.end());
                flat.insert(flat.end(), bytes.begin(), bytes.end());
            }
        }
        // Sized here so that copyState has its whole destination ready and its timing holds no
        // allocation.
        copy.resize(flat.size());
        delta = NetSnapshot(2, 0.1, current, &baseline, 1).encoded(&baseline);
    }
};

// Built on the first call and kept until the program ends; later calls only return the reference.
const States& states() {
    static const States s;
    return s;
}

void copyState() {
    const States& s = states();
    // The struct is const, but the vector's elements are ordinary heap memory, so writing through
    // the cast pointer is allowed. The clobber after it makes the compiler treat the copied bytes
    // as read, or it could drop the memcpy.
    std::memcpy(const_cast<uint8_t*>(s.copy.data()), s.flat.data(), s.flat.size());
    benchmark::ClobberMemory();
}

void computeAndEncode() {
    const States& s = states();
    // Constructing the snapshot is inside the timing, so comparing the two states counts as well
    // as writing the bytes.
    Bytes bytes = NetSnapshot(2, 0.1, s.current, &s.baseline, 1).encoded(&s.baseline);
    benchmark::DoNotOptimize(bytes.data());
}

void decodeAndApply() {
    const States& s = states();
    // The delta has to be decoded and applied against the same baseline it was encoded from. This
    // form returns a new state and leaves the baseline alone, so each call also pays for building
    // and freeing a whole state.
    NetReplicatedState applied = NetSnapshot::decoding(s.delta, &s.baseline).applied(&s.baseline);
    benchmark::DoNotOptimize(applied);
}

// A receiver keeping one state applies in place. The inverse snapshot puts
// the kept state back within the timing, so the figure is an upper bound.
void decodeAndApplyInPlace() {
    const States& s = states();
    // Outlives the call and must equal the baseline whenever the function is entered. The second
    // apply restores that; without it the next delta would land on a state that already has the
    // changes.
    static NetReplicatedState kept = s.baseline;
    // The same two states with their roles swapped, built once, so only applying it adds to each
    // call's time.
    static const NetSnapshot back(1, 0, s.baseline, &s.current, 2);
    NetSnapshot::decoding(s.delta, &s.baseline).apply(kept);
    back.apply(kept);
    benchmark::DoNotOptimize(kept);
}

void encodeFull() {
    const States& s = states();
    // With no baseline there is nothing to compare against, so all 10,000 entities are written.
    Bytes bytes = NetSnapshot(2, 0.1, s.current).encoded(nullptr);
    benchmark::DoNotOptimize(bytes.data());
}

void BM_DeltaSnapshotComputeEncode(benchmark::State& state) {
    for (auto _ : state) computeAndEncode();
    // Measured after the loop, so these extra rounds don't enter the time reported for the
    // benchmark itself. The aim is only printed beside the ratio: nothing here fails when it is
    // missed.
    state.counters["ratio"] = bench::medianRatio(1, computeAndEncode, copyState);
    state.counters["aim_ratio"] = 10;
    // Taken from the prepared delta, which is made with the same arguments as the one
    // computeAndEncode times.
    state.counters["snapshot_bytes"] = double(states().delta.size());
    state.counters["state_bytes"] = double(states().flat.size());
}
BENCHMARK(BM_DeltaSnapshotComputeEncode)->Unit(benchmark::kMicrosecond);

void BM_DeltaSnapshotDecodeApply(benchmark::State& state) {
    for (auto _ : state) decodeAndApply();
    state.counters["ratio"] = bench::medianRatio(1, decodeAndApply, copyState);
    state.counters["aim_ratio"] = 10;
}
BENCHMARK(BM_DeltaSnapshotDecodeApply)->Unit(benchmark::kMicrosecond);

void BM_DeltaSnapshotDecodeApplyInPlace(benchmark::State& state) {
    for (auto _ : state) decodeAndApplyInPlace();
    state.counters["ratio"] = bench::medianRatio(1, decodeAndApplyInPlace, copyState);
    state.counters["aim_ratio"] = 10;
}
BENCHMARK(BM_DeltaSnapshotDecodeApplyInPlace)->Unit(benchmark::kMicrosecond);

void BM_FullSnapshotEncode(benchmark::State& state) {
    for (auto _ : state) encodeFull();
    state.counters["ratio"] = bench::medianRatio(1, encodeFull, copyState);
    state.counters["aim_ratio"] = 40;
}
BENCHMARK(BM_FullSnapshotEncode)->Unit(benchmark::kMicrosecond);

void BM_StateMemcpy(benchmark::State& state) {
    for (auto _ : state) copyState();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(states().flat.size()));
}
BENCHMARK(BM_StateMemcpy)->Unit(benchmark::kMicrosecond);

// MARK: The value codec beside JSON

const Vitals vitals;

void netEncode() {
    Bytes bytes = NetBinaryEncoder().encode(vitals);
    benchmark::DoNotOptimize(bytes.data());
}

void jsonEncode() {
    // Two steps are timed: building the tree of JSON values, then writing it as text.
    std::string text = JSONWriter::compact(JSONValueEncoder().encode(vitals));
    benchmark::DoNotOptimize(text.data());
}

// Encoded once, so netDecode times decoding alone; jsonText does the same for the JSON side.
const Bytes& netBytes() {
    static const Bytes bytes = NetBinaryEncoder().encode(vitals);
    return bytes;
}

const std::string& jsonText() {
    static const std::string text = JSONWriter::compact(JSONValueEncoder().encode(vitals));
    return text;
}

void netDecode() {
    Vitals v = NetBinaryDecoder().decode<Vitals>(netBytes());
    benchmark::DoNotOptimize(v.health);
}

void jsonDecode() {
    // Parsing the text is part of the timing, just as netDecode starts from raw bytes.
    Vitals v = JSONValueDecoder().decode<Vitals>(JSONValue::parse(jsonText()));
    benchmark::DoNotOptimize(v.health);
}

void BM_ValueCodecEncode(benchmark::State& state) {
    for (auto _ : state) netEncode();
    state.counters["ratio"] = bench::medianRatio(200, netEncode, jsonEncode);
    // One third of the JSON time: if JSON takes 300 ns, the aim is 100 ns. The 1.0 matters, as 1 /
    // 3 in integers would give 0.
    state.counters["aim_ratio"] = 1.0 / 3;
    state.counters["bytes_ratio"] = double(netBytes().size()) / double(jsonText().size());
    state.counters["aim_bytes_ratio"] = 0.5;
}
BENCHMARK(BM_ValueCodecEncode)->Unit(benchmark::kNanosecond);

void BM_ValueCodecEncode_JSON(benchmark::State& state) {
    for (auto _ : state) jsonEncode();
}
BENCHMARK(BM_ValueCodecEncode_JSON)->Unit(benchmark::kNanosecond);

void BM_ValueCodecDecode(benchmark::State& state) {
    for (auto _ : state) netDecode();
    state.counters["ratio"] = bench::medianRatio(200, netDecode, jsonDecode);
    state.counters["aim_ratio"] = 1.0 / 3;
}
BENCHMARK(BM_ValueCodecDecode)->Unit(benchmark::kNanosecond);

void BM_ValueCodecDecode_JSON(benchmark::State& state) {
    for (auto _ : state) jsonDecode();
}
BENCHMARK(BM_ValueCodecDecode_JSON)->Unit(benchmark::kNanosecond);

// MARK: Compression

// A full snapshot of about 100 KB: the first entities of the state.
const Bytes& snapshot100k() {
    static const Bytes bytes = [] {
        NetReplicatedState part;
        for (const auto& [id, c] : states().current) {
            part.emplace(id, c);
            // Each size check encodes everything gathered so far, so it runs only once per 64
            // entities. The part therefore ends at the first multiple of 64 that reaches 100,000
            // bytes, or with the whole state if none does.
            if (part.size() % 64 == 0 && NetSnapshot(2, 0.1, part).encoded(nullptr).size() >= 100000) break;
        }
        return NetSnapshot(2, 0.1, part).encoded(nullptr);
    }();
    return bytes;
}

const Bytes& deflated() {
    // The level must match the one in deflateSnapshot, or size_ratio would describe a different
    // output from the one timed.
    static const Bytes bytes = NetCompression::deflate(snapshot100k(), 6);
    return bytes;
}

// Must be at least as large as the snapshot, which can run somewhat past 100,000 bytes;
// copySnapshot doesn't check.
Bytes copyTarget(200000);

void copySnapshot() {
    std::memcpy(copyTarget.data(), snapshot100k().data(), snapshot100k().size());
    benchmark::ClobberMemory();
}

void deflateSnapshot() {
    Bytes out = NetCompression::deflate(snapshot100k(), 6);
    benchmark::DoNotOptimize(out.data());
}

void inflateSnapshot() {
    Bytes out = NetCompression::inflate(deflated());
    benchmark::DoNotOptimize(out.data());
}

void BM_Deflate100KSnapshot(benchmark::State& state) {
    for (auto _ : state) deflateSnapshot();
    state.counters["ratio"] = bench::medianRatio(1, deflateSnapshot, copySnapshot);
    state.counters["encoded_bytes"] = double(snapshot100k().size());
    // Compressed over plain size, so 0.4 would mean the output is 40 % of the input.
    state.counters["size_ratio"] = double(deflated().size()) / double(snapshot100k().size());
}
BENCHMARK(BM_Deflate100KSnapshot)->Unit(benchmark::kMicrosecond);

void BM_Inflate100KSnapshot(benchmark::State& state) {
    for (auto _ : state) inflateSnapshot();
    state.counters["ratio"] = bench::medianRatio(3, inflateSnapshot, copySnapshot);
}
BENCHMARK(BM_Inflate100KSnapshot)->Unit(benchmark::kMicrosecond);

// MARK: Bytes per moved entity

void BM_MovedEntityBytes(benchmark::State& state) {
    NetReplicatedState baseline{{EntityID(1, 2), {{"Transform", transformBytes(10, 20)}}}};
    NetReplicatedState current{{EntityID(1, 2), {{"Transform", transformBytes(10.003f, 20)}}}};
    NetSnapshot snapshot(2, 0.1, current, &baseline, 1);
    // The baseline against itself has no changes, so its encoded size is the fixed cost of a
    // snapshot. Subtracting it leaves what the one moved entity adds.
    NetSnapshot empty(2, 0.1, baseline, &baseline, 1);
    std::size_t entry = 0;
    for (auto _ : state) {
        entry = snapshot.encoded(&baseline).size() - empty.encoded(&baseline).size();
        benchmark::DoNotOptimize(entry);
    }
    // The name table ("Transform") is shared by every entity of a snapshot.
    entry -= 1 + std::string_view("Transform").size();
    state.counters["entry_bytes"] = double(entry);
    // The in-memory record is counted as a 16-byte identity plus the Transform. Were that 64 bytes
    // in all, the aim of 0.25 would allow an entry of 16.
    state.counters["ratio"] = double(entry) / double(16 + sizeof(Transform));
    state.counters["aim_ratio"] = 0.25;
}
BENCHMARK(BM_MovedEntityBytes);

} // namespace
