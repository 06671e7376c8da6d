/*
 * Drives the buses of an offline AudioSystem and checks where a call shows: in the bus getters, in
 * the commands queued for the mixer, and in the log. Each test makes its own system, so bus
 * indices start over: master 0, music 1, sfx 2, voice 3, then the added ones. Commands stay in the
 * ring until the device renders, so the tests that index them read the ring before any update().
 */
#include "EngineAudioTests/AudioSystemSupport.h"
#include "EngineTests/LogCapture.h"

#include <gtest/gtest.h>

using namespace quarn;
using namespace quarn::test;

namespace {

// Copies the commands of one kind out of the ring in their order; as() gives null for the other
// kinds.
template <class Case> std::vector<Case> ringCases(const AudioSystem& system) {
    std::vector<Case> out;
    for (const AudioCommand& command : ringCommands(system))
        if (const Case* c = command.as<Case>()) out.push_back(*c);
    return out;
}

} // namespace

TEST(AudioBuses, TheStandardFourAndTheLimitOfThirtyTwo) {
    auto system = offlineSystem();
    const std::vector<AudioBus> four = system->buses();
    ASSERT_EQ(four.size(), 4u);
    const std::vector<std::string> names{"master", "music", "sfx", "voice"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(four[i].name(), names[i]);
        EXPECT_EQ(four[i].index, int64_t(i));
        EXPECT_EQ(system->busParent(int64_t(i)), i == 0 ? std::nullopt : std::optional<int64_t>(0));
    }
    EXPECT_EQ(system->bus("sfx"), system->sfx());
    EXPECT_EQ(system->bus("nothing"), std::nullopt);
    const auto announced = ringCases<AudioCommand::SetBus>(*system);
    EXPECT_EQ(announced.size(), 3u); // the master exists in the mixer from the start

    // This one gets index 4 and the second 'dup' index 5. Names may repeat, and bus() answers with
    // the earlier one.
    const AudioBus first = system->addBus("dup", system->music());
    system->addBus("dup");
    EXPECT_EQ(system->bus("dup"), first);
    EXPECT_EQ(first.parent(), system->music());
    // Indices 6 to 31 fill the table to 32 buses, so the next addBus adds nothing and hands back
    // master.
    for (int i = 6; i < 32; ++i) system->addBus("bus" + std::to_string(i));
    LogCapture log;
    const AudioBus extra = system->addBus("one too many");
    EXPECT_EQ(extra, system->master());
    EXPECT_EQ(system->buses().size(), 32u);
    EXPECT_EQ(log.entries("warning: "),
              (std::vector<std::string>{"warning: no room for bus 'one too many' (max 32); using master"}));
}

TEST(AudioBuses, WritesStoreClampedValuesAndAlwaysTellTheMixer) {
    auto system = offlineSystem();
    AudioBus music = system->music();
    const int64_t before = commandsMade(*system);
    music.setVolume(-1);
    EXPECT_EQ(music.volume(), 0);
    music.setVolume(0.5f);
    music.setMuted(true);
    music.setMuted(true);
    // Two volume writes and two mute writes: the repeated setMuted(true) is sent as well.
    EXPECT_EQ(commandsMade(*system) - before, 4);
    // A SetBus also carries what did not change, so the one made by setMuted still holds volume
    // 0.5 and parent 0.
    const auto last = ringCases<AudioCommand::SetBus>(*system).back();
    EXPECT_TRUE(last.muted);
    EXPECT_EQ(last.volume, 0.5f);
    EXPECT_EQ(last.parent, 0);

    music.send(std::nullopt, 0.5f);
    EXPECT_EQ(music.sendTarget(), std::nullopt);
    EXPECT_EQ(music.sendLevel(), 0.5f);
    music.send(system->voice(), -2);
    EXPECT_EQ(music.sendTarget(), system->voice());
    EXPECT_EQ(music.sendLevel(), 0);
}

TEST(AudioBuses, EffectsFillFourSlotsAndReverbMemoryStaysWithItsSlot) {
    auto system = offlineSystem();
    AudioBus sfx = system->sfx();
    const AudioEffect low = AudioEffect::filter(AudioFilter(AudioFilterType::lowPass, 800, 0.7f));
    const AudioEffect room = AudioEffect::reverb(AudioReverb(0.5f, 0.5f, 1, 0.3f, 1));
    sfx.setEffects({low, low, low, low, low});
    EXPECT_EQ(sfx.effects().size(), 4u);
    sfx.setEffects({});
    const auto cleared = ringCases<AudioCommand::SetBusEffect>(*system);
    // setEffects sends one command for each of the four slots, used or not, so the clearing call
    // made commands 4 to 7.
    ASSERT_EQ(cleared.size(), 8u);
    for (size_t k = 4; k < 8; ++k) EXPECT_NE(cleared[k].effect.as<EffectSpec::None>(), nullptr);

    sfx.setEffects({low, room});
    sfx.setEffects({low, low});
    sfx.setEffects({low, room});
    // The three calls since then made commands 8-11, 12-15 and 16-19. Slot 1 of the first and the
    // third is therefore at 9 and 17, and a filter held that slot in between.
    const auto sent = ringCases<AudioCommand::SetBusEffect>(*system);
    const auto* firstReverb = sent[9].effect.as<EffectSpec::Reverb>();
    const auto* againReverb = sent[17].effect.as<EffectSpec::Reverb>();
    ASSERT_NE(firstReverb, nullptr);
    ASSERT_NE(againReverb, nullptr);
    EXPECT_EQ(sent[9].slot, 1);
    EXPECT_EQ(firstReverb->memory, againReverb->memory); // the memory of bus 2, slot 1
}

TEST(AudioBuses, ASendThatWouldCloseALoopIsRefusedWithOneWarning) {
    auto system = offlineSystem();
    AudioBus a = system->addBus("a");
    AudioBus b = system->addBus("b");
    AudioBus child = system->addBus("child", a);
    LogCapture log;
    a.send(b, 1);
    const int64_t made = commandsMade(*system);
    b.send(a, 1);          // b -> a -> b
    child.send(b, 0.5f);   // fine: child -> b -> master
    a.send(child, 0.5f);   // a -> child -> a (its parent)
    EXPECT_EQ(b.sendTarget(), std::nullopt);
    EXPECT_EQ(child.sendTarget(), b);
    // A refused send leaves the old one standing.
    EXPECT_EQ(a.sendTarget(), b);
    EXPECT_EQ(commandsMade(*system) - made, 1);
    EXPECT_EQ(log.entries("warning: "),
              (std::vector<std::string>{"warning: send from 'b' to 'a' would close a cycle; not added",
                                        "warning: send from 'a' to 'child' would close a cycle; not added"}));
    // Replacing a send is judged without the send it replaces.
    a.send(std::nullopt, 0);
    // The same call was refused above while a sent to b; with that send gone, b -> a -> master
    // closes no loop.
    b.send(a, 1);
    EXPECT_EQ(b.sendTarget(), a);
}

TEST(AudioBuses, DuckingAndStopDucking) {
    auto system = offlineSystem();
    AudioBus music = system->music();
    system->duck(music, system->voice(), 0.25f, 0.1, 0.5);
    EXPECT_EQ(music.ducking(), (AudioBus::Ducking{3, 0.25f, 0.1, 0.5}));
    system->stopDucking(music);
    system->stopDucking(music);
    const auto ducks = ringCases<AudioCommand::SetDucking>(*system);
    ASSERT_EQ(ducks.size(), 2u);
    // Bus 1 is music. A source of -1 turns the ducking off, and the other values go out as they
    // were.
    EXPECT_EQ(ducks[1], (AudioCommand::SetDucking{1, -1, 0.25f, 0.1, 0.5}));
    EXPECT_EQ(music.ducking(), std::nullopt);
}

TEST(AudioBuses, LevelsAreThePeakSinceTheLastRead) {
    auto system = offlineSystem();
    AudioBus music = system->music();
    system->play(constantSound(480, 0.8f), music);
    system->update(0.005);
    EXPECT_FLOAT_EQ(music.level(), 0.8f);
    EXPECT_EQ(system->sfx().level(), 0);
    system->update(0.05);
    // The update before this one can still render the tail of the sound, so a second, silent one
    // runs before the level must read 0.
    system->update(0.05);
    EXPECT_EQ(music.level(), 0);
}

TEST(AudioBuses, StopAllStopsABusAndTheBusesBelowIt) {
    auto system = offlineSystem();
    AudioBus music = system->music();
    AudioBus stems = system->addBus("stems", music);
    auto hum = constantSound(4800);
    const Voice onMusic = system->play(hum, music, 1, 1, 0, true);
    const Voice onStems = system->play(hum, stems, 1, 1, 0, true);
    // Without a bus the voice goes to sfx, which is not below music. All three voices loop, so
    // none can end by itself.
    const Voice onSfx = system->play(hum, std::nullopt, 1, 1, 0, true);
    system->stopAll(music, 0);
    system->update(0.01);
    EXPECT_FALSE(onMusic.isPlaying());
    EXPECT_FALSE(onStems.isPlaying());
    EXPECT_TRUE(onSfx.isPlaying());
    system->stopAll(std::nullopt, 0);
    system->update(0.01);
    EXPECT_FALSE(onSfx.isPlaying());
}
