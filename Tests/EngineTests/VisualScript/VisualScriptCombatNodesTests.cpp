/*
 * Exercises the combat and interaction nodes against real gameplay systems and checks which
 * scripts hear an event, in what order and with what values. Damage and interactions are made
 * directly on the world; the next runtime update picks up what was recorded and runs the matching
 * handlers, whose marks are then compared. The fixture adds the gameplay systems after the base
 * set-up and removes them before the base teardown. Marks pile up over updates, so a test with
 * several phases clears them in between.
 */
#include "EngineTests/VisualScript/EngineScriptSupport.h"

#include "Engine/Gameplay/Gameplay.h"
#include "Engine/VisualScript/VisualScriptCombatNodes.h"
#include "EngineScene/Gameplay/CombatState.h"
#include "EngineScene/Gameplay/Damage.h"
#include "EngineScene/Gameplay/Health.h"
#include "EngineScene/Interaction/Interactable.h"
#include "EngineScene/World/Name.h"

#include <limits>

using namespace quarn;
using namespace quarn::enginescripttest;

namespace {

/// Marks "<tag>=<attacker index>" for each run of the handler.
VisualScriptGraph whoGraph(const std::string& type, std::map<std::string, JSONValue, std::less<>> config,
                           const std::string& tag) {
    ScriptGraph g;
    // The config goes to the event node as it is, so the caller decides on filters such as
    // anyEntity. The handler marks the attacker's index, and a hit without an attacker shows the
    // index of the invalid entity.
    g.add("on", type, std::move(config)).add("who", "t.who", {{"tag", JSONValue(tag)}}).chain({"on", "who"});
    g.link("on.attacker", "who.who");
    return g.graph;
}

// Matches the text that "t.who" marks, so expected strings can be built from entities.
std::string index(Entity entity) { return std::to_string(entity.index); }

/// What "t.entity" gives.
Entity combatTestEntity = Entity::invalid;

class CombatScriptWorld : public EngineScriptWorld {
protected:
    void SetUp() override {
        EngineScriptWorld::SetUp();
        systems = addGameplay(world, &input, {}, {});
        // A number no literal can hold.
        VisualScriptNodes::registerNode(scripttest::node(
            "t.nan", VisualScriptNodeKind::pure, {}, {scripttest::pin("value", VisualScriptType::float_)},
            [](VisualScriptNodeContext& c) {
                c.set("value", VisualScriptValue(std::numeric_limits<double>::quiet_NaN()));
                return VisualScriptFlow::next();
            }));
        VisualScriptNodes::registerNode(scripttest::node(
            "t.entity", VisualScriptNodeKind::pure, {}, {scripttest::pin("value", VisualScriptType::entity)},
            [](VisualScriptNodeContext& c) {
                // The lambda captures nothing and reads the global when the node runs, so a test
                // can choose the entity long after the node was registered.
                c.set("value", VisualScriptValue(combatTestEntity));
                return VisualScriptFlow::next();
            }));
    }
    void TearDown() override {
        // A test may have removed the gameplay systems already, so this call has to cope with a
        // world that has none.
        removeGameplay(world);
        EngineScriptWorld::TearDown();
    }
    /// A script on its own entity with hit, type-filtered hit, dealt and death handlers.
    Entity fighter(const std::string& key, float health) {
        ScriptGraph g;
        // The first element names std::pair and thereby fixes the list's type, which lets the
        // others be plain braces.
        for (auto [id, type] : {std::pair{"hit", "event.hit"}, {"dealt", "event.hitDealt"}, {"death", "event.death"}}) {
            g.add(std::string(id), type).add(std::string(id) + "Who", "t.who", {{"tag", JSONValue(key + "." + id)}});
            g.chain({id, std::string(id) + "Who"}).link(std::string(id) + ".attacker", std::string(id) + "Who.who");
        }
        // A second hit handler that accepts only "physical" damage. It is added after the
        // unfiltered one and marks after it; a "fire" hit leaves no mark here.
        g.add("phys", "event.hit", {{"type", JSONValue("physical")}}).add("physMark", "t.mark", {{"tag", JSONValue(key + ".physical")}});
        g.chain({"phys", "physMark"});
        const Entity entity = scripted(key, g.graph);
        world.add(Health(health), entity);
        return entity;
    }

    std::shared_ptr<GameplaySystems> systems;
};

} // namespace

TEST_F(CombatScriptWorld, HitsReachVictimAttackerAndDeathInOrder) {
    const Entity knight = fighter("knight", 100);
    const Entity troll = fighter("troll", 10);
    const Entity goblin = fighter("goblin", 10);
    // Lets the scripts start before any damage is dealt.
    runtime->update();

    // Leaves the troll with 10 - 4 = 6 health, so the next blow of 20 kills it.
    ASSERT_TRUE(applyDamage(world, 4, troll, "physical", knight));
    // No attacker, and the blow kills.
    ASSERT_TRUE(applyDamage(world, 20, troll, "fire"));
    // Its victim despawns before the poll: only the attacker hears it.
    ASSERT_TRUE(applyDamage(world, 20, goblin, "physical", knight));
    world.despawn(goblin);
    runtime->update();

    const std::string none = index(Entity::invalid);
    // The first hit reaches the victim's two handlers and then the attacker's. The second is not
    // physical and has no attacker, so it gives just hit and death. The third has lost its victim,
    // which leaves the knight's own mark. The attacker output of a dealt event names the dealer
    // itself.
    EXPECT_EQ(marks, (std::vector<std::string>{"troll.hit=" + index(knight), "troll.physical",
                                               "knight.dealt=" + index(knight), "troll.hit=" + none,
                                               "troll.death=" + none, "knight.dealt=" + index(knight)}));
    marks.clear();
    runtime->update();
    EXPECT_TRUE(marks.empty()) << "each hit is delivered once";
}

TEST_F(CombatScriptWorld, AParentHearsItsChildsHitsAndOthersOnlyWithAnyEntity) {
    // The squad has no Health of its own; what it hears is the hit on its child.
    const Entity squad = scripted("squad", whoGraph("event.hit", {}, "squad"));
    const Entity member = world.spawn(Health(50));
    world.setParent(member, squad);
    scripted("far", whoGraph("event.hit", {}, "far"));
    scripted("all", whoGraph("event.hit", {{"anyEntity", JSONValue(true)}}, "all"));
    runtime->update();
    applyDamage(world, 1, member);
    runtime->update();
    const std::string none = index(Entity::invalid);
    // The "far" script is neither the victim nor its parent and didn't ask for any entity, so it
    // leaves no mark.
    EXPECT_EQ(marks, (std::vector<std::string>{"squad=" + none, "all=" + none}));
}

TEST_F(CombatScriptWorld, HitsLoggedBeforeTheSourceIsSetUpAreNeverDelivered) {
    const Entity troll = world.spawn(Health(100));
    // Recorded before the new runtime exists. The amounts 1 and 2 differ so that the marked damage
    // tells which hit came through.
    applyDamage(world, 1, troll);
    // A fresh runtime, as a scene's playback makes it.
    runtime->detach();
    runtime = addVisualScripts(world, context, {}, {}, {});
    ScriptGraph g;
    g.add("on", "event.hit", {{"anyEntity", JSONValue(true)}}).add("mark", "t.mark").chain({"on", "mark"});
    g.link("on.damage", "mark.text");
    scripted("watcher", g.graph);
    // Dealt after the runtime was added but before its first update, and still delivered: what
    // counts is when the runtime was set up, not when the watcher started.
    applyDamage(world, 2, troll);
    runtime->update();
    EXPECT_EQ(marks, std::vector<std::string>{"mark=" + VisualScriptValue(2.0).asString()});
}

TEST_F(CombatScriptWorld, InteractionsComeFirstAndANewInteractionSystemDeliversAllItHolds) {
    ScriptGraph g;
    g.add("on", "event.interact").add("mark", "t.mark", {{"tag", JSONValue("used")}}).chain({"on", "mark"});
    g.link("on.result", "mark.text");
    g.add("hit", "event.hit", {{"anyEntity", JSONValue(true)}}).add("hitMark", "t.mark", {{"tag", JSONValue("hit")}});
    g.chain({"hit", "hitMark"});
    const Entity lever = scripted("lever", g.graph);
    world.add(Interactable(), lever);
    const Entity hero = world.spawn(Health(10));
    runtime->update();

    // The damage is dealt before the interaction, yet the interaction is expected first, so the
    // order between the two kinds doesn't follow the time they happened.
    applyDamage(world, 1, hero);
    ASSERT_TRUE(systems->interaction().interact(hero, lever, world));
    runtime->update();
    // In "used=used" the left side is the tag and the right side the interaction's result. The hit
    // mark has no text wired and shows its bare tag.
    EXPECT_EQ(marks, (std::vector<std::string>{"used=used", "hit"}));

    // Rebuilt gameplay counts its interactions from 1 again.
    marks.clear();
    systems = addGameplay(world, &input, {}, {});
    // The old system had already delivered its first interaction, so going by a remembered number
    // alone would take this one as seen. The earlier hit must not come back either.
    ASSERT_TRUE(systems->interaction().interact(hero, lever, world));
    runtime->update();
    EXPECT_EQ(marks, std::vector<std::string>{"used=used"});
}

TEST_F(CombatScriptWorld, NodesReportTheirFailuresAndRefuseWhatIsNotFinite) {
    // Spawned and despawned at once, which gives a handle that once named an entity and no longer
    // does.
    combatTestEntity = world.spawn();
    world.despawn(combatTestEntity);
    ScriptGraph g;
    g.add("start", "event.start").add("hit", "combat.applyDamage").add("applied", "t.mark", {{"tag", JSONValue("applied")}});
    // The plain script's entity has no Health. That is no failure: the node applies 0, kills
    // nothing and lets the chain go on to both marks.
    g.add("killed", "t.mark", {{"tag", JSONValue("killed")}}).chain({"start", "hit", "applied", "killed"});
    g.link("hit.applied", "applied.text").link("hit.killed", "killed.text");
    scripted("plain", g.graph);

    ScriptGraph ghost;
    ghost.add("start", "event.start").add("who", "t.entity").add("hit", "combat.applyDamage").add("done", "t.mark");
    ghost.chain({"start", "hit", "done"}).link("who.value", "hit.attacker");
    const Entity target = scripted("ghost", ghost.graph);
    // The target could take the damage, so the run can only stop because of the attacker. Its
    // "done" mark must be absent below.
    world.add(Health(10), target);
    runtime->update();
    EXPECT_EQ(marks, (std::vector<std::string>{"applied=" + VisualScriptValue(0.0).asString(), "killed=false"}));
    EXPECT_TRUE(reported("attacker: no entity"));

    // Not finite: neither health nor trauma moves.
    ScriptGraph odd;
    odd.add("start", "event.start").add("nan", "t.nan").add("hit", "combat.applyDamage").add("shake", "combat.shake");
    odd.chain({"start", "hit", "shake"}).link("nan.value", "hit.amount").link("nan.value", "shake.amount");
    const Entity tough = scripted("odd", odd.graph);
    world.add(Health(10), tough);
    runtime->update();
    // NaN equals nothing, itself included, so these comparisons would also catch one that had
    // slipped into health or trauma.
    EXPECT_EQ(world.get<Health>(tough)->current, 10);
    EXPECT_EQ(systems->feel().trauma(), 0);

    removeGameplay(world);
    for (const char* type : {"combat.shake", "interaction.use"}) {
        const Entity entity = scripted(type, startGraph(type));
        // With an Interactable in place, the use node's complaint can only be about the missing
        // systems.
        world.add(Interactable(), entity);
    }
    runtime->update();
    EXPECT_EQ(std::count_if(runtime->errors.begin(), runtime->errors.end(),
                            [](const std::string& line) {
                                return line.ends_with("no gameplay systems are running (play mode adds them)");
                            }),
              2);
}

TEST_F(CombatScriptWorld, HealthHealShakeAndHitStopKeepTheirBounds) {
    ScriptGraph g;
    g.add("start", "event.start").add("health", "combat.health");
    g.add("fraction", "t.mark", {{"tag", JSONValue("fraction")}}).add("heal", "combat.heal");
    g.add("healed", "t.mark", {{"tag", JSONValue("healed")}});
    g.add("up", "combat.shake", {}, {{"amount", JSONValue(5.0)}});
    g.add("stop", "combat.hitStop", {}, {{"seconds", JSONValue(0.0)}});
    // The health node is linked but not chained, so it is evaluated for the fraction mark, which
    // runs before heal. Chained in another order, the fraction would show the healed value.
    g.chain({"start", "fraction", "heal", "healed", "up", "stop"});
    g.link("heal.health", "healed.text").link("health.fraction", "fraction.text");
    struct Case {
        Health health;
        double fraction;
        double healed;
    };
    // The fractions are 4 / 10 = 0.4 and 20 / 10 held at 1; a maximum of 0 gives 0 instead of
    // dividing by it. Healing ends at the maximum, and that also brings 20 down to 10.
    const std::vector<Case> cases{{Health(10, 0), 0, 0},   // dead: heal changes nothing
                                  {Health(0, 0), 0, 0},    // max 0
                                  {Health(10, 4), 0.4, 10}, // healed up to max
                                  {Health(10, 20), 1, 10}}; // above max reads as full
    for (size_t i = 0; i < cases.size(); ++i) world.add(cases[i].health, scripted("case" + std::to_string(i), g.graph));
    runtime->update();
    // Each script leaves two marks, so case i owns marks i * 2 and i * 2 + 1. Stopping on a wrong
    // count keeps the indexing below in range.
    ASSERT_EQ(marks.size(), cases.size() * 2);
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(marks[i * 2], "fraction=" + VisualScriptValue(cases[i].fraction).asString()) << i;
        EXPECT_EQ(marks[i * 2 + 1], "healed=" + VisualScriptValue(cases[i].healed).asString()) << i;
    }
    // Four scripts each asked for 5, and trauma still stops at 1.
    EXPECT_EQ(systems->feel().trauma(), 1);
    EXPECT_EQ(world.hitStopRemaining(), 0) << "no stop of no time";

    ScriptGraph down;
    // Trauma stands at 1 from the first part, and the negative amount has to bring it back to 0.
    down.add("start", "event.start").add("down", "combat.shake", {}, {{"amount", JSONValue(-1.0)}});
    down.add("stop", "combat.hitStop").chain({"start", "down", "stop"});
    scripted("down", down.graph);
    runtime->update();
    EXPECT_EQ(systems->feel().trauma(), 0);
    // The stop node has no seconds given here, so its default must be longer than zero. While it
    // lasts, the time scale is 0.
    EXPECT_GT(world.hitStopRemaining(), 0);
    EXPECT_EQ(world.hitStopScale(), 0);
}
